list(APPEND ui_sources
    settings/settingscontroller.cpp
    settings/settingscontroller.h
    settings/exportfile.cpp
    settings/exportfile.h
)
list(APPEND ui_qml
    qml/ExportDialog.qml
    qml/SettingsRow.qml
    qml/SettingsScreen.qml
    qml/SettingsSectionHeader.qml
)
