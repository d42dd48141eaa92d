import QtQuick
import Ambleleaf

// The two ways to add a book. Each closes the sheet, then opens its screen.
BottomSheet {
    id: sheet
    objectName: "addBookSheet"
    signal catalogueChosen()
    signal uploadChosen()

    AppText {
        width: parent.width
        leftPadding: 24
        rightPadding: 24
        bottomPadding: 12
        text: "Add a Book"
        textStyle: Theme.titleLarge
    }
    SheetEntry {
        objectName: "browseGutenbergEntry"
        iconName: "globe"
        text: "Browse Project Gutenberg"
        subtitle: "Free public domain books"
        onClicked: {
            sheet.close()
            sheet.catalogueChosen()
        }
    }
    SheetEntry {
        objectName: "uploadFileEntry"
        iconName: "uploadFile"
        text: "Add from File"
        subtitle: "EPUB, HTML or plain text"
        onClicked: {
            sheet.close()
            sheet.uploadChosen()
        }
    }
}
