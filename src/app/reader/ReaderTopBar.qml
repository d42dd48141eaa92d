import QtQuick
import QtQuick.Controls
import Ambleleaf

// The reader's bar: the way back, the book's title with the page being
// read under it, and a menu with "Go to page…" and "Restart". Its buttons
// take the keyboard focus by Tab only, never by a click, and pass on the
// keys they do not use, so the arrow keys keep turning pages.
Rectangle {
    id: bar
    property string title
    // "Page X of Y"; nothing is shown when empty.
    property string pageLabel
    signal back()
    signal restartRequested()
    signal goToRequested()
    // Tab or Shift+Tab on one of its buttons, for the reader's own order.
    signal tabPressed(bool forward)
    // Whether the menu is showing, and closing it.
    readonly property bool menuOpen: menu.visible
    function closeMenu(): void { menu.close() }
    // Opens the menu; from the keyboard, with its first entry current.
    // Up, Down, Enter and Space work in it either way.
    function openMenu(fromKeys: bool): void {
        menu.popup(menuButton, menuButton.width - menu.width, menuButton.height + 4)
        if (fromKeys)
            menu.currentIndex = 0
    }
    // The buttons, for the reader's Tab order.
    readonly property Item backButtonItem: backButton
    readonly property Item menuButtonItem: menuButton

    // An entry of the menu: an icon, 12 pixels of space and a label.
    component MenuEntry: MenuItem {
        id: entry
        // The entry's value.
        property string value
        property string iconName
        // Enter chooses the current entry, as Space does.
        Keys.onReturnPressed: entry.triggered()
        Keys.onEnterPressed: entry.triggered()
        leftPadding: 12
        rightPadding: 12
        contentItem: Row {
            spacing: 12
            Icon {
                name: entry.iconName
                color: Theme.icon
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                text: entry.text
                textStyle: Theme.bodyMedium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted ? Theme.hoverOverlay : "transparent"
        }
    }

    implicitHeight: 56
    color: Theme.topBarBackground

    IconButton {
        id: backButton
        objectName: "backButton"
        iconName: "arrowBack"
        iconColor: Theme.topBarForeground
        toolTip: "Back"
        Keys.onTabPressed: (event) => bar.tabPressed((event.modifiers & Qt.ShiftModifier) === 0)
        Keys.onBacktabPressed: bar.tabPressed(false)
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.back()
    }
    Column {
        // As far from both edges, so the title is centred on the bar.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 64
        anchors.rightMargin: 64
        anchors.verticalCenter: parent.verticalCenter

        AppText {
            objectName: "readerTitle"
            width: parent.width
            text: bar.title
            textStyle: Theme.topBarTitle
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.topBarForeground
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            objectName: "pageLabel"
            width: parent.width
            visible: bar.pageLabel !== ""
            text: bar.pageLabel
            textStyle: Theme.bodySmall
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
    IconButton {
        id: menuButton
        objectName: "readerMenuButton"
        iconName: "moreVert"
        iconColor: Theme.topBarForeground
        toolTip: "More"
        Keys.onTabPressed: (event) => bar.tabPressed((event.modifiers & Qt.ShiftModifier) === 0)
        Keys.onBacktabPressed: bar.tabPressed(false)
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        // Space or Enter on the focused button is the keyboard's way in.
        onClicked: bar.openMenu(menuButton.visualFocus)
    }

    Menu {
        id: menu
        objectName: "readerMenu"
        padding: 6
        background: Item {
            implicitWidth: 196
            Shadow {
                radius: 10
                blur: 12
                offsetY: 3
                color: Qt.rgba(0, 0, 0, 0.22)
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: Theme.divider
            }
        }
        MenuEntry {
            objectName: "goToPageMenuItem"
            value: "goTo"
            iconName: "book"
            text: "Go to page…"
            onTriggered: bar.goToRequested()
        }
        MenuEntry {
            objectName: "restartMenuItem"
            value: "restart"
            iconName: "refresh"
            text: "Restart"
            onTriggered: bar.restartRequested()
        }
    }
}
