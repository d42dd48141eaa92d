import QtQuick

// The shortcuts every screen answers to: Ctrl+Q quits, F11 switches the
// window to full screen and back to what it was before.
Item {
    id: shortcuts
    // The window F11 switches: the one this item is in.
    property var targetWindow: Window.window
    // How the window was shown before it went full screen.
    property int visibilityBeforeFullScreen: Window.Windowed

    function toggleFullScreen(): void {
        const window = targetWindow
        if (!window)
            return
        if (window.visibility === Window.FullScreen) {
            window.visibility = visibilityBeforeFullScreen
        } else {
            visibilityBeforeFullScreen = window.visibility
            window.visibility = Window.FullScreen
        }
    }

    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        objectName: "fullScreenShortcut"
        sequence: "F11"
        context: Qt.ApplicationShortcut
        onActivated: shortcuts.toggleFullScreen()
    }
}
