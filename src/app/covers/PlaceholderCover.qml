import QtQuick
import Ambleleaf

// The drawn cover: a gradient from the primary to the secondary colour and
// the title's first letter, in Cormorant Garamond, white at 90 %.
PlaceholderFill {
    id: fill
    objectName: "placeholderCover"
    property real letterSize: 48

    startColor: Theme.primary
    endColor: Theme.secondary

    Text {
        objectName: "placeholderLetter"
        anchors.fill: parent
        anchors.margins: 8
        text: fill.letter
        textFormat: Text.PlainText
        font.family: "Cormorant Garamond"
        font.weight: Font.Bold
        font.pixelSize: fill.letterSize
        color: Qt.rgba(1, 1, 1, 0.9)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
