import QtQuick
import QtQuick.Dialogs

// The system's file-open dialog for one file; the file picker sets its
// filters and waits for its answer.
FileDialog {
    fileMode: FileDialog.OpenFile
}
