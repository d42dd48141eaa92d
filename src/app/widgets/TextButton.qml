import QtQuick
import QtQuick.Controls
import Ambleleaf

// The theme's text button, in the secondary colour, or in the error colour
// for an action that destroys something.
AbstractButton {
    id: control
    property bool destructive: false
    readonly property color tint: destructive ? Theme.error : Theme.textButtonText

    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true
    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    focusPolicy: Qt.StrongFocus

    contentItem: AppText {
        text: control.text
        textStyle: Theme.labelLarge
        color: control.tint
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: 10
        color: control.pressed ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, 0.16)
             : control.hovered ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, 0.08) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: control.tint
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
