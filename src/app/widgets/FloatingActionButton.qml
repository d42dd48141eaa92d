import QtQuick
import QtQuick.Controls
import Ambleleaf

// The extended floating button: an icon and a label on the secondary
// colour, corners rounded by 16.
AbstractButton {
    id: control
    property string iconName: "add"

    leftPadding: 16
    rightPadding: 20
    implicitHeight: 56
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    hoverEnabled: true
    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    focusPolicy: Qt.StrongFocus

    contentItem: Row {
        spacing: 10
        Icon {
            name: control.iconName
            color: Theme.fabForeground
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: control.text
            textStyle: Theme.labelLarge
            color: Theme.fabForeground
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Item {
        Shadow {
            radius: Theme.fabRadius
            blur: control.hovered ? 14 : 10
            offsetY: control.hovered ? 5 : 3
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.22)
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.fabRadius
            color: Theme.fabBackground
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: control.pressed ? Qt.rgba(1, 1, 1, 0.18) : control.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.fabRadius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.primary
            visible: control.visualFocus
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
