list(APPEND ui_sources
    shell/covercache.cpp
    shell/covercache.h
    shell/dialogfilepicker.cpp
    shell/dialogfilepicker.h
    shell/filepicker.h
    shell/noticecenter.cpp
    shell/noticecenter.h
    shell/screencontroller.cpp
    shell/screencontroller.h
    shell/shadowimageprovider.cpp
    shell/shadowimageprovider.h
    shell/uiservices.cpp
    shell/uiservices.h
    shell/uisetup.cpp
    shell/uisetup.h
    shell/windowplacement.cpp
    shell/windowplacement.h
    shell/windowstatekeeper.cpp
    shell/windowstatekeeper.h
)
list(APPEND ui_qml
    shell/AmbleleafApp.qml
    shell/AppShortcuts.qml
    shell/FileOpenDialog.qml
    shell/StartupError.qml
)
