import QtQuick
import QtQuick.Controls
import Ambleleaf

// The open book. For now a plain page with its title and the way back.
ScreenPage {
    id: page
    objectName: "bookReaderScreen"
    screenTitle: reader.title

    BookReaderController {
        id: reader
        screenOpen: page.isOpen
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12

        AppText {
            objectName: "readerBookTitle"
            width: parent.width
            visible: reader.hasBook
            text: reader.title
            textStyle: Theme.headlineMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            visible: reader.hasBook && reader.author !== ""
            text: reader.author
            textStyle: Theme.bodyMedium
            color: Theme.mutedText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            visible: !reader.hasBook
            text: "No book selected"
            textStyle: Theme.bodyMedium
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
