import QtQuick
import QtQuick.Controls
import Ambleleaf

// One choice of a bottom sheet: an icon, a title and a line under it.
AbstractButton {
    id: entry
    property string iconName
    property string subtitle

    width: parent ? parent.width : implicitWidth
    implicitHeight: 72
    leftPadding: 24
    rightPadding: 24
    hoverEnabled: true
    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()
    focusPolicy: Qt.StrongFocus

    contentItem: Row {
        spacing: 16
        Rectangle {
            width: 44
            height: 44
            radius: 12
            color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.14)
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: entry.iconName
                color: Theme.secondary
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                text: entry.text
                textStyle: Theme.titleMedium
            }
            AppText {
                text: entry.subtitle
                textStyle: Theme.bodySmall
            }
        }
    }
    background: Rectangle {
        color: entry.pressed ? Theme.pressedOverlay : entry.hovered || entry.visualFocus ? Theme.hoverOverlay : "transparent"
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
