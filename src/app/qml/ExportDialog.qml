import QtQuick
import QtQuick.Controls
import Ambleleaf

// Shows the export document for copying: selectable monospace text in a
// scrolling area. Nothing is written to a file.
Dialog {
    id: dialog
    property string text
    property string fontFamily
    signal copyRequested()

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
    header: AppText {
        objectName: "dialogTitle"
        text: dialog.title
        textStyle: Theme.headlineSmall
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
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
