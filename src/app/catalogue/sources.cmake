list(APPEND ui_sources
)
list(APPEND ui_qml
    qml/GutenbergSearchScreen.qml
)
