import QtQuick
import Ambleleaf

// The brief notice, at the top of the window just below the top bar. The
// bottom of the window is where the reader works: the discussion's input,
// the last settings rows, the library's button for adding a book. Up here
// a notice covers only a screen's first lines for its few seconds.
Item {
    id: bar
    objectName: "notice"
    readonly property string text: Notices.text
    readonly property bool shown: Notices.shown

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.top: parent.top
    // Clear of every screen's top bar (56) and its buttons.
    anchors.topMargin: 64
    width: Math.min(parent.width - 32, 560)
    height: box.height
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180 } }

    Rectangle {
        id: box
        width: parent.width
        height: label.implicitHeight + 28
        y: bar.shown ? 0 : -16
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
