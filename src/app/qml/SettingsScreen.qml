import QtQuick
import Ambleleaf

// The settings; their sections join this screen as they are built.
ScreenPage {
    objectName: "settingsScreen"
    screenTitle: "Settings"
}
