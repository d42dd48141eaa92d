import QtQuick
import QtQuick.Controls
import Ambleleaf

// A round button showing one icon.
AbstractButton {
    id: control
    property string iconName
    property color iconColor: Theme.icon
    property real iconSize: 24
    property string toolTip
    // Set by a press, until the pointer leaves: what the press opens (a
    // menu, a dialog) is not to sit under a tip that outlives its use.
    property bool tipDismissed: false

    implicitWidth: 40
    implicitHeight: 40
    padding: (implicitWidth - iconSize) / 2
    hoverEnabled: true
    // Enter presses the focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    focusPolicy: Qt.TabFocus
    Accessible.name: toolTip

    contentItem: Icon {
        name: control.iconName
        color: control.iconColor
    }
    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Theme.pressedOverlay : control.hovered ? Theme.hoverOverlay : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.secondary
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    onPressedChanged: if (pressed) tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false
    ToolTip.visible: toolTip !== "" && hovered && enabled && !tipDismissed
    ToolTip.delay: 600
    ToolTip.text: toolTip
}
