import QtQuick
import Ambleleaf

// Tips on the files the upload screen takes.
Card {
    id: info
    implicitHeight: column.implicitHeight + 40

    Column {
        id: column
        x: 20
        y: 20
        width: info.width - 40
        spacing: 16
        AppText {
            text: "File Format Tips"
            textStyle: Theme.titleMedium
        }
        FileTypeRow {
            iconName: "book"
            name: "EPUB"
            description: "E-books, as most shops and libraries give them"
        }
        FileTypeRow {
            iconName: "code"
            name: "HTML"
            description: "Web pages and articles"
        }
        FileTypeRow {
            iconName: "textSnippet"
            name: "TXT"
            description: "Plain text documents"
        }
    }
}
