#include "dialogfilepicker.h"

#include "theme/themecontroller.h"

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

Q_SIGNALS:
    void finished(bool accepted);
};

// What an open dialog asks for follows from what it accepts: the app's
// export is the only JSON it reads; everything else it reads is a book.
struct Purpose
{
    QString title;
    QString label;
};

Purpose purposeOf(const QStringList &extensions)
{
    const auto isJson = [](const QString &extension) {
        return extension.compare(u"json"_s, Qt::CaseInsensitive) == 0;
    };
    if (!extensions.isEmpty() && std::all_of(extensions.cbegin(), extensions.cend(), isJson))
        return {u"Import data"_s, DialogFilePicker::exportLabel()};
    return {u"Choose a book"_s, u"Books"_s};
}

// The first object in `window` of this class, or of one made from it in QML.
// Qt's own dialog lives in the window's overlay, a visual child of the
// content item's topmost parent with no QObject parent there, so the walk
// follows both trees from that top.
QObject *objectOfClass(QWindow *window, const char *className)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return nullptr;
    QQuickItem *top = quickWindow->contentItem();
    while (top && top->parentItem())
        top = top->parentItem();
    QList<QObject *> todo{quickWindow, top};
    QSet<QObject *> seen;
    while (!todo.isEmpty()) {
        QObject *object = todo.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->inherits(className))
            return object;
        todo.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                todo.append(child);
        }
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

QVariantMap DialogFilePicker::openDialogProperties(const QStringList &extensions)
{
    const Purpose purpose = purposeOf(extensions);
    return {
        {u"nameFilters"_s, nameFilters(extensions, purpose.label)},
        {u"title"_s, purpose.title},
    };
}

QCoro::Task<QList<PickedFile>> DialogFilePicker::pickFile(QStringList extensions, QObject *near)
{
    QVariantMap properties = openDialogProperties(extensions);
    const QUrl url = co_await runDialog(near, std::move(properties));
    if (url.isEmpty())
        co_return QList<PickedFile>{};
    co_return QList<PickedFile>{chosenFile(url)};
}

QCoro::Task<QString> DialogFilePicker::chooseSaveFile(QString suggestedName, QStringList extensions,
                                                      QObject *near)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVariantMap properties = saveDialogProperties(folder, suggestedName, extensions);
    const QUrl url = co_await runDialog(near, std::move(properties));
    co_return url.isLocalFile() ? url.toLocalFile() : QString();
}

QVariantMap DialogFilePicker::saveDialogProperties(const QString &folder, const QString &suggestedName,
                                                   const QStringList &extensions)
{
    return {
        // The dialog is the file-open one, turned to saving.
        {u"fileMode"_s, 2}, // FileDialog.SaveFile
        {u"nameFilters"_s, nameFilters(extensions, exportLabel())},
        {u"defaultSuffix"_s, extensions.value(0)},
        {u"title"_s, u"Save export"_s},
        {u"currentFolder"_s, QUrl::fromLocalFile(folder)},
        {u"selectedFile"_s, QUrl::fromLocalFile(QDir(folder).filePath(suggestedName))},
    };
}

QCoro::Task<QUrl> DialogFilePicker::runDialog(QObject *near, QVariantMap properties)
{
    QQmlEngine *engine = qmlEngine(near);
    if (!engine)
        co_return QUrl();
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
        co_return QUrl();
    }
    dialog->setObjectName(u"fileOpenDialog"_s);
    dialog->setParent(near);
    if (QWindow *window = windowOf(near))
        dialog->setProperty("parentWindow", QVariant::fromValue(window));

    DialogOutcome outcome;
    QObject::connect(dialog, SIGNAL(accepted()), &outcome, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), &outcome, SLOT(reject()));
    QMetaObject::invokeMethod(dialog, "open");
    fitFallbackToTheme(*engine, windowOf(near));
    const bool accepted = co_await qCoro(&outcome, &DialogOutcome::finished);
    const QUrl url = accepted && dialog ? dialog->property("selectedFile").toUrl() : QUrl();
    if (dialog)
        dialog->deleteLater();
    co_return url;
}

PickedFile DialogFilePicker::chosenFile(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return PickedFile{QFileInfo(path).fileName(), std::nullopt, path};
}

void DialogFilePicker::fitFallbackToTheme(QQmlEngine &engine, QWindow *window)
{
    // Only Qt's own dialog is drawn in the app's window, with the window's
    // palette; a platform dialog has none of these.
    QObject *fallback = objectOfClass(window, "QQuickFileDialogImpl");
    if (!fallback)
        return;
    auto *theme = engine.singletonInstance<ThemeController *>(qmlTypeId("Ambleleaf", 1, 0, "Theme"));
    if (!theme)
        return;
    const ThemeData &colours = theme->current();
    // The chosen row is a faint tint of the highlight over the surface, so
    // its name is set in the main text colour, not in the colour meant for
    // a full highlight.
    QQmlProperty::write(fallback, u"palette.highlightedText"_s, colours.text);
    // The path bar is drawn on plain white, whatever the palette says; it
    // takes the text field's fill, and its border and the arrows between
    // folders the muted colour.
    if (QObject *pathBar = objectOfClass(window, "QQuickFolderBreadcrumbBar")) {
        if (auto *background = pathBar->property("background").value<QQuickItem *>())
            background->setProperty("color", colours.inputFill);
        QQmlProperty::write(pathBar, u"palette.button"_s, colours.mutedText);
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
