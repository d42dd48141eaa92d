import QtQuick
import Ambleleaf

// A soft shadow under the parent's rounded rectangle.
BorderImage {
    id: shadow
    property real radius: 12
    property real blur: 8
    property real offsetY: 2
    property color color: Qt.rgba(0, 0, 0, 0.12)

    readonly property int edge: Math.round(radius) + 2 * Math.round(blur)

    source: "image://shadow/" + Math.round(radius) + "/" + Math.round(blur)
    border { left: edge; top: edge; right: edge; bottom: edge }
    x: -Math.round(blur)
    y: -Math.round(blur) + offsetY
    width: parent.width + 2 * Math.round(blur)
    height: parent.height + 2 * Math.round(blur)
    opacity: color.a
    visible: color.a > 0
    cache: true
    smooth: true
}
