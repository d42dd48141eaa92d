import QtQuick
import Ambleleaf

// One kind of file the upload screen takes: an icon, its name in bold and
// a short description under it.
Row {
    id: row
    property string iconName
    property string name
    property string description

    spacing: 16
    Icon {
        name: row.iconName
        color: Theme.secondary
        width: 24
        height: 24
        anchors.verticalCenter: parent.verticalCenter
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            text: row.name
            textStyle: Theme.titleSmall
            font.weight: Font.Bold
        }
        AppText {
            text: row.description
            textStyle: Theme.bodySmall
        }
    }
}
