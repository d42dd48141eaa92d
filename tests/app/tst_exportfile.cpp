/*
 * Runs exportfile::write against real files in a temporary folder and checks the result on disk:
 * the exact bytes, the permission bits, and what else the folder holds afterwards. A fixed umask
 * for the whole run makes the 0600 check meaningful, because a file created plainly under it would
 * get 0644. Refusals are caught as Failure, and their text is matched against the path shown with
 * native separators.
 */
#include "settings/exportfile.h"
#include "util/failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps only the permission bits, with setuid, setgid and sticky, so the result compares directly
// with 0600. A failed stat returns -1, which never equals a mode.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, so the comparison fails rather than the
    // setup.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Writing the export document to the file the reader chose: all of it or
// nothing, readable by the owner alone, or a failure that says where.
class TestExportFile : public QObject
{
    Q_OBJECT

    mode_t m_umask = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // The usual umask, under which a plain new file is readable by all.
        m_umask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(m_umask); }

    void written_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no file there
        QTest::newRow("a new file") << QByteArray();
        QTest::newRow("over a file readable by all") << QByteArray("{\"version\":2,\"books\":[]}");
    }
    void written()
    {
        QFETCH(QByteArray, before);
        const QTemporaryDir folder;
        const QString path = folder.filePath(u"ambleleaf-export.json"_s);
        if (!before.isEmpty()) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
            old.close();
            // The old file is made 0644, so the test shows that write sets the mode itself instead
            // of keeping the one it found.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // The title holds non-ASCII bytes, so the byte-for-byte comparison covers them as well.
        const QByteArray document = QByteArray("{\"version\":2,\"books\":[{\"title\":\"\xc3\x89mile\"}]}");
        exportfile::write(document, path);
        QCOMPARE(contentOf(path), document);
        QCOMPARE(modeOf(path), 0600);
        // No temporary file is left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"ambleleaf-export.json"_s});
    }

    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder that is not there") << u"gone/export.json"_s << QString();
        QTest::newRow("a folder in its place") << u"shelf"_s << u"it is a folder"_s;
    }
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(u"shelf"_s));
        const QString path = folder.filePath(name);
        try {
            exportfile::write("{}", path);
            QFAIL("written");
        } catch (const Failure &failure) {
            const QString expected = u"Could not write "_s + QDir::toNativeSeparators(path) + u": "_s;
            QVERIFY2(failure.text().startsWith(expected), qPrintable(failure.text()));
            // An empty reason only requires some system text after the colon. A non-empty reason
            // must match exactly.
            if (!reason.isEmpty())
                QCOMPARE(failure.text(), expected + reason);
            else
                QVERIFY(failure.text().size() > expected.size());
        }
        // After a refusal the folder holds only shelf, and shelf stays empty, so no partial or
        // temporary file is left anywhere.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"shelf"_s});
        QVERIFY(QDir(folder.filePath(u"shelf"_s)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExportFile)
#include "tst_exportfile.moc"
