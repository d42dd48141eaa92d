import QtQuick
import Ambleleaf

// Text in one style of the theme's type scale.
Text {
    property var textStyle: Theme.bodyMedium

    // Part by part, so a user of a style can change one of them.
    font.family: textStyle.font.family
    font.pixelSize: textStyle.font.pixelSize
    font.weight: textStyle.font.weight
    font.italic: textStyle.font.italic
    color: textStyle.color
    lineHeightMode: textStyle.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? textStyle.lineHeight : 1.0
    textFormat: Text.PlainText
}
