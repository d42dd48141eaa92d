list(APPEND ui_sources
    reader/bookreadercontroller.cpp
    reader/bookreadercontroller.h
)
list(APPEND ui_qml
    qml/BookReaderScreen.qml
)
