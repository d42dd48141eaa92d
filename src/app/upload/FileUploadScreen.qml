import QtQuick
import QtQuick.Controls
import Ambleleaf

// Adds a book from a local plain-text or HTML file.
ScreenPage {
    id: page
    objectName: "fileUploadScreen"
    screenTitle: "Add a Book"

    FileUploadController {
        id: upload
        screenOpen: page.isOpen
        onCloseRequested: page.closeRequested()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(parent.width - 48, 480)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 16

            Icon {
                name: "uploadFile"
                color: Theme.primary
                width: 80
                height: 80
                strokeWidth: 1.3
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppText {
                width: parent.width
                text: "Add a Book from a File"
                textStyle: Theme.headlineSmall
                horizontalAlignment: Text.AlignHCenter
            }
            AppText {
                width: parent.width
                text: "Supported formats: EPUB, HTML, TXT"
                textStyle: Theme.bodyMedium
                color: Theme.mutedText
                horizontalAlignment: Text.AlignHCenter
            }
            Rectangle {
                objectName: "uploadError"
                readonly property string text: upload.errorText
                width: parent.width
                visible: upload.errorText !== ""
                height: visible ? errorRow.implicitHeight + 24 : 0
                radius: 12
                color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1)
                border.width: 1
                border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.35)
                Row {
                    id: errorRow
                    x: 16
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Icon {
                        name: "error"
                        color: Theme.error
                        width: 22
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppText {
                        width: parent.width - 22 - parent.spacing
                        text: upload.errorText
                        textStyle: Theme.bodyMedium
                        color: Theme.error
                        wrapMode: Text.Wrap
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            Item {
                width: parent.width
                height: 56
                // A book is read and parsed off the window's thread; the
                // reader may give up waiting for it.
                Row {
                    anchors.centerIn: parent
                    spacing: 12
                    visible: upload.loading
                    BusyIndicator {
                        objectName: "uploadProgress"
                        running: upload.loading
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    TextButton {
                        objectName: "cancelUploadButton"
                        text: "Cancel"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: upload.cancel()
                    }
                }
                RaisedButton {
                    objectName: "chooseFileButton"
                    anchors.centerIn: parent
                    visible: !upload.loading
                    iconName: "folder"
                    text: "Choose File"
                    focus: true
                    onClicked: upload.pickAndParseFile()
                }
            }
            FileTypeInfo {
                width: parent.width
            }
        }
    }
}
