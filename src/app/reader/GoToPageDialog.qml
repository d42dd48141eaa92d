import QtQuick
import QtQuick.Controls
import Ambleleaf

// Where to read next: a page number typed in, or a heading of the book's
// contents. Either way the dialog closes and names the page.
Dialog {
    id: dialog
    objectName: "goToPageDialog"
    // The reader's controller: its page count, its checking of a typed
    // number and the book's contents.
    required property var controller
    // The page (0-based) the reader chose.
    signal pageChosen(int index)

    title: "Go to page"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    height: Math.min(parent ? parent.height - 48 : 560, 560)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8

    // The number field's complaint; empty while there is none.
    property string problem: ""
    // Opened to pick a heading: the contents have the focus, at the
    // heading of the page being read.
    property bool _atContents: false

    function openContents(): void {
        _atContents = true
        open()
    }
    // The keys go to the contents, at the heading of the page being read
    // when none is current yet.
    function focusContents(): void {
        if (contentsList.count === 0)
            return
        if (contentsList.currentIndex < 0)
            contentsList.currentIndex = controller.contents.indexOfPage(controller.pageViewPosition)
        contentsList.positionViewAtIndex(contentsList.currentIndex, ListView.Contain)
        contentsList.forceActiveFocus(Qt.TabFocusReason)
    }

    function goToTyped(): void {
        problem = controller.pageNumberProblem(numberField.text)
        if (problem !== "") {
            // Back to the number, ready to be typed over.
            numberField.forceActiveFocus()
            numberField.selectAll()
            return
        }
        choose(controller.pageIndexFromInput(numberField.text))
    }
    function chooseCurrent(): void {
        const entry = contentsList.currentItem
        if (entry)
            choose(entry.pageIndex)
    }
    function choose(index: int): void {
        close()
        pageChosen(index)
    }

    onAboutToShow: {
        controller.refreshContents()
        problem = ""
        numberField.text = ""
        contentsList.currentIndex = -1
        contentsList.positionViewAtBeginning()
    }
    onOpened: {
        if (_atContents && contentsList.count > 0)
            focusContents()
        else
            numberField.forceActiveFocus()
    }
    onClosed: _atContents = false

    Overlay.modal: Rectangle { color: Theme.scrim }

    background: Item {
        Shadow {
            radius: 16
            blur: 24
            offsetY: 8
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.surface
            border.width: Theme.dark ? 1 : 0
            border.color: Theme.divider
        }
    }
    header: AppText {
        objectName: "dialogTitle"
        text: dialog.title
        textStyle: Theme.headlineSmall
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }

    contentItem: Column {
        spacing: 8

        Row {
            width: parent.width
            spacing: 8
            AppTextField {
                id: numberField
                objectName: "pageNumberField"
                width: parent.width - goButton.width - parent.spacing
                placeholderText: "Page (1\u2013" + dialog.controller.pageCount + ")"
                inputMethodHints: Qt.ImhDigitsOnly
                onTextEdited: dialog.problem = ""
                onAccepted: dialog.goToTyped()
                // Down to the contents, as Tab goes there too.
                Keys.onDownPressed: dialog.focusContents()
            }
            TextButton {
                id: goButton
                objectName: "goToPageButton"
                anchors.verticalCenter: numberField.verticalCenter
                text: "Go"
                onClicked: dialog.goToTyped()
            }
        }
        AppText {
            objectName: "pageNumberProblem"
            width: parent.width
            visible: dialog.problem !== ""
            text: dialog.problem
            textStyle: Theme.bodySmall
            color: Theme.error
            wrapMode: Text.Wrap
        }
        AppText {
            topPadding: 12
            text: "Contents"
            textStyle: Theme.titleSmall
        }
        AppText {
            objectName: "noContents"
            width: parent.width
            visible: contentsList.count === 0
            text: "No chapter headings were found in this book."
            textStyle: Theme.bodySmall
            wrapMode: Text.Wrap
        }
        ListView {
            id: contentsList
            objectName: "contentsList"
            width: parent.width
            // The rest of the dialog.
            height: Math.max(0, parent.height - y)
            visible: count > 0
            clip: true
            model: dialog.controller.contents
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Up and Down move through the headings; Enter or Space goes to
            // the current one.
            activeFocusOnTab: count > 0
            onActiveFocusChanged: if (activeFocus && currentIndex < 0) dialog.focusContents()
            Keys.onReturnPressed: dialog.chooseCurrent()
            Keys.onEnterPressed: dialog.chooseCurrent()
            Keys.onSpacePressed: dialog.chooseCurrent()

            delegate: ItemDelegate {
                id: entry
                objectName: "contentsEntry"
                required property string title
                required property int pageIndex
                required property int pageNumber
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                leftPadding: 8
                rightPadding: 8
                contentItem: Item {
                    implicitHeight: Math.max(entryTitle.implicitHeight, entryPage.implicitHeight)
                    AppText {
                        id: entryTitle
                        objectName: "contentsEntryTitle"
                        anchors.left: parent.left
                        anchors.right: entryPage.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.title
                        textStyle: Theme.bodyMedium
                        elide: Text.ElideRight
                    }
                    AppText {
                        id: entryPage
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.pageNumber
                        textStyle: Theme.bodySmall
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: entry.down ? Theme.pressedOverlay
                         : entry.hovered || entry.keyCurrent ? Theme.hoverOverlay : "transparent"
                    border.width: entry.keyCurrent ? 2 : 0
                    border.color: Theme.secondary
                }
                // The heading Enter would go to, while the keys are in the list.
                readonly property bool keyCurrent: ListView.isCurrentItem && ListView.view.activeFocus
                onClicked: dialog.choose(entry.pageIndex)
            }
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
}
