import QtQuick
import Ambleleaf

// A book's cover: the image at its cover address, kept on disk once
// fetched, or the drawn placeholder when there is no address, while the
// image loads, and when it cannot be had. A given coverWidth and
// coverHeight fix the size; otherwise the layout gives it.
Item {
    id: cover
    objectName: "bookCover"
    property string coverUrl
    property string title
    property var coverWidth
    property var coverHeight
    property real cornerRadius: 0
    property real topLeftRadius: cornerRadius
    property real topRightRadius: cornerRadius
    property real bottomRightRadius: cornerRadius
    property real bottomLeftRadius: cornerRadius

    readonly property bool showsPlaceholder: image.status !== CoverImage.Ready
    readonly property int imageStatus: image.status

    implicitWidth: coverWidth !== undefined ? coverWidth : 0
    implicitHeight: coverHeight !== undefined ? coverHeight : 0
    width: coverWidth !== undefined ? coverWidth : implicitWidth
    height: coverHeight !== undefined ? coverHeight : implicitHeight

    PlaceholderCover {
        anchors.fill: parent
        visible: cover.showsPlaceholder
        title: cover.title
        letterSize: cover.coverWidth !== undefined ? 0.6 * cover.coverWidth : 48
        topLeftRadius: cover.topLeftRadius
        topRightRadius: cover.topRightRadius
        bottomRightRadius: cover.bottomRightRadius
        bottomLeftRadius: cover.bottomLeftRadius
    }
    CoverImage {
        id: image
        objectName: "coverImage"
        anchors.fill: parent
        source: cover.coverUrl
        visible: status === CoverImage.Ready
        topLeftRadius: cover.topLeftRadius
        topRightRadius: cover.topRightRadius
        bottomRightRadius: cover.bottomRightRadius
        bottomLeftRadius: cover.bottomLeftRadius
    }
}
