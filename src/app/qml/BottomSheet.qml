import QtQuick
import QtQuick.Controls
import Ambleleaf

// A modal panel that rises from the bottom of the window, as tall as its
// content, with a drag handle at its top. On a wide window it keeps to a
// readable width in the middle.
Popup {
    id: sheet
    default property alias content: column.data

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    // The transitions move y and so end its binding; once risen, the sheet
    // follows the window and its content again, so a second opening rises
    // as far as the first.
    onOpened: y = Qt.binding(() => parent ? parent.height - height : 0)
    padding: 0
    bottomPadding: 24

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Item {
        Shadow {
            radius: 24
            blur: 20
            offsetY: -2
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -24 // only the top corners are rounded
            radius: 24
            color: Theme.surface
        }
    }
    contentItem: Column {
        id: column
        Item {
            width: parent.width
            height: 28
            Rectangle {
                objectName: "dragHandle"
                width: 40
                height: 4
                radius: 2
                color: Theme.divider
                anchors.centerIn: parent
            }
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "y"
            from: sheet.parent ? sheet.parent.height : 0
            to: sheet.parent ? sheet.parent.height - sheet.height : 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "y"
            to: sheet.parent ? sheet.parent.height : 0
            duration: 180
            easing.type: Easing.InCubic
        }
    }
}
