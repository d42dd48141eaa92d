import QtQuick
import Ambleleaf

// The brief notice at the bottom of the window.
Item {
    id: bar
    objectName: "notice"
    readonly property string text: Notices.text
    readonly property bool shown: Notices.shown

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    width: Math.min(parent.width - 32, 560)
    height: box.height + 16
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180 } }

    Rectangle {
        id: box
        width: parent.width
        height: label.implicitHeight + 28
        y: bar.shown ? 0 : 16
        Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        radius: 10
        color: Theme.noticeBackground

        AppText {
            id: label
            objectName: "noticeText"
            text: Notices.text
            textStyle: Theme.bodyMedium
            color: Theme.noticeText
            wrapMode: Text.Wrap
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        MouseArea {
            anchors.fill: parent
            onClicked: Notices.dismiss()
        }
    }
}
