import QtQuick
import QtQuick.Controls
import Ambleleaf

// The bar at the top of every screen opened over the library: the way
// back and the title.
Rectangle {
    id: bar
    property string title
    signal back()

    implicitHeight: 56
    color: Theme.topBarBackground

    IconButton {
        id: backButton
        objectName: "backButton"
        iconName: "arrowBack"
        iconColor: Theme.topBarForeground
        toolTip: "Back"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.back()
    }
    AppText {
        objectName: "topBarTitle"
        text: bar.title
        textStyle: Theme.topBarTitle
        color: Theme.topBarForeground
        elide: Text.ElideRight
        anchors.left: backButton.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }
}
