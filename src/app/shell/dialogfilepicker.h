#pragma once

#include "shell/filepicker.h"

#include <QHash>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QWindow;

// The system's file dialogs, through Qt Quick Dialogs: the platform's own
// dialog where there is one, Qt's otherwise.
class DialogFilePicker : public FilePicker
{
public:
    // `memoryFile` keeps the last folder of each use between runs (a small
    // settings file); empty, they are kept for this run only.
    explicit DialogFilePicker(QString memoryFile = {});

    // Opens in the folder the last file of this kind was chosen in.
    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;
    // A dialog turned to saving, its button saying Save, in the folder an
    // export was last saved in or read from, with the suggested name
    // filled in. A name typed into it counts from the folder it shows; a
    // whole path ("/...", "~/...") stands as it is.
    QCoro::Task<QString> chooseSaveFile(QString suggestedName, QStringList extensions,
                                        QObject *near) override;

    // The folder a dialog opens in: `remembered` while it is there, else
    // the documents folder when there is one, else the home folder.
    [[nodiscard]] static QString startFolder(const QString &remembered);
    // The path a name typed into a save dialog stands for, the dialog
    // showing `folder`; empty when nothing was typed.
    [[nodiscard]] static QString typedPath(const QString &typed, const QString &folder);

    // "Books (*.html *.htm *.txt *.HTML ...)": both cases, since some
    // platform dialogs compare patterns case by case.
    [[nodiscard]] static QStringList nameFilters(const QStringList &extensions,
                                                 const QString &label = QStringLiteral("Books"));
    // What the open dialog is made with: its title and filter, for a book
    // or for the app's export, told apart by the extensions asked for, and
    // the folder it opens in.
    [[nodiscard]] static QVariantMap openDialogProperties(const QStringList &extensions,
                                                          const QString &folder = {});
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
    // put light text on light ground. Every such dialog in the window is
    // fitted, the one just opened among them.
    static void fitFallbackToTheme(QQmlEngine &engine, QWindow *window);

private:
    // What a dialog answered: the selected file, empty when it was
    // cancelled; and, from Qt's own dialog, the name typed into it and the
    // folder it showed then.
    struct Answer
    {
        QUrl selected;
        QString typed;
        QString folder;
    };
    // Shows the dialog made with `properties` and waits for its answer.
    static QCoro::Task<Answer> runDialog(QObject *near, QVariantMap properties);

    [[nodiscard]] QString lastFolder(const QString &use);
    void rememberFolder(const QString &use, const QString &folder);

    QString m_memoryFile;
    QHash<QString, QString> m_lastFolders;
};
