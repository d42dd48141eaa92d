import QtQuick
import QtQuick.Controls
import Ambleleaf

// One row of a settings card: an icon, a title with a line under it, and
// room at the end for a control. A row that does nothing takes no clicks.
AbstractButton {
    id: row
    property string iconName
    property string subtitle
    // Red icon and title, for an action that destroys something.
    property bool destructive: false
    property bool interactive: true
    default property alias trailing: trailingSlot.data

    readonly property color tint: destructive ? Theme.error : Theme.icon

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(64, body.implicitHeight + 24)
    leftPadding: 16
    rightPadding: 16
    enabled: interactive
    hoverEnabled: interactive
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus

    contentItem: Item {
        implicitHeight: body.implicitHeight
        Icon {
            id: icon
            visible: row.iconName !== ""
            name: row.iconName
            color: row.tint
            width: visible ? 24 : 0
            height: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: body
            anchors.left: icon.right
            anchors.leftMargin: icon.visible ? 16 : 0
            anchors.right: trailingSlot.left
            anchors.rightMargin: trailingSlot.width > 0 ? 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                width: parent.width
                text: row.text
                textStyle: Theme.titleMedium
                color: row.destructive ? Theme.error : Theme.text
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                visible: text !== ""
                text: row.subtitle
                textStyle: Theme.bodySmall
                color: Theme.mutedText
                wrapMode: Text.Wrap
            }
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    background: Rectangle {
        radius: Theme.cardRadius
        color: row.pressed ? Theme.pressedOverlay
             : row.interactive && (row.hovered || row.visualFocus) ? Theme.hoverOverlay : "transparent"
    }
    HoverHandler {
        enabled: row.interactive
        cursorShape: Qt.PointingHandCursor
    }
}
