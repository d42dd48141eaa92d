import QtQuick
import QtQuick.Controls
import Ambleleaf

// One catalogue entry: its cover, title, author and Gutenberg number, and
// at the right a download mark, or a small progress indicator while this
// entry downloads. A tap asks for the download unless the card is idle.
FocusScope {
    id: card
    objectName: "gutenbergResultCard"
    property string entryId
    property string title
    property string author
    property string coverUrl
    // This entry is the one being downloaded.
    property bool downloading: false
    // False while any download runs: no card reacts then.
    property bool tappable: true
    signal downloadRequested()

    implicitHeight: 104
    activeFocusOnTab: true
    Keys.onReturnPressed: if (card.tappable) card.downloadRequested()
    Keys.onEnterPressed: if (card.tappable) card.downloadRequested()
    Keys.onSpacePressed: if (card.tappable) card.downloadRequested()
    Accessible.role: Accessible.Button
    Accessible.name: title

    Card {
        id: frame
        anchors.fill: parent
        raised: card.tappable && (area.containsMouse || card.activeFocus)

        CachedBookCover {
            id: cover
            objectName: "resultCover"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            coverWidth: 60
            coverHeight: 80
            cornerRadius: 8
            coverUrl: card.coverUrl
            title: card.title
        }
        Column {
            anchors.left: cover.right
            anchors.leftMargin: 16
            anchors.right: trailing.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            AppText {
                objectName: "resultTitle"
                width: parent.width
                text: card.title
                textStyle: Theme.titleSmall
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                objectName: "resultAuthor"
                width: parent.width
                text: card.author
                textStyle: Theme.bodySmall
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            AppText {
                objectName: "resultNumber"
                width: parent.width
                text: "Gutenberg #" + card.entryId
                textStyle: Theme.labelSmall
                elide: Text.ElideRight
            }
        }
        Item {
            id: trailing
            width: 32
            height: 32
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter

            Icon {
                objectName: "resultDownloadIcon"
                anchors.centerIn: parent
                width: 24
                height: 24
                name: "download"
                color: Theme.primary
                visible: !card.downloading
            }
            BusyIndicator {
                objectName: "resultProgress"
                anchors.fill: parent
                padding: 2
                running: card.downloading
                visible: card.downloading
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: area.pressed ? Theme.pressedOverlay : "transparent"
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: card.tappable
            hoverEnabled: true
            cursorShape: card.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: card.downloadRequested()
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.cardRadius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.secondary
            visible: card.activeFocus
        }
    }
}
