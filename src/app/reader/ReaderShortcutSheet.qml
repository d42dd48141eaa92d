import QtQuick
import QtQuick.Controls
import Ambleleaf

// Every key the reader answers to, and the app-wide ones, in one list.
Popup {
    id: sheet
    objectName: "shortcutSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 460, 460)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24

    // Keys, and what they do.
    readonly property var entries: [
        ["Right, Down, Page Down, Space", "Next page"],
        ["Left, Up, Page Up, Shift+Space", "Previous page"],
        ["Mouse wheel", "One page per notch"],
        ["Home", "First page"],
        ["End", "Last page"],
        ["Shift+Down", "Highlight one more line, from the top of the page"],
        ["Shift+Up", "Highlight one line fewer"],
        ["Drag with the mouse", "Highlight lines for the companion"],
        ["C", "Open the reading companion"],
        ["Ctrl+Enter", "Send your question to the companion"],
        ["T", "Contents"],
        ["G", "Go to page"],
        ["M or the Menu key", "The reader's menu"],
        ["Tab, Shift+Tab", "Move between buttons, cards and fields"],
        ["Enter or Space", "Press the button or card that has the focus"],
        ["Delete", "Delete the book whose card has the focus"],
        ["Escape", "Close what is open, or go back to the library"],
        ["Alt+Left", "Back to the library"],
        ["? or F1", "This list"],
        ["F11", "Full screen on and off"],
        ["Ctrl+Q", "Quit Ambleleaf"]
    ]

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Item {
        Shadow {
            radius: 16
            blur: 24
            offsetY: 8
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.surface
            border.width: Theme.dark ? 1 : 0
            border.color: Theme.divider
        }
    }

    contentItem: Column {
        spacing: 10
        AppText {
            text: "Keyboard shortcuts"
            textStyle: Theme.headlineSmall
            bottomPadding: 6
        }
        Repeater {
            model: sheet.entries
            delegate: Row {
                objectName: "shortcutRow"
                required property var modelData
                // For tests and assistive tools: the row as one line.
                readonly property string text: modelData[0] + ": " + modelData[1]
                width: parent.width
                spacing: 16
                AppText {
                    objectName: "shortcutKeys"
                    width: Math.round(parent.width * 0.5)
                    text: modelData[0]
                    textStyle: Theme.labelLarge
                    wrapMode: Text.Wrap
                }
                AppText {
                    width: parent.width - parent.spacing - Math.round(parent.width * 0.5)
                    text: modelData[1]
                    textStyle: Theme.bodyMedium
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
