#include "dialogfilepicker.h"

#include "shell/privatefiles.h"
#include "theme/themecontroller.h"
#include "util/failure.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The app's warnings share one category name; each file defines it for itself.
Q_LOGGING_CATEGORY(lcApp, "ambleleaf.app")

// Turns the dialog's two outcomes into one signal a coroutine can wait for.
class DialogOutcome : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void accept() { Q_EMIT finished(true); }
    void reject() { Q_EMIT finished(false); }
    void noteEdit() { Q_EMIT edited(); }

Q_SIGNALS:
    void finished(bool accepted);
    // The reader changed the text of the dialog's name field.
    void edited();
};

// The uses a dialog serves, each remembering its own last folder: books
// are opened from one place, the app's export saved to and read from
// another.
const QString booksUse = u"books"_s;
const QString exportUse = u"export"_s;

bool isExport(const QStringList &extensions)
{
    const auto isJson = [](const QString &extension) {
        return extension.compare(u"json"_s, Qt::CaseInsensitive) == 0;
    };
    return !extensions.isEmpty() && std::all_of(extensions.cbegin(), extensions.cend(), isJson);
}

// What an open dialog asks for follows from what it accepts: the app's
// export is the only JSON it reads; everything else it reads is a book.
struct Purpose
{
    QString title;
    QString label;
    QString use;
};

Purpose purposeOf(const QStringList &extensions)
{
    if (isExport(extensions))
        return {u"Import data"_s, DialogFilePicker::exportLabel(), exportUse};
    return {u"Choose a book"_s, u"Books"_s, booksUse};
}

// Every object under `root` (QObject children and visual children both)
// of this class, or of one made from it in QML.
QList<QObject *> objectsOfClass(QObject *root, const char *className)
{
    QList<QObject *> found;
    QList<QObject *> todo{root};
    QSet<QObject *> seen;
    while (!todo.isEmpty()) {
        QObject *object = todo.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->inherits(className))
            found.append(object);
        todo.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                todo.append(child);
        }
    }
    return found;
}

// Every object in `window` of this class. Qt's own dialog lives in the
// window's overlay, a visual child of the content item's topmost parent
// with no QObject parent there, so the walk follows both trees from that
// top.
QList<QObject *> objectsOfClass(QWindow *window, const char *className)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return {};
    QQuickItem *top = quickWindow->contentItem();
    while (top && top->parentItem())
        top = top->parentItem();
    QList<QObject *> found = objectsOfClass(static_cast<QObject *>(quickWindow), className);
    for (QObject *object : objectsOfClass(static_cast<QObject *>(top), className)) {
        if (!found.contains(object))
            found.append(object);
    }
    return found;
}

// Qt's own dialog now open in `window`, if there is one: an earlier one
// may linger there, closed.
QObject *openFallback(QWindow *window)
{
    for (QObject *dialog : objectsOfClass(window, "QQuickFileDialogImpl")) {
        if (dialog->property("visible").toBool())
            return dialog;
    }
    return nullptr;
}

// Kept out of the coroutine: see CONTRIBUTING.md, Coroutines.
[[noreturn]] void failNoLocalFile(const QUrl &answer)
{
    throw Failure(u"The file dialog gave no place on this computer to save to ("_s +
                  answer.toDisplayString() + u")"_s);
}

QObject *childNamed(QObject *root, const QString &name)
{
    for (QObject *object : objectsOfClass(root, "QObject")) {
        if (object->objectName() == name)
            return object;
    }
    return nullptr;
}

QWindow *windowOf(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(o))
            return item->window();
        if (auto *window = qobject_cast<QWindow *>(o))
            return window;
    }
    return nullptr;
}

} // namespace

QStringList DialogFilePicker::nameFilters(const QStringList &extensions, const QString &label)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << u"*."_s + extension.toLower();
    for (const QString &extension : extensions)
        patterns << u"*."_s + extension.toUpper();
    return {label + u" ("_s + patterns.join(u' ') + u')'};
}

DialogFilePicker::DialogFilePicker(QString memoryFile) : m_memoryFile(std::move(memoryFile))
{}

QString DialogFilePicker::startFolder(const QString &remembered)
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Where there is no documents folder, Qt names one all the same.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString DialogFilePicker::typedPath(const QString &typed, const QString &folder)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return {};
    if (name == u"~"_s)
        return QDir::homePath();
    if (name.startsWith(u"~/"_s))
        return QDir::cleanPath(QDir::homePath() + name.mid(1));
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(QDir(folder).filePath(name));
}

