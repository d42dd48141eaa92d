import QtQuick
import QtQuick.Controls
import Ambleleaf

// The application root: the theme in force and a stack of screens whose
// home is the library. Every other screen opens on top of it and closes
// back to it.
ApplicationWindow {
    id: window
    objectName: "appWindow"
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480

    // Quit and full screen, wherever the focus is.
    AppShortcuts {}
    // Back where the reader left it: size, place, maximised or full screen.
    WindowStateKeeper {
        window: window
    }
    visible: true
    title: "Ambleleaf"
    color: Theme.background
    font: Theme.bodyMedium.font

    // Every role from the theme, so no control falls back to the system's
    // colours (nor its light or dark preference).
    palette {
        window: Theme.background
        windowText: Theme.text
        base: Theme.inputFill
        alternateBase: Theme.surface
        text: Theme.text
        button: Theme.surface
        buttonText: Theme.text
        brightText: Theme.onPrimary
        highlight: Theme.secondary
        highlightedText: Theme.onSecondary
        placeholderText: Theme.hint
        toolTipBase: Theme.noticeBackground
        toolTipText: Theme.noticeText
        link: Theme.secondary
        linkVisited: Theme.primary
        light: Theme.surface
        midlight: Theme.divider
        mid: Theme.mutedText
        dark: Theme.primary
        shadow: "black"
    }

    function openScreen(component) {
        return stack.push(component)
    }
    function closeScreen(screen) {
        if (stack.depth > 1 && stack.currentItem === screen) {
            screen.closing = true
            stack.pop()
        }
    }

    StackView {
        id: stack
        objectName: "screens"
        anchors.fill: parent
        focus: true

        initialItem: LibraryScreen {
            onSettingsRequested: window.openScreen(settingsScreen)
            onCatalogueRequested: window.openScreen(catalogueScreen)
            onUploadRequested: window.openScreen(uploadScreen)
            onReaderRequested: window.openScreen(readerScreen)
        }

        pushEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
            NumberAnimation { property: "x"; from: 32; to: 0; duration: 200; easing.type: Easing.OutCubic }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0.999; duration: 200 }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0.999; to: 1; duration: 180 }
        }
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180; easing.type: Easing.InCubic }
            NumberAnimation { property: "x"; from: 0; to: 32; duration: 180; easing.type: Easing.InCubic }
        }
    }

    Component {
        id: settingsScreen
        SettingsScreen {
            id: settings
            onCloseRequested: window.closeScreen(settings)
        }
    }
    Component {
        id: catalogueScreen
        GutenbergSearchScreen {
            id: catalogue
            onCloseRequested: window.closeScreen(catalogue)
            // In its place, so that going back leads to the library.
            onAddFromFileRequested: {
                if (stack.currentItem === catalogue) {
                    catalogue.closing = true
                    stack.replace(catalogue, uploadScreen)
                }
            }
        }
    }
    Component {
        id: uploadScreen
        FileUploadScreen {
            id: upload
            onCloseRequested: window.closeScreen(upload)
        }
    }
    Component {
        id: readerScreen
        BookReaderScreen {
            id: reader
            onCloseRequested: window.closeScreen(reader)
        }
    }

    Shortcut {
        sequences: [StandardKey.Back]
        enabled: stack.depth > 1
        onActivated: window.closeScreen(stack.currentItem)
    }

    // Above every popup too, so a notice raised from a dialog or the
    // discussion drawer is seen.
    NoticeBar {
        parent: Overlay.overlay
        z: 1000
    }
}
