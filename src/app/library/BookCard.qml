import QtQuick
import QtQuick.Controls
import Ambleleaf

// One book of the library: its cover over the upper three fifths, its
// title, author and reading progress below. A click opens the book; a long
// press, or "Delete" in the card's menu, asks to delete it.
FocusScope {
    id: card
    objectName: "bookCard"
    property string bookId
    property string title
    property string author
    property string coverUrl
    property string progress
    signal openRequested()
    signal deleteRequested()
    // Tab or Shift+Tab on the card, for the library's order of cards.
    signal tabPressed(bool forward)

    activeFocusOnTab: true
    Keys.onReturnPressed: card.openRequested()
    Keys.onEnterPressed: card.openRequested()
    Keys.onSpacePressed: card.openRequested()
    Keys.onDeletePressed: card.deleteRequested()
    Keys.onTabPressed: (event) => card.tabPressed((event.modifiers & Qt.ShiftModifier) === 0)
    Keys.onBacktabPressed: card.tabPressed(false)
    Accessible.role: Accessible.Button
    Accessible.name: title

    Card {
        id: frame
        anchors.fill: parent
        raised: area.containsMouse || card.activeFocus
        transform: Translate { y: frame.raised ? -2 : 0; Behavior on y { NumberAnimation { duration: 120 } } }

        CachedBookCover {
            id: cover
            width: parent.width
            height: parent.height * 3 / 5
            coverUrl: card.coverUrl
            title: card.title
            // The card's own rounded top.
            topLeftRadius: Theme.cardRadius
            topRightRadius: Theme.cardRadius
        }
        Item {
            id: details
            x: 12
            y: cover.height + 12
            width: parent.width - 24
            height: parent.height - cover.height - 24

            AppText {
                id: titleText
                objectName: "bookTitle"
                width: parent.width
                text: card.title
                textStyle: Theme.titleSmall
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                objectName: "bookAuthor"
                anchors.top: titleText.bottom
                anchors.topMargin: 4
                width: parent.width
                text: card.author
                textStyle: Theme.bodySmall
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            AppText {
                objectName: "bookProgress"
                anchors.bottom: parent.bottom
                width: parent.width
                visible: card.progress !== ""
                text: card.progress
                textStyle: Theme.labelSmall
                elide: Text.ElideRight
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: area.pressed ? Theme.pressedOverlay : "transparent"
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.openRequested()
            onPressAndHold: card.deleteRequested()
        }

        AbstractButton {
            id: menuButton
            objectName: "cardMenuButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 30
            height: 30
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.name: "Book menu"
            background: Rectangle {
                radius: width / 2
                color: Qt.rgba(0, 0, 0, menuButton.hovered ? 0.65 : 0.5)
            }
            contentItem: Icon {
                name: "moreVert"
                color: "white"
                width: 18
                height: 18
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: {
                menu.active = true
                menu.item.popup(menuButton, menuButton.width - menu.item.width, menuButton.height + 4)
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.cardRadius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.secondary
            visible: card.activeFocus
        }
    }

    // The menu is made the first time it is asked for: a library shows
    // many cards and opens few menus.
    Loader {
        id: menu
        active: false
        sourceComponent: Menu {
            objectName: "cardMenu"
            padding: 6
            background: Item {
                implicitWidth: 168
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
            MenuItem {
                id: deleteItem
                objectName: "deleteMenuItem"
                text: "Delete"
                leftPadding: 12
                rightPadding: 12
                contentItem: Row {
                    spacing: 12
                    Icon {
                        name: "delete"
                        color: Theme.error
                        width: 20
                        height: 20
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppText {
                        text: deleteItem.text
                        textStyle: Theme.bodyMedium
                        color: Theme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: deleteItem.highlighted ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1) : "transparent"
                }
                onTriggered: card.deleteRequested()
            }
        }
    }
}