QString DialogFilePicker::lastFolder(const QString &use)
{
    if (const auto it = m_lastFolders.constFind(use); it != m_lastFolders.constEnd())
        return *it;
    if (m_memoryFile.isEmpty())
        return {};
    const QString folder =
        QSettings(m_memoryFile, QSettings::IniFormat).value(u"folders/"_s + use).toString();
    m_lastFolders.insert(use, folder);
    return folder;
}

void DialogFilePicker::rememberFolder(const QString &use, const QString &folder)
{
    if (folder.isEmpty() || m_lastFolders.value(use) == folder)
        return;
    m_lastFolders.insert(use, folder);
    if (m_memoryFile.isEmpty())
        return;
    {
        QSettings memory(m_memoryFile, QSettings::IniFormat);
        memory.setValue(u"folders/"_s + use, folder);
        memory.sync();
    }
    // It names the reader's folders: private as every file beside it.
    privatefiles::makePrivate(m_memoryFile);
}

QVariantMap DialogFilePicker::openDialogProperties(const QStringList &extensions, const QString &folder)
{
    const Purpose purpose = purposeOf(extensions);
    QVariantMap properties{
        {u"nameFilters"_s, nameFilters(extensions, purpose.label)},
        {u"title"_s, purpose.title},
    };
    if (!folder.isEmpty())
        properties.insert(u"currentFolder"_s, QUrl::fromLocalFile(folder));
    return properties;
}

QCoro::Task<QList<PickedFile>> DialogFilePicker::pickFile(QStringList extensions, QObject *near)
{
    const QString use = purposeOf(extensions).use;
    QVariantMap properties = openDialogProperties(extensions, startFolder(lastFolder(use)));
    const Answer answer = co_await runDialog(near, std::move(properties));
    if (answer.selected.isEmpty())
        co_return QList<PickedFile>{};
    rememberFolder(use, QFileInfo(answer.selected.toLocalFile()).absolutePath());
    co_return QList<PickedFile>{chosenFile(answer.selected)};
}

QCoro::Task<QString> DialogFilePicker::chooseSaveFile(QString suggestedName, QStringList extensions,
                                                      QObject *near)
{
    const QString folder = startFolder(lastFolder(exportUse));
    QVariantMap properties = saveDialogProperties(folder, suggestedName, extensions);
    const Answer answer = co_await runDialog(near, std::move(properties));
    QString path;
    if (!answer.typed.isEmpty())
        path = typedPath(answer.typed, answer.folder.isEmpty() ? folder : answer.folder);
    else if (answer.selected.isLocalFile())
        path = answer.selected.toLocalFile();
    // A dialog that answers with an address that is no local file has been
    // answered all the same: said, rather than taken for a cancel.
    else if (!answer.selected.isEmpty())
        failNoLocalFile(answer.selected);
    if (path.isEmpty())
        co_return QString();
    const QFileInfo chosen(path);
    // A name typed without an extension gets the export's.
    if (chosen.suffix().isEmpty() && !chosen.isDir() && !extensions.isEmpty())
        path += u'.' + extensions.constFirst();
    rememberFolder(exportUse, QFileInfo(path).absolutePath());
    co_return path;
}

QVariantMap DialogFilePicker::saveDialogProperties(const QString &folder, const QString &suggestedName,
                                                   const QStringList &extensions)
{
    return {
        // The dialog is the file-open one, turned to saving.
        {u"fileMode"_s, 2}, // FileDialog.SaveFile
        {u"acceptLabel"_s, u"Save"_s},
        {u"nameFilters"_s, nameFilters(extensions, exportLabel())},
        {u"defaultSuffix"_s, extensions.value(0)},
        {u"title"_s, u"Save export"_s},
        {u"currentFolder"_s, QUrl::fromLocalFile(folder)},
        {u"selectedFile"_s, QUrl::fromLocalFile(QDir(folder).filePath(suggestedName))},
    };
}

