import QtQuick
import Ambleleaf

// The theme's card: white with a soft shadow in the light theme, dark with
// a thin border in the dark one, corners rounded by 12. Content goes between
// the fill and the border.
Item {
    id: card
    property bool raised: false
    default property alias content: body.data

    Shadow {
        radius: Theme.cardRadius
        blur: card.raised ? 14 : 6 + Theme.cardElevation
        offsetY: card.raised ? 5 : 2
        color: Theme.cardShadow
        Behavior on blur { NumberAnimation { duration: 120 } }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.card
    }
    Item {
        id: body
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.cardBorder
        visible: Theme.cardBorder.a > 0
    }
}
