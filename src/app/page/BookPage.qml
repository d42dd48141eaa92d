import QtQuick
import QtQuick.Controls
import Ambleleaf

// One page of the reader: the page's text drawn in the reading style in a
// column no wider than a comfortable line, centred on the page, over the
// whole page but a strip at the bottom, which the companion bar covers.
// The page after the last one measured, while the book is still being
// measured, shows a wait until its text comes.
Item {
    id: bookPage
    objectName: "bookPage"
    required property int index
    required property string pageText
    required property bool indentFirstParagraph
    required property bool measured
    property real fontSize: 18
    property bool justify: true
    property real lineHeight: 1.7
    property real padding: 24
    // The widest the text column grows.
    property real maxTextWidth: Number.POSITIVE_INFINITY
    // Kept free at the bottom: the system inset and the companion bar's strip.
    property real reservedBottom: 80
    // The width the text is wrapped at: the width it was measured at.
    readonly property real columnWidth: Math.max(0, Math.min(width - 2 * padding, maxTextWidth))
    // Whole pixels on the left of the column, the rest on its right: the
    // text width is exactly the column's.
    readonly property real columnLeft: Math.floor((width - columnWidth) / 2)
    // A passage highlighted on this page before, shown highlighted again:
    // the reader has come back to the book, or the page was made anew.
    property string keptPassage: ""
    signal textSelected(string text)

    // Highlights whole lines from the first line of the page, one line
    // more or fewer; the lines now highlighted, 0 for none.
    function extendSelection(step: int): int {
        return measured ? painter.extendLineSelection(step) : 0
    }
    function showKeptPassage(): void {
        if (keptPassage !== "" && measured && !painter.hasSelection)
            painter.selectPassage(keptPassage)
    }
    onKeptPassageChanged: showKeptPassage()
    Component.onCompleted: showKeptPassage()

    // The painter covers the whole page, strip included, so that a mouse
    // drag anywhere on the page highlights rather than turns it; the strip
    // is kept free of text by the bottom padding.
    TextPagePainter {
        id: painter
        objectName: "pagePainter"
        anchors.fill: parent
        visible: bookPage.measured
        text: bookPage.pageText
        fontSize: bookPage.fontSize
        lineHeight: bookPage.lineHeight
        textColor: Theme.bodyLarge.color
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        leftPadding: bookPage.columnLeft
        rightPadding: bookPage.width - bookPage.columnWidth - bookPage.columnLeft
        topPadding: bookPage.padding
        bottomPadding: bookPage.padding + bookPage.reservedBottom
        indentFirstParagraph: bookPage.indentFirstParagraph
        justify: bookPage.justify
        onTextSelected: (selected) => bookPage.textSelected(selected)
        // New text or a new layout drops the highlight; a kept one returns.
        // At once, never later: the page may be gone by then.
        onLayoutChanged: bookPage.showKeptPassage()
    }

    // Made only for the page to come, so measured pages cost nothing more.
    Loader {
        anchors.fill: parent
        anchors.bottomMargin: bookPage.reservedBottom
        active: !bookPage.measured
        sourceComponent: Item {
            Column {
                objectName: "pageWait"
                anchors.centerIn: parent
                spacing: 16

                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: true
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Loading..."
                    textStyle: Theme.bodyMedium
                    color: Theme.bodySmall.color
                }
            }
        }
    }
}
