list(APPEND ui_sources
    reader/bookpagemodel.cpp
    reader/bookpagemodel.h
    reader/bookreadercontroller.cpp
    reader/bookreadercontroller.h
)
list(APPEND ui_qml
    qml/BookPage.qml
    qml/BookReaderScreen.qml
    qml/ReaderTopBar.qml
    qml/ReadingCompanionBar.qml
)
