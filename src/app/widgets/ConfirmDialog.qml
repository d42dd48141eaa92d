import QtQuick
import QtQuick.Controls
import Ambleleaf

// A question with two answers. "Cancel" answers no and the confirming
// button yes; closing the dialog any other way (Escape, a click outside)
// gives no answer at all.
Dialog {
    id: dialog
    property string message
    property string cancelText: "Cancel"
    property string confirmText: "OK"
    property bool destructive: true
    signal answered(bool yes)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 440)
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
    contentItem: AppText {
        objectName: "dialogMessage"
        text: dialog.message
        textStyle: Theme.bodyMedium
        color: Theme.mutedText
        wrapMode: Text.Wrap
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
                objectName: "cancelButton"
                text: dialog.cancelText
                onClicked: {
                    dialog.close()
                    dialog.answered(false)
                }
            }
            TextButton {
                objectName: "confirmButton"
                text: dialog.confirmText
                destructive: dialog.destructive
                onClicked: {
                    dialog.close()
                    dialog.answered(true)
                }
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
