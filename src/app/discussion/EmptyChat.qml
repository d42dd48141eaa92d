import QtQuick
import Ambleleaf

// What the drawer shows before the first message of a book.
Column {
    objectName: "emptyChat"
    spacing: 12

    Icon {
        name: "chatBubble"
        color: Theme.mutedText
        width: 56
        height: 56
        anchors.horizontalCenter: parent.horizontalCenter
    }
    AppText {
        objectName: "emptyChatTitle"
        text: "Start a Discussion"
        textStyle: Theme.titleLarge
        anchors.horizontalCenter: parent.horizontalCenter
    }
    AppText {
        objectName: "emptyChatText"
        width: parent.width
        text: "Ask questions about what you're reading, discuss themes, or explore the text together."
        textStyle: Theme.bodyMedium
        color: Theme.mutedText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
