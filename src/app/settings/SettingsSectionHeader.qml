import QtQuick
import Ambleleaf

// The heading over one card of the settings screen.
AppText {
    textStyle: Theme.titleSmall
    color: Theme.secondary
    leftPadding: 4
    topPadding: 24
    bottomPadding: 8
    elide: Text.ElideRight
}
