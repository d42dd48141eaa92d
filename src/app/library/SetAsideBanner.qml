import QtQuick
import QtQuick.Controls
import Ambleleaf

// Tells the reader that damaged records were set aside when the library was
// opened, and how many; offers to recover what they still hold and to show
// where they are kept. Shown while any such file exists.
Item {
    id: banner
    objectName: "setAsideBanner"
    visible: setAside.shown
    implicitHeight: visible ? box.height + 32 : 0

    SetAsideController {
        id: setAside
        objectName: "setAsideController"
    }

    Rectangle {
        id: box
        x: 16
        y: 16
        width: parent.width - 32
        height: content.implicitHeight + 32
        radius: 12
        color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.3)

        Row {
            id: content
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            Icon {
                name: "error"
                color: Theme.error
                width: 24
                height: 24
            }
            Column {
                width: content.width - 24 - content.spacing
                spacing: 8
                AppText {
                    objectName: "setAsideTitle"
                    width: parent.width
                    text: setAside.title
                    textStyle: Theme.titleSmall
                    color: Theme.error
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "setAsideText"
                    width: parent.width
                    text: setAside.text
                    textStyle: Theme.bodySmall
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "setAsideOutcome"
                    width: parent.width
                    visible: text !== "" && !setAside.recovering
                    text: setAside.outcome
                    textStyle: Theme.bodySmall
                    color: Theme.mutedText
                    wrapMode: Text.Wrap
                }
                Column {
                    width: parent.width
                    visible: setAside.recovering
                    spacing: 4
                    AppText {
                        objectName: "setAsideProgressText"
                        text: setAside.progressText
                        textStyle: Theme.bodySmall
                    }
                    ProgressBar {
                        objectName: "setAsideProgress"
                        width: Math.min(parent.width, 280)
                        from: 0
                        to: 1
                        value: setAside.progress
                        background: Rectangle {
                            implicitHeight: 4
                            radius: 2
                            color: Theme.divider
                        }
                        contentItem: Item {
                            implicitHeight: 4
                            Rectangle {
                                width: parent.width * setAside.progress
                                height: parent.height
                                radius: 2
                                color: Theme.secondary
                            }
                        }
                    }
                }
                Row {
                    spacing: 8
                    TextButton {
                        objectName: "recoverButton"
                        text: "Recover"
                        enabled: !setAside.recovering
                        opacity: enabled ? 1 : 0.45
                        onClicked: setAside.recover()
                    }
                    TextButton {
                        objectName: "showSetAsideButton"
                        text: "Show file"
                        onClicked: setAside.showFile()
                    }
                }
            }
        }
    }
}
