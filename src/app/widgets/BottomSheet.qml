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
    // The sheet itself always rests inside the window, at its bottom: one
    // reaching past the window's edge would be cut to fit it, and keep that
    // shorter height for its next opening. It rises and falls by drawing
    // its panel lower instead.
    y: parent ? parent.height - height : 0
    // How far below its place the panel is drawn; 0 once risen.
    property real drop: 0
    padding: 0
    bottomPadding: 24

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Item {
        transform: Translate { y: sheet.drop }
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
        transform: Translate { y: sheet.drop }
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
            property: "drop"
            from: sheet.height
            to: 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "drop"
            from: 0
            to: sheet.height
            duration: 180
            easing.type: Easing.InCubic
        }
    }
}
