#pragma once

#include "shell/filepicker.h"

class QQmlEngine;
class QUrl;

// The system's file-open dialog, through Qt Quick Dialogs: the platform's
// own dialog where there is one, Qt's otherwise.
class DialogFilePicker : public FilePicker
{
public:
    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;

    // "Books (*.html *.htm *.txt *.HTML ...)": both cases, since some
    // platform dialogs compare patterns case by case.
    [[nodiscard]] static QStringList nameFilters(const QStringList &extensions);
    // The chosen file's name and its bytes, which are missing when the file
    // cannot be read.
    [[nodiscard]] static PickedFile readChosenFile(const QUrl &url);
    // Whether Qt's own dialog, used where the platform has none, can load:
    // it needs the Qt.labs.folderlistmodel QML module.
    [[nodiscard]] static bool hasFallbackDialog(QQmlEngine &engine);
};
