list(APPEND ui_sources
    widgets/icondrawings.cpp
    widgets/icondrawings.h
    widgets/iconitem.cpp
    widgets/iconitem.h
    widgets/messageicons.cpp
)
list(APPEND ui_qml
    widgets/AppText.qml
    widgets/AppTextField.qml
    widgets/BottomSheet.qml
    widgets/Card.qml
    widgets/ConfirmDialog.qml
    widgets/Divider.qml
    widgets/FloatingActionButton.qml
    widgets/IconButton.qml
    widgets/NoticeBar.qml
    widgets/RaisedButton.qml
    widgets/ScreenPage.qml
    widgets/Shadow.qml
    widgets/SheetEntry.qml
    widgets/TextButton.qml
    widgets/TopBar.qml
)
