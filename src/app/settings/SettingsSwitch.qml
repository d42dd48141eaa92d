import QtQuick
import QtQuick.Controls
import Ambleleaf

// The on/off control at the end of a settings row, in the app's colours.
Switch {
    id: control
    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 28
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.secondary : Theme.inputFill
        border.width: control.checked ? 0 : 1
        border.color: Theme.mutedText
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 4
            x: control.checked ? parent.width - width - 4 : 4
            color: control.checked ? Theme.onSecondary : Theme.mutedText
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
