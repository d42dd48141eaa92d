import QtQuick
import QtQuick.Controls
import Ambleleaf

// The home screen: the books as a grid of cards under a header that
// collapses as the page scrolls.
Item {
    id: screen
    objectName: "libraryScreen"
    signal settingsRequested()
    signal catalogueRequested()
    signal uploadRequested()
    signal readerRequested()

    focus: true
    // Tab's way through the library, in the order shown: the settings
    // button, the banner, the empty library's button, the cards row by
    // row, then "Add Book"; and round again. A card is named by its index,
    // since the grid makes cards only as they come into view.
    function focusStops() {
        const stops = [settingsButton]
        const header = grid.headerItem
        if (header && header.bannerItem.visible)
            stops.push(header.bannerItem)
        if (header && header.emptyPanelItem.visible)
            stops.push(header.emptyPanelItem.button)
        for (let i = 0; i < library.books.count; ++i)
            stops.push(i)
        if (addBookButton.visible)
            stops.push(addBookButton)
        return stops
    }
    function cardAt(index: int): Item {
        const cell = grid.itemAtIndex(index)
        return cell ? cell.card : null
    }
    function focusStop(stop, reason): void {
        if (typeof stop !== "number") {
            stop.forceActiveFocus(reason)
            return
        }
        grid.positionViewAtIndex(stop, GridView.Contain)
        grid.forceLayout()
        const card = cardAt(stop)
        if (card)
            card.forceActiveFocus(reason)
    }
    function moveFocus(forward: bool): void {
        const stops = focusStops()
        let at = -1
        for (let i = 0; i < stops.length && at < 0; ++i) {
            const stop = stops[i]
            const item = typeof stop === "number" ? cardAt(stop) : stop
            if (item && item.activeFocus)
                at = i
        }
        const next = at < 0 ? (forward ? 0 : stops.length - 1)
                            : (at + (forward ? 1 : stops.length - 1)) % stops.length
        focusStop(stops[next], forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    // A stop that takes Tab itself would follow the items' own order, so
    // each passes it here; so does the screen when none has the focus.
    Keys.onTabPressed: (event) => moveFocus((event.modifiers & Qt.ShiftModifier) === 0)
    Keys.onBacktabPressed: moveFocus(false)

    // Opens the sheet of ways to add a book.
    function showAddBookOptions() {
        addSheet.open()
    }
    // Deleting a book asks first; only "Delete" deletes.
    function deleteBook(bookId, title) {
        deleteDialog.bookId = bookId
        deleteDialog.message = library.deleteQuestion(title)
        deleteDialog.open()
    }

    LibraryController {
        id: library
        onReaderRequested: screen.readerRequested()
    }
    BookGridLayout {
        id: gridLayout
        width: grid.width
    }
    FloatingHeader {
        id: floatingHeader
        expandedHeight: 120
        collapsedHeight: 56
        scrollPosition: grid.contentY - grid.originY
    }

    // Back from a screen on top (the reader, say): the cards read their
    // progress again.
    StackView.onActivated: {
        library.books.refreshProgress()
        screen.forceActiveFocus()
    }

    GridView {
        id: grid
        objectName: "bookGrid"
        readonly property int columns: gridLayout.columns
        anchors.fill: parent
        model: library.books
        // A hair under the exact share, so rounding never drops a column.
        cellWidth: Math.floor(width / gridLayout.columns * 100) / 100
        cellHeight: gridLayout.cardHeight + gridLayout.spacing
        // The content above the cards changes height (the banner comes and
        // goes, text wraps anew on a resize); a page at its top stays there.
        property bool atTop: true
        onContentYChanged: atTop = contentY - originY < 1
        onOriginYChanged: if (atTop) contentY = originY
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        keyNavigationEnabled: false

        header: Column {
            // For the Tab order.
            readonly property Item bannerItem: banner
            readonly property Item emptyPanelItem: emptyPanel
            width: grid.width
            Item { width: 1; height: floatingHeader.expandedHeight }
            ApiKeyBanner {
                id: banner
                Keys.onTabPressed: (event) => screen.moveFocus((event.modifiers & Qt.ShiftModifier) === 0)
                Keys.onBacktabPressed: screen.moveFocus(false)
                width: parent.width
                visible: !library.hasApiKey
                onTapped: screen.settingsRequested()
            }
            SetAsideBanner {
                id: setAsideBanner
                width: parent.width
            }
            EmptyLibrary {
                id: emptyPanel
                width: parent.width
                onTabPressed: (forward) => screen.moveFocus(forward)
                visible: library.books.count === 0
                height: visible ? Math.max(implicitHeight, grid.height - floatingHeader.expandedHeight
                                           - (banner.visible ? banner.height : 0) - setAsideBanner.height) : 0
                onAddRequested: screen.showAddBookOptions()
            }
            Item { width: 1; height: library.books.count > 0 ? gridLayout.padding : 0 }
        }
        footer: Item {
            width: grid.width
            // The grid's bottom padding, and room to scroll the last row
            // clear of the floating button.
            height: library.books.count > 0 ? gridLayout.padding + 72 : 0
        }
        delegate: Item {
            id: cell
            required property int index
            required property string bookId
            required property string title
            required property string author
            required property string coverUrl
            required property string progress
            readonly property Item card: bookCard

            width: grid.cellWidth
            height: grid.cellHeight

            BookCard {
                id: bookCard
                x: gridLayout.cardX(cell.index % gridLayout.columns) - cell.x
                width: gridLayout.cardWidth
                height: gridLayout.cardHeight
                bookId: cell.bookId
                title: cell.title
                author: cell.author
                coverUrl: cell.coverUrl
                progress: cell.progress
                onOpenRequested: library.openBook(cell.bookId)
                onTabPressed: (forward) => screen.moveFocus(forward)
                onDeleteRequested: screen.deleteBook(cell.bookId, cell.title)
            }
        }
        ScrollBar.vertical: ScrollBar {
            topPadding: floatingHeader.height + 2
            policy: ScrollBar.AsNeeded
        }
    }

    Rectangle {
        id: headerBar
        objectName: "libraryHeader"
        width: parent.width
        height: floatingHeader.height
        color: Theme.topBarBackground

        AppText {
            objectName: "libraryTitle"
            text: "Ambleleaf"
            textStyle: Theme.topBarTitle
            font.pixelSize: Theme.topBarTitle.font.pixelSize * (1 + 0.5 * (1 - floatingHeader.collapse))
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
        }
        IconButton {
            id: settingsButton
            objectName: "settingsButton"
            Keys.onTabPressed: (event) => screen.moveFocus((event.modifiers & Qt.ShiftModifier) === 0)
            Keys.onBacktabPressed: screen.moveFocus(false)
            iconName: "settings"
            iconColor: Theme.topBarForeground
            toolTip: "Settings"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            onClicked: screen.settingsRequested()
        }
        Divider {
            width: parent.width
            anchors.bottom: parent.bottom
            opacity: Math.min(1, Math.max(0, floatingHeader.scrollPosition / 24))
        }
    }

    FloatingActionButton {
        id: addBookButton
        objectName: "addBookButton"
        Keys.onTabPressed: (event) => screen.moveFocus((event.modifiers & Qt.ShiftModifier) === 0)
        Keys.onBacktabPressed: screen.moveFocus(false)
        visible: library.books.count > 0
        text: "Add Book"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        onClicked: screen.showAddBookOptions()
    }

    // Book files, or folders of them, dropped anywhere on the library.
    BookDrop {
        id: bookDrop
    }
    DropArea {
        id: dropArea
        objectName: "libraryDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => { drag.accepted = bookDrop.accepts(drag.urls) }
        onDropped: (drop) => {
            if (!bookDrop.accepts(drop.urls))
                return
            drop.accept(Qt.CopyAction)
            bookDrop.addFiles(drop.urls)
        }
    }
    // Where the books will go, while they are dragged over.
    Rectangle {
        objectName: "dropHint"
        anchors.fill: parent
        anchors.margins: 8
        visible: dropArea.containsDrag
        radius: Theme.cardRadius
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9)
        border.width: 2
        border.color: Theme.secondary

        AppText {
            anchors.centerIn: parent
            text: "Drop books here to add them"
            textStyle: Theme.titleLarge
        }
    }
    // How far the dropped books have got.
    Rectangle {
        objectName: "dropProgress"
        visible: bookDrop.busy
        // Above the button for adding a book.
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 88
        width: Math.min(parent.width - 32, 280)
        height: progressColumn.implicitHeight + 24
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.divider

        Column {
            id: progressColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 16
            spacing: 8
            AppText {
                objectName: "dropProgressText"
                text: "Adding books: " + bookDrop.done + " of " + bookDrop.total
                textStyle: Theme.bodyMedium
            }
            ProgressBar {
                width: parent.width
                from: 0
                to: Math.max(1, bookDrop.total)
                value: bookDrop.done
                background: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: Theme.divider
                }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        width: parent.width * bookDrop.done / Math.max(1, bookDrop.total)
                        height: parent.height
                        radius: 2
                        color: Theme.secondary
                    }
                }
            }
        }
    }

    AddBookSheet {
        id: addSheet
        onCatalogueChosen: screen.catalogueRequested()
        onUploadChosen: screen.uploadRequested()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string bookId
        title: "Delete Book?"
        cancelText: "Cancel"
        confirmText: "Delete"
        destructive: true
        onAnswered: (yes) => {
            if (yes)
                library.deleteBook(bookId)
        }
    }
}
