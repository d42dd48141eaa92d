import QtQuick
import QtQuick.Controls
import Ambleleaf

// The theme's raised button: primary fill, rounded by 12, padded 24 by 14,
// with an optional icon before the label.
AbstractButton {
    id: control
    property string iconName

    leftPadding: Theme.buttonPaddingHorizontal
    rightPadding: Theme.buttonPaddingHorizontal
    topPadding: Theme.buttonPaddingVertical
    bottomPadding: Theme.buttonPaddingVertical
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true
    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    contentItem: Row {
        spacing: 8
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            color: Theme.buttonText
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: control.text
            textStyle: Theme.labelLarge
            color: Theme.buttonText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Theme.buttonRadius
        color: Theme.buttonBackground
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.pressed ? Qt.rgba(1, 1, 1, 0.16) : control.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.secondary
            visible: control.visualFocus
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
