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
    function choose(index: int): void {
        close()
        pageChosen(index)
    }

    onAboutToShow: {
        controller.refreshContents()
        problem = ""
        numberField.text = ""
        contentsList.positionViewAtBeginning()
    }
    onOpened: numberField.forceActiveFocus()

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
                    color: entry.down ? Theme.pressedOverlay : entry.hovered ? Theme.hoverOverlay : "transparent"
                }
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
