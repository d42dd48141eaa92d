import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    required property string heading
    required property string detail

    width: 520
    height: 260
    visible: true
    title: "Ambleleaf"
    color: "#1A1612"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Label {
            text: window.heading
            color: "#FAF7F2"
            font.family: "Cormorant Garamond"
            font.pixelSize: 26
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            text: window.detail
            color: "#9A9285"
            font.family: "Literata"
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        // The app's raised button, in the dark theme's colours: this window
        // shows before any theme is set up.
        Button {
            id: closeButton
            objectName: "closeButton"
            text: "Close"
            Layout.alignment: Qt.AlignRight
            leftPadding: 24
            rightPadding: 24
            topPadding: 14
            bottomPadding: 14
            hoverEnabled: true
            onClicked: Qt.quit()
            contentItem: Text {
                text: closeButton.text
                color: "#FAF7F2"
                font.family: "Literata"
                font.pixelSize: 14
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 12
                color: "#856E52"
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: closeButton.pressed ? Qt.rgba(1, 1, 1, 0.16)
                         : closeButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: parent.radius + 3
                    color: "transparent"
                    border.width: 2
                    border.color: "#D4A574"
                    visible: closeButton.visualFocus
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
