list(APPEND ui_sources
    covers/coveraddress.cpp
    covers/coveraddress.h
    covers/coverimage.cpp
    covers/coverimage.h
    covers/placeholderfill.cpp
    covers/placeholderfill.h
    covers/roundeditem.h
    covers/roundedpath.h
    covers/sharedpictures.cpp
    covers/sharedpictures.h
)
list(APPEND ui_qml
    covers/CachedBookCover.qml
    covers/PlaceholderCover.qml
)
