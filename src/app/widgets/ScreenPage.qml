import QtQuick
import QtQuick.Controls
import Ambleleaf

// A screen opened on top of the library: a top bar with the title and the
// way back, over the screen's own content.
Page {
    id: page
    property string screenTitle
    // Set by the window as it closes the screen.
    property bool closing: false
    // In the stack and not closing: false from the moment the screen is
    // closed, while it still slides away.
    readonly property bool isOpen: StackView.index >= 0 && !closing
    signal closeRequested()

    background: Rectangle { color: Theme.background }
    header: TopBar {
        id: standardBar
        // A screen with a bar of its own replaces this one, which is then
        // still made but must stay out of sight and out of reach.
        visible: page.header === standardBar
        title: page.screenTitle
        onBack: page.closeRequested()
    }
    // The mouse's back button goes back too.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: page.closeRequested()
    }
}
