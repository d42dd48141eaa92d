import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ambleleaf

// The discussion with the reading companion, rising over the reader. The
// reader makes it, passes the highlighted passage, opens it, and destroys
// it once it has closed.
Popup {
    id: drawer
    objectName: "chatDrawer"
    // The passage highlighted on the page, "" when none. The drawer's own
    // passage follows every change of it.
    property string highlightedText: ""
    // Asks the reader to drop its highlighted passage.
    signal clearHighlight()

    parent: Overlay.overlay
    // Modal, except while the debug prompt is open over it: a modal popup
    // keeps the wheel from every item outside it, even one in a popup on
    // top, and the prompt is modal itself.
    modal: !debugDialog.visible
    focus: true
    padding: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height * (Qt.inputMethod.visible ? 0.95 : 0.8) : 0
    y: parent ? parent.height - height : 0
    // Escape is handled below: typed text is not thrown away unasked.
    closePolicy: debugDialog.visible ? Popup.NoAutoClose : Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Theme.scrim }

    readonly property real windowHeight: parent ? parent.height : 0
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0

    ChatDrawerController {
        id: chat
        objectName: "chatDrawerController"
        screenOpen: false
        onHighlightCleared: drawer.clearHighlight()
        onInputCleared: input.text = ""
        onInputRestored: (text) => {
            input.text = text
            input.cursorPosition = text.length
        }
        onMessageStored: drawer._scrollToBottom()
        // After every send the reader can type on at once.
        onLoadingChanged: if (!loading) drawer._focusInput()
    }
    onHighlightedTextChanged: chat.passage = highlightedText
    Component.onCompleted: {
        chat.passage = highlightedText
        if (initialDraft !== "") {
            input.text = initialDraft
            input.cursorPosition = initialDraft.length
        }
    }

    // What the screen keeps for the next drawer when this one closes: text
    // left in the input (a click outside closes at once), or a question
    // whose send the closing stops before it is asked. Nothing once the
    // reader has chosen to discard it.
    property string initialDraft: ""
    property bool _draftDiscarded: false
    function draft() {
        if (_draftDiscarded)
            return ""
        if (input.text.trim() !== "")
            return input.text
        return chat.unaskedQuestion()
    }
    onAboutToShow: chat.screenOpen = true
    onAboutToHide: chat.screenOpen = false
    onOpened: _focusInput()

    function _focusInput() {
        if (drawer.opened && input.enabled)
            input.forceActiveFocus()
    }
    // Escape closes at once only when nothing typed would be lost.
    function _requestClose() {
        if (input.text.trim() === "")
            drawer.close()
        else
            discardDialog.open()
    }

    function _sendMessage() {
        chat.sendMessage(input.text)
    }
    function _clearHighlight() {
        chat.clearHighlight()
    }
    function _showDebugPrompt() {
        const text = chat.debugPrompt(input.text)
        if (text === "")
            return
        debugDialog.promptText = text
        debugDialog.open()
    }
    // After the next redraw, glides the list to its newest message.
    function _scrollToBottom() {
        Qt.callLater(function () {
            if (!messageList.visible || messageList.count === 0)
                return
            const from = messageList.contentY
            messageList.positionViewAtBeginning()
            const to = messageList.contentY
            messageList.contentY = from
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.restart()
        })
    }

    background: Item {
        Shadow {
            radius: 24
            blur: 20
            offsetY: -2
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -24 // only the top corners are rounded
            radius: 24
            color: Theme.surface
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onEscapePressed: (event) => {
            event.accepted = true
            drawer._requestClose()
        }

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            spacing: 12
            Icon {
                name: "book"
                color: Theme.primary
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Column {
                Layout.fillWidth: true
                AppText {
                    objectName: "drawerTitle"
                    text: "Reading Companion"
                    textStyle: Theme.titleMedium
                }
                AppText {
                    objectName: "summaryCount"
                    visible: chat.hasLog
                    text: chat.summaryCount + " pages summarized"
                    textStyle: Theme.bodySmall
                    color: Theme.mutedText
                }
            }
            IconButton {
                objectName: "debugButton"
                toolTip: "Show debug prompt"
                contentItem: Icon {
                    name: "bug"
                    color: Theme.icon
                }
                onClicked: drawer._showDebugPrompt()
            }
            IconButton {
                objectName: "closeDrawerButton"
                iconName: "close"
                toolTip: "Close"
                onClicked: drawer.close()
            }
        }
        Divider { Layout.fillWidth: true }

        // The discussion, newest at the bottom edge.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: messageList
                objectName: "messageList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: count > 0
                clip: true
                model: chat.messages
                verticalLayoutDirection: ListView.BottomToTop
                spacing: 14
                header: Item { height: 12 }
                footer: Item { height: 12 }
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: MessageBubble {
                    width: ListView.view.width
                    isUser: model.isUser
                    content: model.content
                    quotedText: model.quotedText
                    hasPage: model.hasPage
                    pageNumber: model.pageNumber
                    showPage: model.showPage
                    pending: model.pending
                    cutOff: model.cutOff
                    readingFontSize: chat.fontSize
                }
                NumberAnimation {
                    id: scrollAnimation
                    target: messageList
                    property: "contentY"
                    duration: 300
                    easing.type: Easing.OutCubic
                }
            }
            EmptyChat {
                visible: messageList.count === 0
                width: Math.min(parent.width - 48, 420)
                anchors.centerIn: parent
            }
        }

        // Catch-up progress, only while a catch-up runs.
        Column {
            objectName: "catchUpProgress"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 8
            visible: chat.progressShown
            spacing: 6
            Item {
                width: parent.width
                implicitHeight: Math.max(catchUpText.implicitHeight, stopButton.implicitHeight)
                AppText {
                    id: catchUpText
                    objectName: "catchUpText"
                    anchors.left: parent.left
                    anchors.right: stopButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: chat.progressText
                    textStyle: Theme.bodySmall
                    color: Theme.mutedText
                    elide: Text.ElideRight
                }
                // Ends the catch-up; the summaries it has made stay stored.
                TextButton {
                    id: stopButton
                    objectName: "stopCatchUpButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Stop"
                    enabled: !chat.stopping
                    focusPolicy: Qt.NoFocus
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: chat.stopCatchUp()
                }
            }
            ProgressBar {
                objectName: "catchUpBar"
                width: parent.width
                value: chat.progressFraction
                background: Rectangle {
                    implicitHeight: 4
                    radius: 2
                    color: Theme.divider
                }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        width: parent.width * chat.progressFraction
                        height: parent.height
                        radius: 2
                        color: Theme.secondary
                    }
                }
            }
        }
        Divider { Layout.fillWidth: true }

        // The passage the next message refers to.
        RowLayout {
            objectName: "highlightRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 8
            visible: chat.passage !== ""
            spacing: 8
            Icon {
                name: "quote"
                color: Theme.secondary
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            AppText {
                objectName: "highlightText"
                Layout.fillWidth: true
                // One line: the passage's line breaks and indents become
                // single spaces, so the ellipsis falls at the row's end.
                text: chat.passage.replace(/\s+/g, " ").trim()
                textStyle: Theme.bodyMedium
                color: Theme.mutedText
                font.italic: true
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "clearHighlightButton"
                iconName: "close"
                iconSize: 16
                implicitWidth: 28
                implicitHeight: 28
                toolTip: "Clear selection"
                onClicked: drawer._clearHighlight()
            }
        }

        // What the next question will cost, before it is sent.
        AppText {
            objectName: "costEstimate"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 6
            // Follows the log (new summaries) and the passage as well.
            text: {
                chat.summaryCount
                chat.passage
                return chat.loading ? "" : chat.costEstimate(input.text)
            }
            visible: text !== ""
            textStyle: Theme.bodySmall
            color: Theme.mutedText
            elide: Text.ElideRight
        }

        // The input row.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.leftMargin: 16
            spacing: 8

            ScrollView {
                id: inputScroll
                objectName: "messageInputScroll"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(input.implicitHeight,
                                                 Math.max(input.implicitHeight > 0 ? 40 : 0,
                                                          (drawer.windowHeight - drawer.keyboardHeight) / 2))
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: input
                    objectName: "messageInput"
                    placeholderText: "What are you thinking?"
                    enabled: !chat.loading
                    wrapMode: TextArea.Wrap
                    focus: true
                    // Enter breaks the line; Ctrl+Enter sends.
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            drawer._sendMessage()
                        }
                    }
                    font.family: Theme.bodyLarge.font.family
                    font.pixelSize: Theme.bodyLarge.font.pixelSize
                    color: Theme.text
                    placeholderTextColor: Theme.hint
                    selectionColor: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.35)
                    selectedTextColor: Theme.text
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: Theme.inputRadius
                        color: Theme.inputFill
                        border.width: input.activeFocus ? 2 : 1
                        border.color: input.activeFocus ? Theme.inputFocusedBorder : Theme.inputBorder
                    }
                }
            }

            AbstractButton {
                id: sendButton
                objectName: "sendButton"
                Layout.alignment: Qt.AlignBottom
                implicitWidth: 48
                implicitHeight: 48
                enabled: !chat.loading
                hoverEnabled: true
                // The focus stays in the input.
                focusPolicy: Qt.NoFocus
                Accessible.name: "Send"
                onClicked: drawer._sendMessage()
                background: Rectangle {
                    radius: width / 2
                    color: Theme.buttonBackground
                    opacity: sendButton.enabled ? 1 : 0.5
                }
                contentItem: Item {
                    Icon {
                        objectName: "sendIcon"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        name: "send"
                        color: Theme.buttonText
                        visible: !sendSpinner.visible
                    }
                    BusyIndicator {
                        id: sendSpinner
                        objectName: "sendSpinner"
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        running: visible
                        visible: chat.loading && !chat.progressShown
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }

    DebugPromptDialog {
        id: debugDialog
        usageText: chat.usageText
        onClosed: drawer._focusInput()
    }

    ConfirmDialog {
        id: discardDialog
        objectName: "discardQuestionDialog"
        title: "Discard your question?"
        message: "The text you typed will be lost."
        cancelText: "Keep writing"
        confirmText: "Discard"
        onAnswered: (yes) => {
            if (yes) {
                drawer._draftDiscarded = true
                drawer.close()
            }
            else
                drawer._focusInput()
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "y"
            from: drawer.parent ? drawer.parent.height : 0
            to: drawer.parent ? drawer.parent.height - drawer.height : 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "y"
            to: drawer.parent ? drawer.parent.height : 0
            duration: 180
            easing.type: Easing.InCubic
        }
    }
}
