import QtQuick
import QtQuick.Controls
import Ambleleaf

// The export document: its start as selectable monospace text, its size,
// and the ways to take all of it, to the clipboard or to a file. The whole
// of a library with a few novels in it is far too long to lay out here.
Dialog {
    id: dialog
    // The document's start, and its size ("5.9 MB") with a word on what
    // is shown.
    property string text
    property string summary
    property string fontFamily
    signal copyRequested()
    signal saveRequested()

    title: "Export Data"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 640, 640)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8
    bottomPadding: 8

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Item {
        Shadow {
            radius: 16
            blur: 24
            offsetY: 8
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.surface
            border.width: Theme.dark ? 1 : 0
            border.color: Theme.divider
        }
    }
    header: Column {
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        spacing: 4
        AppText {
            objectName: "dialogTitle"
            width: parent.width - 48
            text: dialog.title
            textStyle: Theme.headlineSmall
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "exportSize"
            width: parent.width - 48
            text: dialog.summary
            textStyle: Theme.bodySmall
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }
    }
    contentItem: ScrollView {
        id: scroller
        implicitHeight: Math.min(exportText.implicitHeight,
                                 dialog.parent ? dialog.parent.height * 0.6 : 400)
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: exportText
            objectName: "exportText"
            text: dialog.text
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            font.family: dialog.fontFamily
            font.pixelSize: 12
            color: Theme.text
            selectionColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
            selectedTextColor: Theme.text
            padding: 0
            background: null
        }
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + 32
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            TextButton {
                objectName: "saveButton"
                text: "Save to file\u2026"
                onClicked: dialog.saveRequested()
            }
            TextButton {
                objectName: "copyButton"
                text: "Copy"
                onClicked: dialog.copyRequested()
            }
            TextButton {
                objectName: "closeButton"
                text: "Close"
                onClicked: dialog.close()
            }
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.94; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
}
