#include "appundertest.h"

#include "shell/uisetup.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The permission bits of a file or folder, e.g. 0600.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return QFile::setPermissions(path, permissions);
}

constexpr QFileDevice::Permissions openToAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

// Everything in the data folder is the reader's alone: after a run that
// used every part of the app, no file in it is readable by another user,
// whatever the process's umask, and files an earlier version left open are
// closed.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

    mode_t m_umask = 0;

private Q_SLOTS:
    void initTestCase()
    {
        prepareUi();
        // The usual umask, under which a plain new file is readable by all.
        m_umask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(m_umask); }

    void dataFolderIsTheOwnersAlone()
    {
        QTemporaryDir root;
        const QDir data(root.filePath(u"data"_s));
        QVERIFY(QDir().mkpath(data.path()));
        // Left readable by all by an earlier version.
        QVERIFY(writeFile(data.filePath(u"window.ini"_s), "[window]\nmaximised=false\n", openToAll));
        QVERIFY(writeFile(data.filePath(u"reader.ini"_s), "[reader]\n", openToAll));
        QCOMPARE(modeOf(data.filePath(u"window.ini"_s)), 0644);
        const QString exported = root.filePath(u"backup.json"_s);
        {
            AppUnderTest::Options options;
            options.dataFolder = data.path();
            AppUnderTest app(options);
            app.addBook(u"Emma"_s, u"Jane Austen"_s);
            QVERIFY(app.load(QSize(1000, 900)));

            // A book added from a file, through its screen.
            app.picker().answer({PickedFile{
                u"persuasion.txt"_s,
                QByteArray("Persuasion\n\nSir Walter Elliot, of Kellynch Hall, in Somersetshire, was a man "
                           "who, for his own amusement, never took up any book but the Baronetage.\n")}});
            app.click(app.item(u"addBookButton"_s, true));
            QTRY_VERIFY(app.item(u"uploadFileEntry"_s, true));
            app.settle();
            app.click(app.item(u"uploadFileEntry"_s, true));
            QTRY_COMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
            app.settle();
            app.click(app.item(u"chooseFileButton"_s, true));
            QTRY_COMPARE(app.notice(), u"\"Persuasion\" added to your library"_s);
            QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
            app.settle();

            // Read: a page turned, the highlight hint put away.
            QTRY_VERIFY(app.card(u"Emma"_s));
            app.click(app.card(u"Emma"_s));
            QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
            app.settle();
            if (QQuickItem *dismiss = app.item(u"dismissHintButton"_s, true))
                app.click(dismiss);
            app.key(Qt::Key_Right);
            app.key(Qt::Key_Escape);
            QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
            app.settle();

            // Settings: the theme, an export saved and read back.
            app.click(app.item(u"settingsButton"_s, true));
            QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
            app.settle();
            app.click(app.item(u"darkModeSwitch"_s, true));
            app.picker().answerSave(exported);
            app.click(app.item(u"exportRow"_s, true));
            QTRY_VERIFY(app.popupOpen(u"exportDialog"_s));
            app.click(app.item(u"saveButton"_s, true));
            QTRY_COMPARE(app.notice(), u"Saved to "_s + QDir::toNativeSeparators(exported));
            app.click(app.item(u"closeButton"_s, true));
            QTRY_VERIFY(!app.object(u"exportDialog"_s)->property("visible").toBool());
            app.settle();
            QFile backup(exported);
            QVERIFY(backup.open(QIODevice::ReadOnly));
            app.picker().answer({PickedFile{u"backup.json"_s, backup.readAll()}});
            app.click(app.item(u"importRow"_s, true));
            QTRY_COMPARE(app.notice(), u"Data imported successfully"_s);

            // The window moved on: its place is written down.
            app.resize(QSize(900, 700));
            app.window()->close();
        }
        QCOMPARE(modeOf(exported), 0600);

        // Every file and folder in the data folder, listed.
        QStringList listing;
        QStringList open;
        QDirIterator it(data.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const int mode = modeOf(path);
            const QString line = u"%1 %2"_s.arg(mode, 4, 8, QChar(u'0')).arg(data.relativeFilePath(path));
            listing.append(line);
            if (mode != (it.fileInfo().isDir() ? 0700 : 0600))
                open.append(line);
        }
        listing.sort();
        qInfo().noquote() << u"The data folder after the run:\n"_s + listing.join(u'\n');
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u", "_s)));
        QCOMPARE(modeOf(data.path()), 0700);
        for (const QString &name : {u"books.leafbox"_s, u"reading_logs.leafbox"_s, u"settings.leafbox"_s,
                                    u"pagination_cache.leafbox"_s, u"window.ini"_s, u"reader.ini"_s}) {
            QVERIFY2(data.exists(name), qPrintable(name + u" is missing"_s));
        }
        QVERIFY(QFile(data.filePath(u"window.ini"_s)).size() > 30); // written by this run
    }
};

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
