import QtQuick
import QtQuick.Controls
import Ambleleaf

// The theme's text input: filled, with a thin border in the primary colour
// at 30 % that turns to the secondary colour, 2 pixels wide, with focus.
TextField {
    id: field

    font.family: Theme.bodyLarge.font.family
    font.pixelSize: Theme.bodyLarge.font.pixelSize
    color: Theme.text
    placeholderTextColor: Theme.hint
    selectionColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
    selectedTextColor: Theme.text
    leftPadding: 16
    rightPadding: 16
    topPadding: 14
    bottomPadding: 14

    background: Rectangle {
        objectName: "fieldBackground"
        implicitWidth: 240
        radius: Theme.inputRadius
        color: Theme.inputFill
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.inputFocusedBorder : Theme.inputBorder
    }
}
