list(APPEND ui_sources
    page/textpagepainter.cpp
    page/textpagepainter.h
)
list(APPEND ui_qml
    page/BookPage.qml
)
