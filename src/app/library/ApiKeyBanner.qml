import QtQuick
import Ambleleaf

// Tells the reader that discussions need an API key; a tap anywhere on it
// opens the settings, and so do Enter and Space once Tab has brought the
// focus to it.
Item {
    id: banner
    objectName: "apiKeyBanner"
    signal tapped()

    activeFocusOnTab: visible
    Keys.onReturnPressed: banner.tapped()
    Keys.onEnterPressed: banner.tapped()
    Keys.onSpacePressed: banner.tapped()
    Accessible.role: Accessible.Button
    Accessible.name: "API Key Required"

    implicitHeight: box.height + 32

    Rectangle {
        id: box
        x: 16
        y: 16
        width: parent.width - 32
        height: row.implicitHeight + 32
        radius: 12
        color: area.containsMouse ? Theme.accentTintHover : Theme.accentTint
        border.width: 1
        border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.3)

        Row {
            id: row
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            Icon {
                name: "key"
                color: Theme.secondary
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: row.width - 2 * 24 - 2 * row.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: "API Key Required"
                    textStyle: Theme.titleSmall
                    color: Theme.accentOnTint
                    elide: Text.ElideRight
                }
                AppText {
                    width: parent.width
                    text: "Add your Claude API key to start discussions"
                    textStyle: Theme.bodySmall
                    color: Theme.mutedOnTint
                    wrapMode: Text.Wrap
                }
            }
            Icon {
                name: "chevronRight"
                color: Theme.mutedText
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 15
            color: "transparent"
            border.width: 2
            border.color: Theme.secondary
            visible: banner.activeFocus
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: banner.tapped()
        }
    }
}
