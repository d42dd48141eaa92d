import QtQuick
import Ambleleaf

// One message of the discussion. The reader's messages sit on the right
// with a person avatar, plain text, and what they refer to above them; the
// companion's on the left with a sparkle avatar, rendered as Markdown. The
// text is 0.8 times the reading font size.
Item {
    id: bubble
    objectName: isUser ? "userMessage" : "companionMessage"
    property bool isUser: false
    property string content
    property string quotedText
    property bool hasPage: false
    property int pageNumber: 0
    property bool showPage: false
    // Not stored yet: the question of the send under way, or its reply
    // while it is being written.
    property bool pending: false
    // A reply that stopped before its end (a broken connection, or the app
    // ended while it was written): what had come, marked under it.
    property bool cutOff: false
    property real readingFontSize: 18

    readonly property real textSize: readingFontSize * 0.8
    readonly property real avatarSize: 32
    readonly property real maxBubbleWidth: Math.max(80, (width - avatarSize - 8) * 0.85)
    readonly property real radius: 16
    readonly property color fill: isUser
        ? Theme.primary
        : Qt.tint(Theme.surface, Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.14))

    implicitHeight: column.implicitHeight

    Rectangle {
        id: avatar
        objectName: bubble.isUser ? "personAvatar" : "sparkleAvatar"
        width: bubble.avatarSize
        height: bubble.avatarSize
        radius: width / 2
        anchors.bottom: parent.bottom
        anchors.right: bubble.isUser ? parent.right : undefined
        anchors.left: bubble.isUser ? undefined : parent.left
        color: bubble.isUser ? Theme.primary : Theme.secondary
        Icon {
            name: bubble.isUser ? "person" : "sparkle"
            color: bubble.isUser ? Theme.onPrimary : Theme.onSecondary
            anchors.centerIn: parent
            width: 18
            height: 18
        }
    }

    Column {
        id: column
        spacing: 6
        anchors.right: bubble.isUser ? avatar.left : undefined
        anchors.left: bubble.isUser ? undefined : avatar.right
        anchors.rightMargin: 8
        anchors.leftMargin: 8
        width: bubble.maxBubbleWidth

        MessageContext {
            objectName: "messageContext"
            visible: bubble.isUser && hasContext
            anchors.right: parent.right
            width: Math.min(implicitWidth, parent.width)
            maxWidth: parent.width
            hasPage: bubble.hasPage
            pageNumber: bubble.pageNumber
            quote: bubble.isUser ? bubble.quotedText : ""
            showPage: bubble.isUser && bubble.showPage
            textSize: bubble.textSize
        }

        Item {
            id: body
            width: Math.min(parent.width, text.width + 28)
            height: text.height + 20
            anchors.right: bubble.isUser ? parent.right : undefined

            Rectangle {
                anchors.fill: parent
                radius: bubble.radius
                color: bubble.fill
            }
            // The corner that points at the avatar stays square.
            Rectangle {
                width: bubble.radius
                height: bubble.radius
                anchors.bottom: parent.bottom
                anchors.right: bubble.isUser ? parent.right : undefined
                anchors.left: bubble.isUser ? undefined : parent.left
                color: bubble.fill
            }

            Text {
                id: text
                objectName: "messageText"
                x: 14
                y: 10
                width: Math.min(implicitWidth, column.width - 28)
                // The reader's words as typed; the companion's as Markdown
                // (GitHub's dialect), rendered in C++ into rich text without
                // images, since an image in a reply would be fetched from
                // wherever it points. Links show but are never followed: no
                // handler takes them, and the text is not selectable.
                text: bubble.isUser ? bubble.content
                    : bubble.pending ? (bubble.content === "" ? "…" : ReplyRenderer.renderGrowing(bubble.content, Theme.secondary))
                    : ReplyRenderer.render(bubble.content, Theme.secondary)
                textFormat: bubble.isUser ? Text.PlainText : Text.RichText
                wrapMode: Text.Wrap
                font.family: Theme.bodyMedium.font.family
                font.pixelSize: Math.max(1, Math.round(bubble.textSize))
                color: bubble.isUser ? Theme.onPrimary : Theme.text
                linkColor: Theme.secondary
            }
        }

        AppText {
            objectName: "cutOffMark"
            visible: bubble.cutOff && !bubble.pending && !bubble.isUser
            text: "(cut off)"
            textStyle: Theme.bodySmall
            color: Theme.hint
            leftPadding: 14
        }
    }
}
