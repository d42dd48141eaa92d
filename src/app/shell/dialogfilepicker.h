#pragma once

#include "shell/filepicker.h"

#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QWindow;

// The system's file dialogs, through Qt Quick Dialogs: the platform's own
// dialog where there is one, Qt's otherwise.
class DialogFilePicker : public FilePicker
{
public:
    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;
    // Opens in the documents folder with the suggested name filled in.
    QCoro::Task<QString> chooseSaveFile(QString suggestedName, QStringList extensions,
                                        QObject *near) override;

    // "Books (*.html *.htm *.txt *.HTML ...)": both cases, since some
    // platform dialogs compare patterns case by case.
    [[nodiscard]] static QStringList nameFilters(const QStringList &extensions,
                                                 const QString &label = QStringLiteral("Books"));
    // What the open dialog is made with: its title and filter, for a book
    // or for the app's export, told apart by the extensions asked for.
    [[nodiscard]] static QVariantMap openDialogProperties(const QStringList &extensions);
    // How the app's export is named in a file dialog's filter.
    [[nodiscard]] static QString exportLabel() { return QStringLiteral("Ambleleaf export"); }
    // What the save dialog is made with: saving, the filter, the folder and
    // the suggested file in it.
    [[nodiscard]] static QVariantMap saveDialogProperties(const QString &folder, const QString &suggestedName,
                                                          const QStringList &extensions);
    // The chosen file's name and path. It is not read here: whoever takes
    // it reads it within the bounds of what it should be.
    [[nodiscard]] static PickedFile chosenFile(const QUrl &url);
    // Whether Qt's own dialog, used where the platform has none, can load:
    // it needs the Qt.labs.folderlistmodel QML module.
    [[nodiscard]] static bool hasFallbackDialog(QQmlEngine &engine);

    // Qt's own dialog, drawn in `window` where the platform has none, in the
    // colours of the theme in force: its path bar and chosen row otherwise
    // put light text on light ground.
    static void fitFallbackToTheme(QQmlEngine &engine, QWindow *window);

private:
    // Shows the dialog made with `properties` and waits for its answer: the
    // selected file, or an empty address when it was cancelled.
    static QCoro::Task<QUrl> runDialog(QObject *near, QVariantMap properties);
};
