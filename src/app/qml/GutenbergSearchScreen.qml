import QtQuick
import Ambleleaf

// The Project Gutenberg catalogue; its search and list join this screen as
// they are built.
ScreenPage {
    objectName: "gutenbergSearchScreen"
    screenTitle: "Project Gutenberg"
}
