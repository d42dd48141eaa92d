list(APPEND ui_sources
    catalogue/gutenbergresultmodel.cpp
    catalogue/gutenbergresultmodel.h
    catalogue/gutenbergsearchcontroller.cpp
    catalogue/gutenbergsearchcontroller.h
)
list(APPEND ui_qml
    catalogue/GutenbergResultCard.qml
    catalogue/GutenbergSearchScreen.qml
)
