import QtQuick
import Ambleleaf

Rectangle {
    implicitHeight: Theme.dividerThickness
    color: Theme.divider
}
