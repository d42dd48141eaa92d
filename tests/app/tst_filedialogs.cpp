/*
 * Drives the loaded app through real clicks into its three file dialogs and checks what each one
 * shows and does. AppWithDialogs owns the book state, a covers folder and the QML engine, and
 * finds objects by walking the window's object tree. ScopedHome points HOME and XDG_CONFIG_HOME at
 * a temporary folder so that start folders are predictable. Each test waits for the window to be
 * exposed, then skips when Qt's own dialog cannot load, because off screen there is no platform
 * dialog. The free helpers read the shown dialog's path bar, listed folder and colours, and the
 * contrast helpers turn two colours into a message, or into nothing when they read well enough.
 */
#include "appundertest.h"
#include "objecttree.h"

#include "shell/dialogfilepicker.h"
#include "shell/uisetup.h"
#include "state/settingsnotifier.h"
#include "util/syncwait.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <cmath>
#include <functional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The app with the system's file dialogs, as the reader gets it: where
// the platform has no dialog of its own (offscreen), Qt's.
class AppWithDialogs
{
public:
    // Loads the app with one book in it, so the export document has something to check. m_window
    // stays null when loading produced no root object, and shown() then reports false.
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
        // Sets a fixed 1280 by 800 size before waiting for exposure, so the later centre-in-window
        // checks run against a known area.
        m_window->resize(1280, 800);
        return QTest::qWaitForWindowExposed(m_window);
    }
    [[nodiscard]] AppState &state() { return m_app.state(); }
    [[nodiscard]] QQmlEngine &engine() { return m_engine; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    [[nodiscard]] const QString &dataFolder() const { return m_app.dataFolder(); }

    [[nodiscard]] QObject *object(const QString &name) const
    {
        for (QObject *object : allObjectsUnder(m_window)) {
            auto *item = qobject_cast<QQuickItem *>(object);
            // An object that is not an item matches on its name alone. An item must also be
            // visible, so a hidden item with the same name is passed over in favour of the shown
            // one.
            if (object->objectName() == name && (!item || item->isVisible()))
                return object;
        }
        return nullptr;
    }
    [[nodiscard]] QList<QObject *> objectsOfClass(const char *className) const
    {
        QList<QObject *> found;
        for (QObject *object : allObjectsUnder(m_window)) {
            // inherits matches subclasses too, by meta-object class name.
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
        // Each poll counts the item as still only when its centre equals the one from the previous
        // poll. centre starts at (-1,-1), outside the window, so at least two polls are needed.
        // For example, a first poll at (640,400) differs from (-1,-1); a second poll at (640,400)
        // matches, lies inside the window, and ends the wait. While the screens stack is busy, the
        // poll returns before recording any centre.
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
        // Clicks at the last centre measured, which the wait showed to be stable.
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
        // Gives null when no visible dialog of that name appears before qWaitFor gives up.
        return open ? dialog : nullptr;
    }

    // Qt's own dialog as drawn in the window, once it is open: an earlier
    // one may linger, closed.
    [[nodiscard]] QObject *shownFallback() const
    {
        QObject *shown = nullptr;
        (void)QTest::qWaitFor([&] {
            // Scans every dialog implementation and keeps the last opened one in tree order, so a
            // closed earlier one is never returned.
            for (QObject *dialog : objectsOfClass("QQuickFileDialogImpl")) {
                if (dialog->property("opened").toBool())
                    shown = dialog;
            }
            return shown != nullptr;
        });
        // The wait's own result is dropped, because a null return already says that no dialog
        // opened.
        return shown;
    }

    // A visible item of this class under `root` whose text is `text`.
    [[nodiscard]] static QQuickItem *shownWithText(QObject *root, const char *className, const QString &text)
    {
        for (QObject *object : allObjectsUnder(root)) {
            auto *item = qobject_cast<QQuickItem *>(object);
            // The class is matched with inherits, so subclasses of the named class count as well.
            if (item && object->inherits(className) && item->isVisible() &&
                object->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    void clickItem(QQuickItem *item)
    {
        // Clicks the item's centre in scene coordinates, without waiting for it to settle as
        // click() does.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Replaces what the focused field holds with `text`, typed.
    void typeOver(QQuickItem *field, const QString &text)
    {
        clickItem(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Select-all followed by Backspace empties the field, so the prefilled name is replaced
        // rather than added to.
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    // The text of the notice, empty when none shows.
    [[nodiscard]] QString notice() const
    {
        for (QObject *object : allObjectsUnder(m_window)) {
            // Only a notice whose shown property is true counts, so text left on a hidden notice
            // reads as empty.
            if (object->objectName() == u"notice"_s && object->property("shown").toBool())
                return object->property("text").toString();
        }
        return {};
    }

private:
    // Members are destroyed in reverse order, so the engine goes before the app state and covers
    // folder that the constructor handed to setUpEngine.
    QTemporaryDir m_covers;
    AppUnderTest m_app;
    QQmlApplicationEngine m_engine;
    // Stays null until the engine loads a root window. The object searches walk the tree under it.
    QQuickWindow *m_window = nullptr;
};

// A home folder of the test's own, with or without a Documents folder in
// it, for as long as it lives.
class ScopedHome
{
public:
    // Saves both variables before changing them, and also whether XDG_CONFIG_HOME was set at all,
    // so the destructor can unset it rather than leave it empty.
    explicit ScopedHome(bool documents)
        : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")),
          m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        // No user-dirs.dirs there: the documents folder is ~/Documents.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(u".config"_s)));
        // Whether Documents exists decides where the save dialog first opens in
        // savingTheExportThroughTheDialog.
        if (documents)
            QDir(m_dir.path()).mkdir(u"Documents"_s);
    }
    ~ScopedHome()
    {
        // Runs before m_dir is destroyed, so the environment points back home before the temporary
        // folder is removed.
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Not copyable, since a copy would restore the saved environment a second time.
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};

// The permission bits of a file, e.g. 0600.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Keeps the permission bits together with setuid, setgid and sticky. A failed stat gives -1,
    // which never equals a mode.
    return int(info.st_mode & 07777);
}

// The names on the folder buttons of the dialog's path bar.
QStringList crumbsOf(QObject *dialog)
{
    QStringList crumbs;
    // Collects crumbs from every path bar under the dialog, in tree order. Hidden buttons are left
    // out, so only the crumbs a reader sees count.
    for (QObject *bar : allObjectsUnder(dialog)) {
        if (!bar->inherits("QQuickFolderBreadcrumbBar"))
            continue;
        for (QObject *button : allObjectsUnder(bar)) {
            auto *item = qobject_cast<QQuickItem *>(button);
            if (button->inherits("QQuickButton") && item && item->isVisible())
                crumbs.append(button->property("text").toString());
        }
    }
    return crumbs;
}

// The folder the dialog's list shows.
QString listedFolder(QObject *dialog)
{
    for (QObject *object : allObjectsUnder(dialog)) {
        if (object->objectName() != u"fileDialogListView"_s)
            continue;
        // The first list view that has a model decides. Its folder URL becomes a local path, and
        // when there is no such view the result is an empty string.
        if (QObject *model = object->property("model").value<QObject *>())
            return model->property("folder").toUrl().toLocalFile();
    }
    return {};
}

QQuickItem *namedUnder(QObject *root, const QString &name)
{
    for (QObject *object : allObjectsUnder(root)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        // Hidden items are skipped even when their name matches.
        if (item && item->isVisible() && object->objectName() == name)
            return item;
    }
    return nullptr;
}

// The ways into a file dialog.
using Opening = std::function<bool(AppWithDialogs &)>;

bool chooseABook(AppWithDialogs &app)
{
    // The && chain stops at the first click that times out, so the opening reports false and the
    // caller's QVERIFY fails there.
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
        // Turns an sRGB channel in the range 0 to 1 into linear light. For example, 0.04 is below
        // 0.04045 and becomes 0.04/12.92, about 0.0031.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // Weights the linear channels into a relative luminance: 0 for black and 1 for white.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // Adding 0.05 to both keeps the ratio finite for black. White on black gives 1.05/0.05 = 21,
    // and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString readability(const QString &what, const QColor &text, const QColor &ground)
{
    const qreal ratio = contrastRatio(text, ground);
    // 4.5 is the lowest ratio accepted. For example, #777777 on #ffffff has a luminance of about
    // 0.185, so the ratio is 1.05/0.235, about 4.48, and the message ends "reads at 4.48:1".
    if (ratio >= 4.5)
        return {};
    return u"%1: %2 on %3 reads at %4:1"_s.arg(what, text.name(), ground.name(),
                                               QString::number(ratio, 'f', 2));
}

} // namespace

// Registers Opening with the meta-type system, which QTest::addColumn and QFETCH need in order to
// carry it in a data row.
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
        // Each filter lists the extensions in lower case, then in upper case. Mode 2 is the save
        // mode, as the check in savingTheExportThroughTheDialog states.
        QTest::newRow("a book to upload")
            << Opening(chooseABook) << u"Choose a book"_s
            << u"Books (*.epub *.html *.htm *.txt *.EPUB *.HTML *.HTM *.TXT)"_s << 0;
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
        // A home with a file in it for the dialog to list.
        ScopedHome home(false);
        QFile book(QDir(home.path()).filePath(u"emma.txt"_s));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("Emma Woodhouse, handsome, clever, and rich.");
        book.close();

        AppWithDialogs app;
        // Dark mode is set before the window is shown, and syncWait blocks until the change of
        // setting has finished.
        syncWait(app.state().settings().setDarkMode(dark));
        QVERIFY(app.shown());
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's own file dialog needs the Qt.labs.folderlistmodel QML module");
        QTest::qWait(300); // the theme change runs its course
        // The second opening too: the first dialog's remains are no excuse.
        for (int opening = 1; opening <= 2; ++opening) {
            // The second round clicks only chooseFileButton, so it expects the add-book sheet to
            // still be open after the first dialog was rejected.
            QVERIFY(opening == 1 ? chooseABook(app) : app.click(u"chooseFileButton"_s));
            QObject *dialog = app.fileDialog();
            QVERIFY(dialog);
            QObject *shown = app.shownFallback();
            QVERIFY(shown);

            QList<QObject *> pathBars;
            for (QObject *object : allObjectsUnder(shown)) {
                if (object->inherits("QQuickFolderBreadcrumbBar"))
                    pathBars.append(object);
            }
            // There must be exactly one path bar in the opened dialog, so the colours read belong
            // to it.
            QCOMPARE(pathBars.size(), 1);
            // The ground is the colour of the bar's background item. Each crumb's label colour is
            // read from the button's contentItem.
            const QColor pathGround = pathBars.constFirst()
                                          ->property("background")
                                          .value<QQuickItem *>()
                                          ->property("color")
                                          .value<QColor>();
            int crumbs = 0;
            for (QObject *button : allObjectsUnder(pathBars.constFirst())) {
                if (!button->inherits("QQuickButton"))
                    continue;
                auto *label = button->property("contentItem").value<QQuickItem *>();
                const QString problem = readability(
                    u"opening %1, folder %2"_s.arg(opening).arg(button->property("text").toString()),
                    label->property("color").value<QColor>(), pathGround);
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
                ++crumbs;
            }
            // Makes sure the test cannot pass with no crumb checked at all.
            QVERIFY(crumbs > 0);

            QQuickItem *row = nullptr;
            // Waits for the first row to be created, because the listing fills in after the dialog
            // opens.
            QTRY_VERIFY((row = namedUnder(shown, u"fileDialogDelegate0"_s)));
            QQuickItem *list = namedUnder(shown, u"fileDialogListView"_s);
            QVERIFY(list);
            // Setting currentIndex makes row 0 the chosen file. The wait then sees it highlighted
            // before its colours are read.
            list->setProperty("currentIndex", 0);
            QTRY_VERIFY(row->property("highlighted").toBool());
            const QColor rowGround =
                row->property("background").value<QQuickItem *>()->property("color").value<QColor>();
            // Checks the row's icon colour against its highlighted background.
            const QString problem =
                readability(u"opening %1, chosen file"_s.arg(opening),
                            QQmlProperty::read(row, u"icon.color"_s).value<QColor>(), rowGround);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QMetaObject::invokeMethod(dialog, "reject");
            // Waits until this dialog has closed, so the second round's shownFallback finds the
            // newly opened dialog and not this one.
            QTRY_VERIFY(!shown->property("opened").toBool());
        }
    }

    // "Save to file..." through the dialog a reader gets: a save dialog
    // that says Save, starting in a folder that is there, whose path bar
    // names the folder it lists. A whole path typed into it, then a bare
    // name, write the document the Copy button gives, byte for byte,
    // readable by the owner alone, and the notice says where.
    void savingTheExportThroughTheDialog_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("no Documents folder") << false;
        QTest::newRow("a Documents folder") << true;
    }
    void savingTheExportThroughTheDialog()
    {
        QFETCH(bool, documents);
        ScopedHome home(documents);
        // With a Documents folder the dialog starts in it; otherwise it starts in home itself.
        const QString start = documents ? QDir(home.path()).filePath(u"Documents"_s) : home.path();
        const QTemporaryDir elsewhere;
        AppWithDialogs app;
        QVERIFY(app.shown());
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's own file dialog needs the Qt.labs.folderlistmodel QML module");
        QVERIFY(app.click(u"settingsButton"_s));

        // The second time the dialog starts where the first saved.
        const QStringList typed{elsewhere.filePath(u"first backup.json"_s), u"second"_s};
        // Round one types a whole path into a folder outside home. Round two types a bare name,
        // which is written with .json added, in the folder the first round saved to.
        const QStringList written{elsewhere.filePath(u"first backup.json"_s),
                                  elsewhere.filePath(u"second.json"_s)};
        const QStringList starts{start, elsewhere.path()};
        for (int round = 0; round < 2; ++round) {
            QVERIFY(app.click(u"exportRow"_s));
            // Clearing first lets the wait below tell the newly copied text apart from anything
            // already on the clipboard.
            QGuiApplication::clipboard()->clear();
            QVERIFY(app.click(u"copyButton"_s));
            QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());
            const QByteArray copied = QGuiApplication::clipboard()->text().toUtf8();
            // The book added by AppWithDialogs must appear in the copied document.
            QVERIFY(copied.contains("\"Emma\""));

            QVERIFY(app.click(u"saveButton"_s));
            QObject *dialog = app.fileDialog();
            QVERIFY(dialog);
            QObject *shown = app.shownFallback();
            QVERIFY(shown);
            QCOMPARE(dialog->property("fileMode").toInt(), 2); // FileDialog.SaveFile
            // A save dialog labels its accept button Save; a visible Open button would mean an
            // open dialog.
            QQuickItem *save = AppWithDialogs::shownWithText(shown, "QQuickAbstractButton", u"Save"_s);
            QVERIFY2(save, "no Save button");
            QVERIFY(!AppWithDialogs::shownWithText(shown, "QQuickAbstractButton", u"Open"_s));

            const QString folder = starts[round];
            // currentFolder is checked at once, but the list's model may lag behind, hence the
            // retrying compare for listedFolder.
            QCOMPARE(shown->property("currentFolder").toUrl().toLocalFile(), folder);
            QTRY_COMPARE(listedFolder(shown), folder);
            const QStringList crumbs = crumbsOf(shown);
            // The last name in the start folder's path must be among the crumbs, so the path bar
            // names the folder it lists.
            QVERIFY2(crumbs.contains(QFileInfo(folder).fileName()), qPrintable(crumbs.join(u" > "_s)));
            // Documents must appear nowhere in the path when the dialog did not start in it, as in
            // round two or when there is no Documents folder.
            if (!documents || round > 0)
                QVERIFY2(!crumbs.contains(u"Documents"_s), qPrintable(crumbs.join(u" > "_s)));

            QQuickItem *nameField = namedUnder(shown, u"fileNameTextField"_s);
            QVERIFY(nameField);
            // The field starts with a suggested name that begins with the export prefix, which
            // typeOver then replaces.
            QVERIFY2(nameField->property("text").toString().startsWith(u"ambleleaf-export-"_s),
                     qPrintable(nameField->property("text").toString()));
            app.typeOver(nameField, typed[round]);
            // Confirms that the typing replaced the whole suggestion before Save is clicked.
            QCOMPARE(nameField->property("text").toString(), typed[round]);
            app.clickItem(save);

            QTRY_COMPARE(app.notice(), u"Saved to "_s + written[round]);
            QFile file(written[round]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file must equal the clipboard's UTF-8 bytes, which are the document the Copy
            // button gives.
            QVERIFY(file.readAll() == copied);
            QCOMPARE(modeOf(written[round]), 0600);
            // Nothing else, no leftover temporary file, beside it.
            QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).size(), round + 1);

            // Closing the export dialog and waiting for it to hide lets the next round open it
            // afresh from the settings screen, which stays open.
            QVERIFY(app.click(u"closeButton"_s));
            QTRY_VERIFY(!app.object(u"exportDialog"_s)->property("visible").toBool());
        }
        // What the dialogs remember names the reader's folders: private.
        QCOMPARE(modeOf(QDir(app.dataFolder()).filePath(u"dialogs.ini"_s)), 0600);
    }

    // The dialog for a book opens where the last book was chosen, with
    // real clicks on its rows: into a folder, on a file, on Open.
    void bookDialogRemembersItsFolder()
    {
        // There is no Documents folder, so the dialog first opens in home.
        ScopedHome home(false);
        const QString shelf = QDir(home.path()).filePath(u"shelf"_s);
        QVERIFY(QDir().mkpath(shelf));
        QFile book(QDir(shelf).filePath(u"persuasion.txt"_s));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("Persuasion\n\nSir Walter Elliot, of Kellynch Hall, in Somersetshire, was a man who, "
                   "for his own amusement, never took up any book but the Baronetage.\n");
        book.close();

        AppWithDialogs app;
        QVERIFY(app.shown());
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's own file dialog needs the Qt.labs.folderlistmodel QML module");
        QVERIFY(chooseABook(app));
        QObject *shown = app.shownFallback();
        QVERIFY(shown);
        // The first opening starts in home, since no folder has been remembered yet.
        QCOMPARE(shown->property("currentFolder").toUrl().toLocalFile(), home.path());
        // Into the shelf, as a reader does: a double click on its row.
        QQuickItem *row = nullptr;
        // The wait retries until row 0 exists and is the shelf folder, because the listing fills
        // in after the dialog opens.
        QTRY_VERIFY((row = namedUnder(shown, u"fileDialogDelegate0"_s)) &&
                    row->property("fileName").toString() == u"shelf"_s);
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseDClick(app.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // Waits for the double click to move the dialog into the shelf before its rows are looked
        // at.
        QTRY_COMPARE(shown->property("currentFolder").toUrl().toLocalFile(), shelf);
        QTRY_VERIFY((row = namedUnder(shown, u"fileDialogDelegate0"_s)) &&
                    row->property("fileName").toString() == u"persuasion.txt"_s);
        app.clickItem(row);
        QQuickItem *open = nullptr;
        // Waits until Open is shown and enabled after the file row has been clicked.
        QTRY_VERIFY((open = AppWithDialogs::shownWithText(shown, "QQuickAbstractButton", u"Open"_s)) &&
                    open->isEnabled());
        app.clickItem(open);
        // The notice shows that the file was accepted before the dialog is opened again.
        QTRY_COMPARE(app.notice(), u"\"Persuasion\" added to your library"_s);

        QVERIFY(chooseABook(app));
        shown = app.shownFallback();
        QVERIFY(shown);
        // The second opening starts in the shelf, the folder the chosen book came from.
        QCOMPARE(shown->property("currentFolder").toUrl().toLocalFile(), shelf);
        QMetaObject::invokeMethod(app.fileDialog(), "reject");
    }
};

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
