import QtQuick
import QtQuick.Controls
import Ambleleaf

// The open book, one page at a time: pages turned by swiping or with the
// arrow keys, each turn saved, the book paginated again once the window has
// kept its size for a moment, and the reading companion one click away.
ScreenPage {
    id: page
    objectName: "bookReaderScreen"
    screenTitle: reader.title
    focus: true
    // The system's inset at the bottom of the window; none on the desktop.
    property real systemBottomInset: 0
    // The discussion drawer while it is open.
    property var chatDrawer: null

    // `_openChatDrawer`: the drawer takes the highlighted passage ("" for
    // none) and may ask for it to be dropped.
    function openChatDrawer() {
        if (chatDrawer)
            return
        // Made when asked for, so a drawer that cannot be made leaves the
        // pages readable.
        const component = Qt.createComponent("ChatDrawer.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return
        }
        const drawer = component.createObject(page.Overlay.overlay, { highlightedText: Qt.binding(() => reader.selectedText) })
        drawer.clearHighlight.connect(reader.clearSelectedText)
        drawer.closed.connect(function() {
            // A screen that is already gone has taken its drawer with it.
            if (!page)
                return
            if (page.chatDrawer === drawer) {
                page.chatDrawer = null
                page.forceActiveFocus()
            }
            drawer.destroy()
        })
        chatDrawer = drawer
        drawer.open()
    }
    // `_handleKeyEvent`: the arrows turn pages on key-down only; at either
    // end they do nothing but still count as handled.
    function handleKey(event) {
        if ((event.key !== Qt.Key_Right && event.key !== Qt.Key_Left) || event.isAutoRepeat) {
            event.accepted = false
            return
        }
        event.accepted = true
        const view = pageLoader.item
        if (!view)
            return
        const target = event.key === Qt.Key_Right ? reader.nextPageFrom(view.turnOrigin)
                                                  : reader.previousPageFrom(view.turnOrigin)
        if (target >= 0)
            view.turnTo(target)
    }

    header: ReaderTopBar {
        objectName: "readerTopBar"
        visible: reader.hasBook
        title: reader.title
        pageLabel: reader.pageLabel
        onBack: page.closeRequested()
        onRestartRequested: restartDialog.open()
    }

    BookReaderController {
        id: reader
        objectName: "readerController"
        screenOpen: page.isOpen
        pageViewPosition: pageLoader.item ? pageLoader.item.position : -1
        onJumpRequested: (target) => {
            if (pageLoader.item)
                pageLoader.item.jumpTo(target)
        }
        onHasBookChanged: body.layOut()
    }

    Keys.onPressed: (event) => page.handleKey(event)
    StackView.onActivated: page.forceActiveFocus()
    Component.onCompleted: page.forceActiveFocus()
    Component.onDestruction: {
        if (chatDrawer)
            chatDrawer.destroy()
    }

    AppText {
        objectName: "noBookText"
        anchors.centerIn: parent
        visible: !reader.hasBook
        text: "No book selected"
        textStyle: Theme.bodyMedium
    }

    Item {
        id: body
        objectName: "readerBody"
        anchors.fill: parent
        visible: reader.hasBook

        function layOut() {
            if (reader.hasBook && width > 0 && height > 0)
                reader.layoutBody(width, height, page.systemBottomInset)
        }
        onWidthChanged: layOut()
        onHeightChanged: layOut()
        Component.onCompleted: layOut()

        Column {
            objectName: "loadingView"
            anchors.centerIn: parent
            visible: reader.loading
            spacing: 16

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Loading..."
                textStyle: Theme.bodyMedium
                color: Theme.bodySmall.color
            }
        }

        // A new page view for every pagination, starting at its page.
        Loader {
            id: pageLoader
            anchors.fill: parent
            active: reader.hasBook && !reader.loading
            sourceComponent: pageViewComponent
        }

        ReadingCompanionBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: page.systemBottomInset
            visible: pageLoader.item !== null
            onTapped: page.openChatDrawer()
        }
    }

    Component {
        id: pageViewComponent

        ListView {
            id: view
            objectName: "pageView"
            // The current, possibly fractional, page.
            readonly property real position: width > 0 ? (contentX - originX) / width : 0
            // Where the next arrow key turns from: the page a running turn is
            // heading for, so that presses quicker than the animation each
            // count, rather than the page the animation happens to be over.
            readonly property real turnOrigin: turn.running ? turn.toPage : position
            // The page last settled on, which the reading log has been told.
            property int settledIndex: -1
            // The neighbouring pages are made only once the first page is on
            // screen, so opening a book paints one page, not three.
            property bool neighboursReady: false

            // Straight to a page, as a new page view starts.
            function jumpTo(index) {
                turn.stop()
                settledIndex = index
                currentIndex = index
                positionViewAtIndex(index, ListView.Beginning)
            }
            // The animated turn of the arrow keys; a turn already running
            // goes on from where it is to the new page.
            function turnTo(index) {
                turn.stop()
                turn.toPage = index
                turn.from = contentX
                turn.to = originX + index * width
                turn.start()
            }
            // `_onPageChanged`, once the view has come to rest on a page.
            function settle() {
                if (moving || turn.running)
                    return
                const index = Math.round(position)
                if (index !== settledIndex && index >= 0 && index < count) {
                    settledIndex = index
                    reader.pageSettled(index)
                }
            }

            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: width
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            clip: true
            cacheBuffer: neighboursReady ? Math.max(1, width) : 0
            model: reader.pages

            delegate: BookPage {
                width: view.width
                height: view.height
                fontSize: reader.fontSize
                lineHeight: reader.lineHeight
                padding: reader.pagePadding
                reservedBottom: page.systemBottomInset + reader.companionStrip
                onTextSelected: (selected) => reader.textSelected(selected)
            }

            onMovementEnded: settle()
            // The old pages at a new size: still the same page in view.
            onWidthChanged: Qt.callLater(function() {
                if (!turn.running && !moving && currentIndex >= 0)
                    positionViewAtIndex(currentIndex, ListView.Beginning)
            })
            Component.onCompleted: jumpTo(reader.initialPage)

            Timer {
                interval: 100
                running: true
                onTriggered: view.neighboursReady = true
            }
            NumberAnimation {
                id: turn
                property int toPage: 0
                target: view
                property: "contentX"
                duration: 300
                easing.type: Easing.InOutQuad
                onFinished: {
                    view.currentIndex = toPage
                    view.settle()
                }
            }
        }
    }

    ConfirmDialog {
        id: restartDialog
        objectName: "restartDialog"
        title: "Restart Book"
        message: "This will clear all chat history and reset your reading progress to the beginning. This cannot be undone."
        cancelText: "Cancel"
        confirmText: "Restart"
        destructive: true
        onAnswered: (yes) => {
            if (yes)
                reader.restartBook()
        }
        onClosed: page.forceActiveFocus()
    }
}
