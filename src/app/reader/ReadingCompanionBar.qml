import QtQuick
import QtQuick.Layouts
import Ambleleaf

// The way to the reading companion, pinned over the bottom of the pages:
// a rounded bar casting a soft shadow upward. A click anywhere on it opens
// the discussion; so do Enter and Space when Tab has brought the focus to
// it, which a ring shows. Other keys pass on to the reader.
Item {
    id: bar
    objectName: "companionBar"
    signal tapped()

    Keys.onReturnPressed: bar.tapped()
    Keys.onEnterPressed: bar.tapped()
    Keys.onSpacePressed: bar.tapped()
    Accessible.role: Accessible.Button
    Accessible.name: "Reading Companion"

    implicitHeight: 8 + box.implicitHeight + 16

    Item {
        id: box
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 16
        implicitHeight: row.implicitHeight + 24

        Shadow {
            radius: 12
            blur: 8
            offsetY: -2
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: Qt.rgba(Theme.divider.r, Theme.divider.g, Theme.divider.b, Theme.divider.a * 0.5)
        }
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 0

            Icon {
                name: "book"
                color: Theme.primary
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Item { Layout.preferredWidth: 12 }
            AppText {
                objectName: "companionBarText"
                text: "Reading Companion"
                textStyle: Theme.bodyMedium
                font.weight: Font.Medium
            }
            Item { Layout.fillWidth: true }
            Icon {
                name: "chevronUp"
                color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.6)
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.tapped()
        }
        Rectangle {
            objectName: "companionBarFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: 15
            color: "transparent"
            border.width: 2
            border.color: Theme.secondary
            visible: bar.activeFocus
        }
    }
}
