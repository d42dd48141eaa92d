import QtQuick
import QtQuick.Controls
import Ambleleaf

// The open book, one page at a time: pages turned by swiping, with the
// paging keys or with the wheel, each turn saved, the book paginated again once the window has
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
    // A question typed but not asked when the drawer closed, for the next one.
    property string chatDraft: ""

    // Opens the discussion drawer, which takes the highlighted passage ("" for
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
        const drawer = component.createObject(page.Overlay.overlay, { highlightedText: Qt.binding(() => reader.selectedText),
                                                                     initialDraft: chatDraft })
        chatDraft = ""
        drawer.clearHighlight.connect(reader.clearSelectedText)
        drawer.closed.connect(function() {
            // A screen that is already gone has taken its drawer with it.
            if (!page)
                return
            if (page.chatDrawer === drawer) {
                page.chatDraft = drawer.draft()
                page.chatDrawer = null
                page.forceActiveFocus()
            }
            drawer.destroy()
        })
        chatDrawer = drawer
        drawer.open()
    }
    // Turns `count` pages on from where the view stands or is heading:
    // towards the end when positive, towards the start when negative. At
    // either end the turn does nothing.
    function turnPages(count: int): void {
        const view = pageLoader.item
        if (!view)
            return
        for (let done = 0; done < Math.abs(count); ++done) {
            const target = count > 0 ? reader.nextPageFrom(view.turnOrigin)
                                     : reader.previousPageFrom(view.turnOrigin)
            if (target < 0)
                return
            view.turnTo(target)
        }
    }
    // Straight to a page, as Home, End and the go-to dialog do.
    function goToPage(index: int): void {
        const view = pageLoader.item
        if (view && index >= 0 && index < reader.pageCount)
            view.goTo(index)
    }
    // Closes whatever is open over the pages; false when nothing was.
    function closeOverlays(): bool {
        if (chatDrawer) {
            chatDrawer.close()
            return true
        }
        for (const popup of [goToDialog, shortcutSheet, restartDialog]) {
            if (popup.visible) {
                popup.close()
                return true
            }
        }
        if (topBar.menuOpen) {
            topBar.closeMenu()
            return true
        }
        if (recapCard.visible) {
            recapCard.dismiss()
            return true
        }
        return false
    }
    // Tab's way round the reader: the top bar's buttons, then the
    // companion bar, and round again. Each shows a ring while it has the
    // focus; the keys it does not use still reach the reader.
    function moveFocus(forward: bool): void {
        const path = [topBar.backButtonItem, topBar.menuButtonItem, companionBar].filter(item => item.visible)
        if (path.length === 0)
            return
        const at = path.findIndex(item => item.activeFocus)
        const next = at < 0 ? (forward ? 0 : path.length - 1)
                            : (at + (forward ? 1 : path.length - 1)) % path.length
        path[next].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    // Highlights whole lines of the page in view from its first line, one
    // more or one fewer, as a drag over them would; none left drops the
    // highlighted passage.
    function extendSelection(step: int): void {
        const view = pageLoader.item
        if (!view)
            return
        // The page a running turn is heading for is the one being read.
        const shown = view.itemAtIndex(Math.round(view.turnOrigin))
        if (shown && shown.extendSelection(step) === 0)
            reader.clearSelectedText()
    }
    // The reader's keys, on key-down only; a held key turns one page. The
    // paging keys do nothing at either end but still count as handled.
    function handleKey(event) {
        if (event.isAutoRepeat) {
            event.accepted = false
            return
        }
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        // Letters with Ctrl, Alt or Meta belong to the app's shortcuts.
        const plain = (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === 0
        switch (event.key) {
        case Qt.Key_Down:
            if (shift) {
                extendSelection(1)
                break
            }
            turnPages(1)
            break
        case Qt.Key_Up:
            if (shift) {
                extendSelection(-1)
                break
            }
            turnPages(-1)
            break
        case Qt.Key_Right:
        case Qt.Key_PageDown:
            turnPages(1)
            break
        case Qt.Key_Left:
        case Qt.Key_PageUp:
            turnPages(-1)
            break
        case Qt.Key_Tab:
            moveFocus(!shift)
            break
        case Qt.Key_Backtab:
            moveFocus(false)
            break
        case Qt.Key_Menu:
            topBar.openMenu(true)
            break
        case Qt.Key_Space:
            turnPages(shift ? -1 : 1)
            break
        case Qt.Key_Home:
            goToPage(0)
            break
        case Qt.Key_End:
            goToPage(reader.pageCount - 1)
            break
        case Qt.Key_Escape:
            if (!closeOverlays())
                page.closeRequested()
            break
        case Qt.Key_F1:
            shortcutSheet.open()
            break
        default:
            if (!plain || !reader.hasBook || !openByLetter(event.key, event.text)) {
                event.accepted = false
                return
            }
        }
        event.accepted = true
    }
    // The letters that open things; false for any other key.
    function openByLetter(key: int, text: string): bool {
        switch (key) {
        case Qt.Key_C:
            openChatDrawer()
            return true
        case Qt.Key_T:
            goToDialog.openContents()
            return true
        case Qt.Key_G:
            goToDialog.open()
            return true
        case Qt.Key_M:
            topBar.openMenu(true)
            return true
        }
        if (text !== "?")
            return false
        shortcutSheet.open()
        return true
    }

    header: ReaderTopBar {
        id: topBar
        objectName: "readerTopBar"
        visible: reader.hasBook
        title: reader.title
        pageLabel: reader.pageLabel
        onBack: page.closeRequested()
        onRestartRequested: restartDialog.open()
        onGoToRequested: goToDialog.open()
        onTabPressed: (forward) => page.moveFocus(forward)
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
        onHasBookChanged: pagesArea.layOut()
    }

    Keys.onPressed: (event) => page.handleKey(event)
    // Back in the library by the reader's choice, not by quitting: the next
    // run opens the library.
    onClosingChanged: if (closing) reader.readerLeft()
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

        // Above the pages, which make room for it rather than lie under
        // it: the pages are measured for the height left, and again for
        // the whole height once it is dismissed.
        PreviouslyCard {
            id: recapCard
            anchors.topMargin: 12
        }

        // The pages, under the recap while it shows.
        Item {
            id: pagesArea
            objectName: "pagesArea"
            anchors.top: recapCard.visible ? recapCard.bottom : parent.top
            anchors.topMargin: recapCard.visible ? 4 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            function layOut() {
                if (reader.hasBook && width > 0 && height > 0)
                    reader.layoutBody(width, height, page.systemBottomInset)
            }
            onWidthChanged: layOut()
            onHeightChanged: layOut()
            Component.onCompleted: layOut()

            // A new page view for every pagination, starting at its page.
            Loader {
                id: pageLoader
                anchors.fill: parent
                active: reader.hasBook && !reader.loading
                sourceComponent: pageViewComponent
            }

            // The wheel over the pages turns them, one page per notch; the
            // page view would otherwise scroll by the wheel's distance. Buttons
            // pass through to the pages.
            MouseArea {
                objectName: "wheelArea"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                enabled: pageLoader.item !== null
                onWheel: (wheel) => page.turnPages(reader.wheelTurns(wheel.angleDelta))
            }
            // How to highlight, shown to a new reader until dismissed.
            Rectangle {
                objectName: "highlightHint"
                visible: reader.showHighlightHint && pageLoader.item !== null
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: companionBar.top
                // Into the bar's own margin above its box.
                anchors.bottomMargin: -2
                width: Math.min(parent.width - 32, hintRow.implicitWidth + 24)
                height: 28
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.divider

                Row {
                    id: hintRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppText {
                        objectName: "highlightHintText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, pagesArea.width - 32 - 24 - 28)
                        text: "Drag over lines to highlight them, then ask the companion"
                        textStyle: Theme.bodySmall
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "dismissHintButton"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 24
                        implicitHeight: 24
                        iconSize: 16
                        iconName: "close"
                        toolTip: "Dismiss"
                        focusPolicy: Qt.NoFocus
                        onClicked: reader.dismissHighlightHint()
                    }
                }
            }

            ReadingCompanionBar {
                id: companionBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: page.systemBottomInset
                visible: pageLoader.item !== null
                onTapped: page.openChatDrawer()
            }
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
            // Straight to a page the reader asked for, which is then the
            // page being read.
            function goTo(index) {
                turn.stop()
                currentIndex = index
                positionViewAtIndex(index, ListView.Beginning)
                settle()
            }
            // Tells the reader of a new page once the view has come to rest on it.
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
                justify: reader.justifyText
                lineHeight: reader.lineHeight
                padding: reader.pagePadding
                maxTextWidth: reader.maxTextWidth
                reservedBottom: page.systemBottomInset + reader.companionStrip
                keptPassage: index === reader.highlightPage ? reader.selectedText : ""
                onTextSelected: (selected) => reader.textSelected(selected, index)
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

    GoToPageDialog {
        id: goToDialog
        controller: reader
        onPageChosen: (index) => page.goToPage(index)
        onClosed: page.forceActiveFocus()
    }

    ReaderShortcutSheet {
        id: shortcutSheet
        onClosed: page.forceActiveFocus()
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
