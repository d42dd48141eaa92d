list(APPEND ui_sources
    upload/bookfile.cpp
    upload/bookfile.h
    upload/fileuploadcontroller.cpp
    upload/fileuploadcontroller.h
)
list(APPEND ui_qml
    upload/FileTypeInfo.qml
    upload/FileTypeRow.qml
    upload/FileUploadScreen.qml
)
