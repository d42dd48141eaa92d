import QtQuick
import QtQuick.Controls
import Ambleleaf

// The discussion with the reading companion, rising over the reader.
// Being built: for now an empty panel.
Popup {
    id: drawer
    objectName: "chatDrawer"
    // The passage highlighted on the page, "" when none.
    property string highlightedText: ""
    // Asks the reader to drop its highlighted passage.
    signal clearHighlight()

    parent: Overlay.overlay
    modal: true
    focus: true
    width: parent ? parent.width : 0
    height: parent ? parent.height * 0.8 : 0
    y: parent ? parent.height - height : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Theme.scrim }
    background: Rectangle {
        radius: 24
        color: Theme.surface
    }
}
