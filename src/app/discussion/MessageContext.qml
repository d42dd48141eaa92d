import QtQuick
import Ambleleaf

// What a reader's message refers to, shown above its bubble: the page it
// was written from (only when `showPage`) and the quoted passage. Nothing
// shows when neither applies.
Item {
    id: context
    property bool hasPage: false
    property int pageNumber: 0
    property string quote: ""
    property bool showPage: false
    property real textSize: 14
    // The widest the box may grow; its quote wraps within it.
    property real maxWidth: 300

    readonly property bool hasQuote: quote !== ""
    readonly property bool pageShown: showPage && hasPage
    readonly property bool hasContext: pageShown || hasQuote

    visible: hasContext
    implicitWidth: hasContext ? column.implicitWidth + 24 : 0
    implicitHeight: hasContext ? column.implicitHeight + 16 : 0

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.accentTint
    }
    Rectangle {
        objectName: "contextAccent"
        width: 3
        height: parent.height
        radius: 1.5
        color: Theme.secondary
    }
    Column {
        id: column
        x: 14
        y: 8
        spacing: 4

        Row {
            objectName: "contextPage"
            visible: context.pageShown
            spacing: 6
            Icon {
                name: "book"
                color: Theme.mutedText
                width: context.textSize
                height: context.textSize
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "contextPageText"
                text: "Page " + context.pageNumber
                textStyle: Theme.labelMedium
                color: Theme.mutedOnTint
                font.pixelSize: Math.round(context.textSize * 0.9)
            }
        }
        Row {
            objectName: "contextQuote"
            visible: context.hasQuote
            spacing: 6
            Icon {
                id: quoteIcon
                name: "quote"
                color: Theme.mutedText
                width: context.textSize
                height: context.textSize
            }
            AppText {
                objectName: "contextQuoteText"
                width: Math.min(implicitWidth, context.maxWidth - 24 - quoteIcon.width - parent.spacing)
                text: context.quote
                textStyle: Theme.bodySmall
                color: Theme.mutedOnTint
                font.italic: true
                font.pixelSize: Math.round(context.textSize * 0.9)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
