list(APPEND ui_sources
    theme/apptheme.cpp
    theme/apptheme.h
    theme/textstyle.h
    theme/themecontroller.cpp
    theme/themecontroller.h
)
