import QtQuick
import QtQuick.Controls
import Ambleleaf

// The API key, the theme and the reading font size, the user's data as a
// whole (export, import, reset), and the version: four sections, each a
// heading over a card, in one scrolling column.
ScreenPage {
    id: page
    objectName: "settingsScreen"
    screenTitle: "Settings"
    // Escape leaves, from wherever the focus is on the screen; a dialog
    // open over it takes its Escape first.
    focus: true
    Keys.onEscapePressed: page.closeRequested()
    StackView.onActivated: page.forceActiveFocus()

    SettingsController {
        id: settings
        screenOpen: page.isOpen
        onExportReady: exportDialog.open()
        onApiKeyReloaded: (key) => keyField.text = key
    }

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(flick.width - 32, 720)
            x: (flick.width - width) / 2
            y: 8

            SettingsSectionHeader {
                width: parent.width
                text: "Claude API"
            }
            Card {
                width: parent.width
                height: apiColumn.implicitHeight + 32
                Column {
                    id: apiColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8
                    AppText {
                        text: "API Key"
                        textStyle: Theme.labelLarge
                        color: Theme.mutedText
                    }
                    AppTextField {
                        id: keyField
                        objectName: "apiKeyField"
                        // Shown in clear; masked at first.
                        property bool keyShown: false
                        width: parent.width
                        placeholderText: "sk-ant-api03-..."
                        echoMode: keyShown ? TextInput.Normal : TextInput.Password
                        rightPadding: 16 + keyButtons.width
                        Accessible.name: "API Key"
                        // Filled once; later changes of the stored key are not followed.
                        Component.onCompleted: text = settings.initialApiKey

                        Row {
                            id: keyButtons
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            IconButton {
                                objectName: "apiKeyVisibilityButton"
                                toolTip: keyField.keyShown ? "Hide API key" : "Show API key"
                                onClicked: keyField.keyShown = !keyField.keyShown
                                // The icon shows what a click does.
                                contentItem: Icon {
                                    objectName: "apiKeyVisibilityIcon"
                                    name: keyField.keyShown ? "visibilityOff" : "visibility"
                                    color: Theme.icon
                                }
                            }
                            IconButton {
                                objectName: "saveApiKeyButton"
                                toolTip: "Save API key"
                                onClicked: settings.saveApiKey(keyField.text)
                                contentItem: Icon {
                                    name: "save"
                                    color: Theme.secondary
                                }
                            }
                        }
                    }
                    AppText {
                        objectName: "apiKeyNote"
                        width: parent.width
                        text: "Your API key is stored locally and never sent to any server except Anthropic's API."
                        textStyle: Theme.bodySmall
                        color: Theme.mutedText
                        wrapMode: Text.Wrap
                    }
                    Row {
                        objectName: "keyStoreWarning"
                        readonly property string text: settings.keyStoreWarning
                        visible: text !== ""
                        width: parent.width
                        spacing: 8
                        Icon {
                            name: "error"
                            color: Theme.error
                            width: 18
                            height: 18
                        }
                        AppText {
                            width: parent.width - 18 - parent.spacing
                            text: settings.keyStoreWarning
                            textStyle: Theme.bodySmall
                            color: Theme.error
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            SettingsSectionHeader {
                width: parent.width
                text: "Appearance"
            }
            Card {
                width: parent.width
                height: appearance.implicitHeight + 16
                Column {
                    id: appearance
                    x: 0
                    y: 8
                    width: parent.width
                    SettingsRow {
                        objectName: "darkModeRow"
                        text: "Dark Mode"
                        subtitle: "Use dark theme"
                        onClicked: settings.setDarkMode(!settings.darkMode)
                        SettingsSwitch {
                            objectName: "darkModeSwitch"
                            checked: settings.darkMode
                            onToggled: settings.setDarkMode(checked)
                        }
                    }
                    Divider {
                        x: 16
                        width: parent.width - 32
                    }
                    Item {
                        width: parent.width
                        height: fontColumn.implicitHeight + 24
                        Column {
                            id: fontColumn
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8
                            AppText {
                                text: "Font Size"
                                textStyle: Theme.titleMedium
                            }
                            Slider {
                                id: fontSlider
                                objectName: "fontSizeSlider"
                                width: parent.width
                                from: 12
                                to: 24
                                stepSize: 2
                                snapMode: Slider.SnapAlways
                                value: settings.fontSize
                                // Every step is saved as it is reached.
                                onMoved: settings.setFontSize(value)

                                background: Rectangle {
                                    x: fontSlider.leftPadding
                                    y: fontSlider.topPadding + fontSlider.availableHeight / 2 - height / 2
                                    width: fontSlider.availableWidth
                                    height: 4
                                    radius: 2
                                    color: Theme.divider
                                    Rectangle {
                                        width: fontSlider.visualPosition * parent.width
                                        height: parent.height
                                        radius: 2
                                        color: Theme.secondary
                                    }
                                    Repeater {
                                        model: 7
                                        Rectangle {
                                            required property int index
                                            width: 4
                                            height: 4
                                            radius: 2
                                            x: (fontSlider.availableWidth - fontSlider.handle.width) * index / 6
                                               + fontSlider.handle.width / 2 - 2
                                            color: Theme.mutedText
                                            opacity: 0.5
                                        }
                                    }
                                }
                                handle: Rectangle {
                                    x: fontSlider.leftPadding + fontSlider.visualPosition * (fontSlider.availableWidth - width)
                                    y: fontSlider.topPadding + fontSlider.availableHeight / 2 - height / 2
                                    implicitWidth: 20
                                    implicitHeight: 20
                                    radius: 10
                                    color: Theme.secondary
                                    border.width: fontSlider.visualFocus ? 2 : 0
                                    border.color: Theme.text

                                    // The value, while the handle is dragged.
                                    Rectangle {
                                        objectName: "fontSizeLabel"
                                        readonly property string text: sizeText.text
                                        visible: fontSlider.pressed
                                        width: Math.max(32, sizeText.implicitWidth + 16)
                                        height: 28
                                        radius: 8
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        anchors.bottom: parent.top
                                        anchors.bottomMargin: 6
                                        color: Theme.secondary
                                        AppText {
                                            id: sizeText
                                            anchors.centerIn: parent
                                            text: Math.round(fontSlider.value).toString()
                                            textStyle: Theme.labelLarge
                                            color: Theme.onSecondary
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Divider {
                        x: 16
                        width: parent.width - 32
                    }
                    SettingsRow {
                        objectName: "justifyTextRow"
                        text: "Justify Text"
                        subtitle: "Set lines flush with both margins"
                        onClicked: settings.setJustifyText(!settings.justifyText)
                        SettingsSwitch {
                            objectName: "justifyTextSwitch"
                            checked: settings.justifyText
                            onToggled: settings.setJustifyText(checked)
                        }
                    }
                }
            }

            SettingsSectionHeader {
                width: parent.width
                text: "Data"
            }
            Card {
                width: parent.width
                height: dataRows.implicitHeight + 16
                Column {
                    id: dataRows
                    y: 8
                    width: parent.width
                    SettingsRow {
                        objectName: "exportRow"
                        iconName: "download"
                        text: "Export All Data"
                        subtitle: "Books and conversations"
                        onClicked: settings.exportAllData()
                    }
                    SettingsRow {
                        objectName: "importRow"
                        iconName: "upload"
                        text: "Import Data"
                        subtitle: "Restore from backup"
                        onClicked: settings.importData()
                    }
                    SettingsRow {
                        objectName: "resetRow"
                        iconName: "delete"
                        destructive: true
                        text: "Reset All Data"
                        subtitle: "Delete all books and reading progress"
                        onClicked: resetDialog.open()
                    }
                }
            }

            SettingsSectionHeader {
                width: parent.width
                text: "About"
            }
            Card {
                width: parent.width
                height: aboutRows.implicitHeight + 16
                Column {
                    id: aboutRows
                    y: 8
                    width: parent.width
                    SettingsRow {
                        objectName: "versionRow"
                        iconName: "info"
                        interactive: false
                        text: "Ambleleaf"
                        subtitle: settings.versionText
                    }
                    SettingsRow {
                        objectName: "poweredByRow"
                        iconName: "code"
                        text: "Powered by Claude"
                        subtitle: "Anthropic's AI assistant"
                        // Answers a tap with its press feedback and nothing more.
                    }
                }
            }
        }
    }

    ExportDialog {
        id: exportDialog
        objectName: "exportDialog"
        text: settings.exportPreview
        summary: settings.exportSummary
        fontFamily: settings.monospaceFamily
        onCopyRequested: settings.copyExport()
        onSaveRequested: settings.saveExport()
        onClosed: settings.releaseExport()
    }

    ConfirmDialog {
        id: resetDialog
        objectName: "resetDialog"
        title: "Reset All Data?"
        message: "This will permanently delete all your books, reading progress, and conversations. This cannot be undone."
        cancelText: "Cancel"
        confirmText: "Reset Everything"
        destructive: true
        onAnswered: (yes) => {
            if (yes)
                settings.resetAllData()
        }
    }
}
