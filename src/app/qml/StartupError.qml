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
            color: "#E8E0D5"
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
        Button {
            text: "Close"
            Layout.alignment: Qt.AlignRight
            onClicked: Qt.quit()
        }
    }
}
