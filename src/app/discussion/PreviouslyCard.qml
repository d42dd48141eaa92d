import QtQuick
import QtQuick.Layouts
import Ambleleaf

// "Previously…" at the top of the reader, when the reader comes back to a
// book after a day or more: the latest stored summaries of what they have
// read, until dismissed. The reader keeps the pages below it.
Item {
    id: card
    objectName: "previouslyCard"
    anchors.top: parent ? parent.top : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.topMargin: 12
    width: parent ? Math.min(parent.width - 32, 560) : 0
    height: visible ? box.implicitHeight : 0
    visible: recap.available

    function dismiss(): void {
        recap.dismiss()
    }

    RecapController {
        id: recap
        objectName: "recapController"
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.divider
    }
    ColumnLayout {
        id: box
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            AppText {
                objectName: "previouslyTitle"
                Layout.fillWidth: true
                text: "Previously\u2026"
                textStyle: Theme.titleMedium
            }
            IconButton {
                objectName: "dismissRecapButton"
                iconName: "close"
                iconSize: 16
                implicitWidth: 28
                implicitHeight: 28
                toolTip: "Dismiss"
                focusPolicy: Qt.NoFocus
                onClicked: recap.dismiss()
            }
        }
        AppText {
            objectName: "previouslyText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 14
            text: recap.text
            textStyle: Theme.bodyMedium
            color: Theme.mutedText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
        }
    }
}