QCoro::Task<DialogFilePicker::Answer> DialogFilePicker::runDialog(QObject *near, QVariantMap properties)
{
    QQmlEngine *engine = qmlEngine(near);
    if (!engine)
        co_return Answer{};
    // Where the platform has no dialog of its own, Qt 6.4 falls back to its
    // Qt Quick dialog, and crashes opening it when that cannot load. Say why
    // on the console first; a native dialog still works without it.
    if (!hasFallbackDialog(*engine))
        qCWarning(lcApp, "The Qt.labs.folderlistmodel QML module is missing (Debian: "
                         "qml6-module-qt-labs-folderlistmodel); "
                         "a file dialog can open only where the platform has its own.");
    QQmlComponent component(engine, QUrl(u"qrc:/Ambleleaf/FileOpenDialog.qml"_s));
    // The asking object owns the dialog while it is open.
    QPointer<QObject> dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        qCWarning(lcApp, "%s", qPrintable(component.errorString()));
        co_return Answer{};
    }
    dialog->setObjectName(u"fileOpenDialog"_s);
    dialog->setParent(near);
    if (QWindow *window = windowOf(near))
        dialog->setProperty("parentWindow", QVariant::fromValue(window));

    DialogOutcome outcome;
    QObject::connect(dialog, SIGNAL(accepted()), &outcome, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), &outcome, SLOT(reject()));
    QMetaObject::invokeMethod(dialog, "open");
    QWindow *window = windowOf(near);
    fitFallbackToTheme(*engine, window);
    // Qt's own dialog, where the platform has none: what the reader types
    // into its name field is kept as it is typed. The dialog itself makes
    // an address that is no file of a whole path, and of a name it keeps
    // only the last part.
    QPointer<QObject> fallback = openFallback(window);
    const bool saving = properties.value(u"fileMode"_s).toInt() == 2;
    QPointer<QObject> nameField = fallback && saving ? childNamed(fallback, u"fileNameTextField"_s) : nullptr;
    auto typed = std::make_shared<QString>();
    if (nameField) {
        QObject *field = nameField;
        QObject::connect(field, SIGNAL(textEdited()), &outcome, SLOT(noteEdit()));
        QObject::connect(&outcome, &DialogOutcome::edited, field,
                         [typed, field] { *typed = field->property("text").toString(); });
    }
    const bool accepted = co_await qCoro(&outcome, &DialogOutcome::finished);
    Answer answer;
    if (accepted && dialog)
        answer.selected = dialog->property("selectedFile").toUrl();
    // What was typed last, unless a file chosen in the list has replaced it
    // in the field since.
    if (accepted && nameField && fallback && !typed->isEmpty() &&
        QFileInfo(nameField->property("text").toString()).fileName() == QFileInfo(*typed).fileName()) {
        answer.typed = *typed;
        answer.folder = fallback->property("currentFolder").toUrl().toLocalFile();
    }
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

PickedFile DialogFilePicker::chosenFile(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return PickedFile{QFileInfo(path).fileName(), std::nullopt, path};
}

void DialogFilePicker::fitFallbackToTheme(QQmlEngine &engine, QWindow *window)
{
    // Only Qt's own dialog is drawn in the app's window, with the window's
    // palette; a platform dialog has none of these. One made for an earlier
    // opening may still be there, so every one is fitted, not the first.
    const QList<QObject *> fallbacks = objectsOfClass(window, "QQuickFileDialogImpl");
    if (fallbacks.isEmpty())
        return;
    auto *theme = engine.singletonInstance<ThemeController *>(qmlTypeId("Ambleleaf", 1, 0, "Theme"));
    if (!theme)
        return;
    const ThemeData &colours = theme->current();
    for (QObject *fallback : fallbacks) {
        // The chosen row is a faint tint of the highlight over the surface,
        // so its name is set in the main text colour, not in the colour
        // meant for a full highlight.
        QQmlProperty::write(fallback, u"palette.highlightedText"_s, colours.text);
        // The path bar is drawn on plain white, whatever the palette says;
        // it takes the text field's fill, and its border and the arrows
        // between folders the muted colour.
        for (QObject *pathBar : objectsOfClass(fallback, "QQuickFolderBreadcrumbBar")) {
            if (auto *background = pathBar->property("background").value<QQuickItem *>())
                background->setProperty("color", colours.inputFill);
            QQmlProperty::write(pathBar, u"palette.button"_s, colours.mutedText);
        }
    }
}

bool DialogFilePicker::hasFallbackDialog(QQmlEngine &engine)
{
    QQmlComponent probe(&engine);
    probe.setData("import Qt.labs.folderlistmodel\nFolderListModel {}", QUrl());
    if (!probe.isReady())
        return false;
    std::unique_ptr<QObject> model(probe.create());
    return model != nullptr;
}

#include "dialogfilepicker.moc"
