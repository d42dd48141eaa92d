#include "appundertest.h"
#include "fixtures.h"

#include "shell/dialogfilepicker.h"
#include "shell/uisetup.h"
#include "util/syncwait.h"

#include <QDir>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// The system's file-open dialog as the app uses it, answered from the test.
class TestDialogFilePicker : public QObject
{
    Q_OBJECT

    struct Picking
    {
        QCoro::Task<QList<PickedFile>> task;
        QObject *dialog = nullptr;
    };

    static Picking startPicking(AppUnderTest &app, DialogFilePicker &picker)
    {
        QQuickItem *near = app.item(u"libraryScreen"_s);
        Picking picking{picker.pickFile({u"html"_s, u"htm"_s, u"txt"_s}, near), nullptr};
        picking.dialog = near->findChild<QObject *>(u"fileOpenDialog"_s);
        return picking;
    }

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void filtersTakeBothCases()
    {
        QCOMPARE(DialogFilePicker::nameFilters({u"html"_s, u"txt"_s}),
                 QStringList{u"Books (*.html *.txt *.HTML *.TXT)"_s});
    }

    // What a name typed into the save dialog stands for, the dialog showing
    // /srv/shelf.
    void typedPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        const QString home = QDir::homePath();
        QTest::newRow("a name") << u"backup.json"_s << u"/srv/shelf/backup.json"_s;
        QTest::newRow("spaces around it") << u"  backup.json "_s << u"/srv/shelf/backup.json"_s;
        QTest::newRow("into a folder below") << u"old/backup.json"_s << u"/srv/shelf/old/backup.json"_s;
        QTest::newRow("into the folder above") << u"../backup.json"_s << u"/srv/backup.json"_s;
        QTest::newRow("a whole path") << u"/tmp/x/backup.json"_s << u"/tmp/x/backup.json"_s;
        QTest::newRow("from home") << u"~/backup.json"_s << home + u"/backup.json"_s;
        QTest::newRow("home itself") << u"~"_s << home;
        QTest::newRow("nothing") << u"   "_s << QString();
    }
    void typedPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QCOMPARE(DialogFilePicker::typedPath(typed, u"/srv/shelf"_s), path);
    }

    // A dialog opens in a folder that is there: the one remembered, else
    // Documents, else home.
    void startFolders()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u".config"_s)));
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", oldConfig);
            else
                qunsetenv("XDG_CONFIG_HOME");
        });
        const QString gone = home.filePath(u"gone"_s);
        QCOMPARE(DialogFilePicker::startFolder({}), home.path());
        QCOMPARE(DialogFilePicker::startFolder(gone), home.path());
        QVERIFY(QDir(home.path()).mkdir(u"Documents"_s));
        QCOMPARE(DialogFilePicker::startFolder(gone), home.filePath(u"Documents"_s));
        QVERIFY(QDir(home.path()).mkdir(u"gone"_s));
        QCOMPARE(DialogFilePicker::startFolder(gone), gone);
    }

    // The dialog gives the chosen file's name and path; it reads nothing,
    // so that a device or pipe chosen in it cannot hang or fill the app.
    void theChosenFileIsNotRead()
    {
        const QString path = fixturePath(u"books/pg84.txt"_s);
        const PickedFile file = DialogFilePicker::chosenFile(QUrl::fromLocalFile(path));
        QCOMPARE(file.name, u"pg84.txt"_s);
        QCOMPARE(file.path, path);
        QVERIFY(!file.bytes);
        const PickedFile zero = DialogFilePicker::chosenFile(QUrl::fromLocalFile(u"/dev/zero"_s));
        QCOMPARE(zero.name, u"zero"_s);
        QVERIFY(!zero.bytes);
    }

    void cancellingGivesNothing()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        // Off screen there is no platform dialog, and Qt's own needs a QML
        // module that may be missing (Qt crashes opening it then).
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's file dialog needs the Qt.labs.folderlistmodel QML module");
        DialogFilePicker picker;
        Picking picking = startPicking(app, picker);
        QVERIFY(picking.dialog);
        QCOMPARE(picking.dialog->property("nameFilters").toStringList().first(),
                 u"Books (*.html *.htm *.txt *.HTML *.HTM *.TXT)"_s);
        QVERIFY(!picking.task.isReady());
        QMetaObject::invokeMethod(picking.dialog, "reject");
        QTRY_VERIFY(picking.task.isReady());
        QVERIFY(syncWait(std::move(picking.task)).isEmpty());
    }
};

QTEST_MAIN(TestDialogFilePicker)
#include "tst_dialogfilepicker.moc"
