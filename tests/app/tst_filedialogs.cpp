#include "appundertest.h"
#include "objecttree.h"

#include "shell/dialogfilepicker.h"
#include "shell/uisetup.h"
#include "state/settingsnotifier.h"
#include "util/syncwait.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The app with the system's file dialogs, as the reader gets it: where
// the platform has no dialog of its own (offscreen), Qt's.
class AppWithDialogs
{
public:
    AppWithDialogs()
    {
        m_app.addBook(u"Emma"_s);
        setUpEngine(m_engine, m_app.state(), UiOptions{nullptr, m_covers.path()});
        m_engine.load(appRootUrl());
        if (!m_engine.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
    }

    [[nodiscard]] bool shown()
    {
        if (!m_window)
            return false;
        m_window->resize(1280, 800);
        return QTest::qWaitForWindowExposed(m_window);
    }
    [[nodiscard]] AppState &state() { return m_app.state(); }
    [[nodiscard]] QQmlEngine &engine() { return m_engine; }

    [[nodiscard]] QObject *object(const QString &name) const
    {
        for (QObject *object : allObjectsUnder(m_window)) {
            auto *item = qobject_cast<QQuickItem *>(object);
            if (object->objectName() == name && (!item || item->isVisible()))
                return object;
        }
        return nullptr;
    }
    [[nodiscard]] QList<QObject *> objectsOfClass(const char *className) const
    {
        QList<QObject *> found;
        for (QObject *object : allObjectsUnder(m_window)) {
            if (object->inherits(className))
                found.append(object);
        }
        return found;
    }

    // Clicks the shown item of this name, once it is there and no screen
    // moves.
    [[nodiscard]] bool click(const QString &name)
    {
        // Still, and whole in the window: a sheet rises before it takes
        // clicks.
        QQuickItem *item = nullptr;
        QObject *stack = object(u"screens"_s);
        QPointF centre(-1, -1);
        const QRectF inside(0, 0, m_window->width(), m_window->height());
        if (!QTest::qWaitFor([&] {
                item = qobject_cast<QQuickItem *>(object(name));
                if (!item || stack->property("busy").toBool())
                    return false;
                const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                const bool still = now == centre;
                centre = now;
                return still && inside.contains(now);
            }))
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }

    // The file dialog, once one is open.
    [[nodiscard]] QObject *fileDialog() const
    {
        QObject *dialog = nullptr;
        const bool open = QTest::qWaitFor([&] {
            dialog = object(u"fileOpenDialog"_s);
            return dialog && dialog->property("visible").toBool();
        });
        return open ? dialog : nullptr;
    }

private:
    QTemporaryDir m_covers;
    AppUnderTest m_app;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
};

// The ways into a file dialog.
using Opening = std::function<bool(AppWithDialogs &)>;

bool chooseABook(AppWithDialogs &app)
{
    return app.click(u"addBookButton"_s) && app.click(u"uploadFileEntry"_s) &&
           app.click(u"chooseFileButton"_s);
}

bool importData(AppWithDialogs &app)
{
    return app.click(u"settingsButton"_s) && app.click(u"importRow"_s);
}

bool saveTheExport(AppWithDialogs &app)
{
    return app.click(u"settingsButton"_s) && app.click(u"exportRow"_s) && app.click(u"saveButton"_s);
}

qreal luminance(const QColor &color)
{
    auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString readability(const QString &what, const QColor &text, const QColor &ground)
{
    const qreal ratio = contrastRatio(text, ground);
    if (ratio >= 4.5)
        return {};
    return u"%1: %2 on %3 reads at %4:1"_s.arg(what, text.name(), ground.name(),
                                               QString::number(ratio, 'f', 2));
}

} // namespace

Q_DECLARE_METATYPE(Opening)

class TestFileDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void eachUseHasItsTitleAndFilter_data()
    {
        QTest::addColumn<Opening>("open");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("fileMode");
        QTest::newRow("a book to upload") << Opening(chooseABook) << u"Choose a book"_s
                                          << u"Books (*.html *.htm *.txt *.HTML *.HTM *.TXT)"_s << 0;
        QTest::newRow("data to import")
            << Opening(importData) << u"Import data"_s << u"Ambleleaf export (*.json *.JSON)"_s << 0;
        QTest::newRow("where to save the export")
            << Opening(saveTheExport) << u"Save export"_s << u"Ambleleaf export (*.json *.JSON)"_s << 2;
    }

    void eachUseHasItsTitleAndFilter()
    {
        QFETCH(Opening, open);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QFETCH(int, fileMode);
        AppWithDialogs app;
        QVERIFY(app.shown());
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP(
                "Off screen only Qt's own dialog opens, and it needs the Qt.labs.folderlistmodel QML module");
        QVERIFY(open(app));
        QObject *dialog = app.fileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), title);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{filter});
        QCOMPARE(dialog->property("fileMode").toInt(), fileMode);
        // Nothing keeps the platform from showing its own dialog.
        QCOMPARE(dialog->property("options").toInt() & 0x8, 0); // FileDialog.DontUseNativeDialog
        QMetaObject::invokeMethod(dialog, "reject");
    }

    // Qt's own dialog, where the platform has none, in the app's colours:
    // the path of the folder and the chosen file read on their ground.
    void fallbackDialogReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void fallbackDialogReads()
    {
        QFETCH(bool, dark);
        // A folder with a file in it for the dialog to list.
        QTemporaryDir folder;
        QFile book(folder.filePath(u"emma.txt"_s));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("Emma Woodhouse, handsome, clever, and rich.");
        book.close();
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        auto restore = qScopeGuard([&] { QDir::setCurrent(before); });

        AppWithDialogs app;
        syncWait(app.state().settings().setDarkMode(dark));
        QVERIFY(app.shown());
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's own file dialog needs the Qt.labs.folderlistmodel QML module");
        QTest::qWait(300); // the theme change runs its course
        QVERIFY(chooseABook(app));
        QObject *dialog = app.fileDialog();
        QVERIFY(dialog);

        const QList<QObject *> pathBars = app.objectsOfClass("QQuickFolderBreadcrumbBar");
        QCOMPARE(pathBars.size(), 1);
        const QColor pathGround = pathBars.constFirst()
                                      ->property("background")
                                      .value<QQuickItem *>()
                                      ->property("color")
                                      .value<QColor>();
        int crumbs = 0;
        for (QObject *button : app.objectsOfClass("QQuickButton")) {
            if (!allObjectsUnder(pathBars.constFirst()).contains(button))
                continue;
            auto *label = button->property("contentItem").value<QQuickItem *>();
            const QString problem = readability(u"folder "_s + button->property("text").toString(),
                                                label->property("color").value<QColor>(), pathGround);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            ++crumbs;
        }
        QVERIFY(crumbs > 0);

        QObject *row = nullptr;
        QTRY_VERIFY((row = app.object(u"fileDialogDelegate0"_s)));
        QObject *list = app.object(u"fileDialogListView"_s);
        list->setProperty("currentIndex", 0);
        QTRY_VERIFY(row->property("highlighted").toBool());
        const QColor rowGround =
            row->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        const QString problem = readability(
            u"chosen file"_s, QQmlProperty::read(row, u"icon.color"_s).value<QColor>(), rowGround);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QMetaObject::invokeMethod(dialog, "reject");
    }
};

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
