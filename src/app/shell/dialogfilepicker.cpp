#include "dialogfilepicker.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include <memory>


using namespace Qt::StringLiterals;

namespace {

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

QCoro::Task<QList<PickedFile>> DialogFilePicker::pickFile(QStringList extensions, QObject *near)
{
    QVariantMap properties{
        {u"nameFilters"_s, nameFilters(extensions)},
        {u"title"_s, u"Choose a book"_s},
    };
    const QUrl url = co_await runDialog(near, std::move(properties));
    if (url.isEmpty())
        co_return QList<PickedFile>{};
    co_return QList<PickedFile>{readChosenFile(url)};
}

QCoro::Task<QString> DialogFilePicker::chooseSaveFile(QString suggestedName, QStringList extensions, QObject *near)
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
        {u"nameFilters"_s, nameFilters(extensions, u"JSON"_s)},
        {u"defaultSuffix"_s, extensions.value(0)},
        {u"title"_s, u"Save exported data"_s},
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
        qWarning("The Qt.labs.folderlistmodel QML module is missing (Debian: qml6-module-qt-labs-folderlistmodel); "
                 "a file dialog can open only where the platform has its own.");
    QQmlComponent component(engine, QUrl(u"qrc:/Ambleleaf/qml/FileOpenDialog.qml"_s));
    // The asking object owns the dialog while it is open.
    QPointer<QObject> dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        qWarning("%s", qPrintable(component.errorString()));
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
    const bool accepted = co_await qCoro(&outcome, &DialogOutcome::finished);
    const QUrl url = accepted && dialog ? dialog->property("selectedFile").toUrl() : QUrl();
    if (dialog)
        dialog->deleteLater();
    co_return url;
}

PickedFile DialogFilePicker::readChosenFile(const QUrl &url)
{
    const QString path = url.toLocalFile();
    PickedFile picked{QFileInfo(path).fileName(), std::nullopt};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            picked.bytes = std::move(bytes);
    }
    return picked;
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
