list(APPEND ui_sources
    library/bookdrop.cpp
    library/bookdrop.h
    library/bookgridlayout.cpp
    library/bookgridlayout.h
    library/booklistmodel.cpp
    library/booklistmodel.h
    library/bookopening.cpp
    library/bookopening.h
    library/floatingheader.cpp
    library/floatingheader.h
    library/librarycontroller.cpp
    library/librarycontroller.h
    library/setasidecontroller.cpp
    library/setasidecontroller.h
)
list(APPEND ui_qml
    library/AddBookSheet.qml
    library/ApiKeyBanner.qml
    library/BookCard.qml
    library/EmptyLibrary.qml
    library/LibraryScreen.qml
    library/SetAsideBanner.qml
)
