list(APPEND ui_sources
    catalogue/gutenbergresultmodel.cpp
    catalogue/gutenbergresultmodel.h
    catalogue/gutenbergsearchcontroller.cpp
    catalogue/gutenbergsearchcontroller.h
)
list(APPEND ui_qml
    qml/GutenbergResultCard.qml
    qml/GutenbergSearchScreen.qml
)
