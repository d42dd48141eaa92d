import QtQuick
import Ambleleaf

// What the library shows before it has a book.
Item {
    id: panel
    objectName: "emptyLibrary"
    signal addRequested()
    // Tab or Shift+Tab on its button, for the library's own order.
    signal tabPressed(bool forward)
    // Its one button, for the library's Tab order.
    readonly property Item button: addFirstButton

    implicitHeight: column.implicitHeight + 64

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 440)
        spacing: 16

        Icon {
            name: "book"
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.5)
            width: 80
            height: 80
            strokeWidth: 1.3
            anchors.horizontalCenter: parent.horizontalCenter
        }
        AppText {
            width: parent.width
            text: "Your Library is Empty"
            textStyle: Theme.headlineSmall
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppText {
            width: parent.width
            text: "Add a book to start your slow reading journey. Discuss each passage with your AI reading companion."
            textStyle: Theme.bodyMedium
            color: Theme.bodySmall.color
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        RaisedButton {
            id: addFirstButton
            objectName: "addFirstBookButton"
            Keys.onTabPressed: (event) => panel.tabPressed((event.modifiers & Qt.ShiftModifier) === 0)
            Keys.onBacktabPressed: panel.tabPressed(false)
            iconName: "add"
            text: "Add Your First Book"
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: panel.addRequested()
        }
    }
}
