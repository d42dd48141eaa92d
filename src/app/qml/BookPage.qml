import QtQuick
import Ambleleaf

// One page of the reader: the page's text drawn in the reading style over
// the whole page but a strip at the bottom, which the companion bar covers.
Item {
    id: bookPage
    objectName: "bookPage"
    required property int index
    required property string pageText
    required property bool indentFirstParagraph
    property real fontSize: 18
    property real lineHeight: 1.7
    property real padding: 24
    // Kept free at the bottom: the system inset and the companion bar's strip.
    property real reservedBottom: 80
    signal textSelected(string text)

    TextPagePainter {
        objectName: "pagePainter"
        width: parent.width
        height: Math.max(0, parent.height - bookPage.reservedBottom)
        text: bookPage.pageText
        fontSize: bookPage.fontSize
        lineHeight: bookPage.lineHeight
        textColor: Theme.bodyLarge.color
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        leftPadding: bookPage.padding
        topPadding: bookPage.padding
        rightPadding: bookPage.padding
        bottomPadding: bookPage.padding
        indentFirstParagraph: bookPage.indentFirstParagraph
        onTextSelected: (selected) => bookPage.textSelected(selected)
    }
}
