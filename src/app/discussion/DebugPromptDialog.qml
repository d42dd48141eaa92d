import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ambleleaf

// The full text of the request the drawer would send, for a close look.
Dialog {
    id: dialog
    objectName: "debugPromptDialog"
    property string promptText
    // What the last reply cost, "" before one.
    property string usageText

    title: "Debug Prompt"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.9 : 600
    height: parent ? parent.height * 0.8 : 400
    modal: true
    focus: true
    // Above the drawer that opens it, which is modal too: the overlay lets
    // the wheel reach only the popup on top.
    z: 1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16
    topPadding: 0

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.divider
    }
    header: Item {
        implicitHeight: 64
        AppText {
            objectName: "debugPromptTitle"
            text: dialog.title
            textStyle: Theme.headlineSmall
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        IconButton {
            objectName: "debugPromptCloseButton"
            iconName: "close"
            toolTip: "Close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            onClicked: dialog.close()
        }
    }
    contentItem: ColumnLayout {
        spacing: 8
        AppText {
            objectName: "debugUsageText"
            Layout.fillWidth: true
            visible: dialog.usageText !== ""
            text: dialog.usageText
            textStyle: Theme.bodySmall
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: promptScroll
                objectName: "debugPromptScroll"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                ScrollBar.vertical: ScrollBar {}

                TextArea.flickable: TextArea {
                    id: promptText
                    objectName: "debugPromptText"
                    text: dialog.promptText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextArea.Wrap
                    font.family: "monospace"
                    font.pointSize: 12
                    color: Theme.text
                    selectionColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
                    selectedTextColor: Theme.text
                    background: null
                }
            }
            FontMetrics {
                id: lineHeight
                font: promptText.font
            }
            // The wheel scrolls the text, three lines a notch: the text area
            // takes the wheel over it and would not pass it on. Buttons go
            // through to the text, for selecting.
            MouseArea {
                objectName: "debugPromptWheel"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: (wheel) => {
                    const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                                                          : wheel.angleDelta.y / 120 * 3 * lineHeight.height
                    const bottom = Math.max(0, promptScroll.contentHeight - promptScroll.height)
                    promptScroll.contentY = Math.max(0, Math.min(bottom, promptScroll.contentY - step))
                }
            }
        }
    }
}
