list(APPEND ui_sources
    reader/bookcontents.cpp
    reader/bookcontents.h
    reader/bookpagemodel.cpp
    reader/bookpagemodel.h
    reader/bookreadercontroller.cpp
    reader/bookreadercontroller.h
    reader/contentsmodel.cpp
    reader/contentsmodel.h
    reader/readersession.cpp
    reader/readersession.h
    reader/wheelstepper.cpp
    reader/wheelstepper.h
)
list(APPEND ui_qml
    reader/BookReaderScreen.qml
    reader/GoToPageDialog.qml
    reader/ReaderShortcutSheet.qml
    reader/ReaderTopBar.qml
    reader/ReadingCompanionBar.qml
)
