import QtQuick
import QtQuick.Controls
import Ambleleaf

// The Project Gutenberg catalogue: a search field over the popular list or
// the search results; a tap on an entry downloads it into the library.
ScreenPage {
    id: page
    objectName: "gutenbergSearchScreen"
    screenTitle: "Project Gutenberg"
    // The catalogue cannot be reached; the reader chose to add a book from
    // a file instead.
    signal addFromFileRequested()

    GutenbergSearchController {
        id: catalogue
        objectName: "gutenbergSearchController"
        screenOpen: page.isOpen
        onCloseRequested: page.closeRequested()
    }

    // The popular list is asked for once the screen has shown its first
    // frame, which therefore shows the list as it was left.
    function startLoading() {
        if (page.Window.window)
            catalogue.loadAfterFirstFrame(page.Window.window)
    }
    Component.onCompleted: startLoading()
    Window.onWindowChanged: startLoading()

    AppTextField {
        id: field
        objectName: "catalogueSearchField"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        placeholderText: "Search for books..."
        leftPadding: 48
        rightPadding: clearButton.visible ? 52 : 16
        focus: true
        onAccepted: catalogue.search(text)

        Icon {
            objectName: "catalogueSearchIcon"
            name: "search"
            color: Theme.hint
            width: 22
            height: 22
            x: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            id: clearButton
            objectName: "catalogueClearButton"
            visible: field.text !== ""
            iconName: "close"
            iconSize: 20
            toolTip: "Clear"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                field.clear()
                catalogue.search(field.text)
                field.forceActiveFocus()
            }
        }
    }

    Item {
        id: body
        anchors.top: field.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "catalogueLoading"
            anchors.centerIn: parent
            visible: catalogue.view === GutenbergSearchController.Loading
            running: visible
        }

        Column {
            objectName: "catalogueFailure"
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 12
            visible: catalogue.view === GutenbergSearchController.Failure

            Icon {
                name: catalogue.unreachable ? "globe" : "error"
                color: catalogue.unreachable ? Theme.mutedText : Theme.error
                width: 64
                height: 64
                strokeWidth: 1.4
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppText {
                objectName: "catalogueFailureTitle"
                width: parent.width
                text: catalogue.unreachable ? "The catalogue cannot be reached" : "Error loading books"
                textStyle: Theme.titleMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "catalogueErrorText"
                width: parent.width
                text: catalogue.errorText
                textStyle: Theme.bodySmall
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            AppText {
                objectName: "catalogueOfflineHint"
                visible: catalogue.unreachable
                width: parent.width
                text: "Books already on this computer can still be added from a file."
                textStyle: Theme.bodySmall
                color: Theme.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 4 }
            Row {
                spacing: 12
                anchors.horizontalCenter: parent.horizontalCenter
                RaisedButton {
                    objectName: "catalogueRetryButton"
                    text: "Retry"
                    onClicked: catalogue.search(field.text)
                }
                RaisedButton {
                    objectName: "catalogueAddFromFileButton"
                    visible: catalogue.unreachable
                    text: "Add from File"
                    onClicked: page.addFromFileRequested()
                }
            }
        }

        Column {
            objectName: "catalogueEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 12
            visible: catalogue.view === GutenbergSearchController.Empty

            Icon {
                name: "searchOff"
                color: Theme.mutedText
                width: 64
                height: 64
                strokeWidth: 1.4
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppText {
                objectName: "catalogueEmptyTitle"
                width: parent.width
                text: "No books found"
                textStyle: Theme.titleMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            AppText {
                objectName: "catalogueEmptyHint"
                width: parent.width
                text: "Try a different search term"
                textStyle: Theme.bodySmall
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        ListView {
            id: list
            objectName: "catalogueResults"
            anchors.fill: parent
            visible: catalogue.view === GutenbergSearchController.Results
            model: catalogue.results
            clip: true
            spacing: 12
            topMargin: 8
            bottomMargin: 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: GutenbergResultCard {
                required property int index
                required entryId
                required title
                required author
                required coverUrl

                x: 16
                width: ListView.view.width - 32
                downloading: catalogue.downloading && catalogue.downloadingId === entryId
                tappable: !catalogue.downloading
                onDownloadRequested: catalogue.downloadBook(index)
            }
        }
    }
}
