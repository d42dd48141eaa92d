#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace boxtest;

namespace {

// The permission bits of a file or folder, e.g. 0600.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

// The boxes hold the reader's books and discussions: their folder and files
// are for the owner alone, whether the box makes them or finds them open to
// others.
class TestBoxPermissions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    mode_t m_umask = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // The usual umask, under which a plain new file is readable by all.
        m_umask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(m_umask); }

    void filesAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("existing"); // folder and box file from before, open to others
        QTest::newRow("new folder") << false;
        QTest::newRow("folder 0755 with a 0644 box file") << true;
    }
    void filesAreTheOwnersAlone()
    {
        QFETCH(bool, existing);
        const QString dir =
            m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')) + u"/data"_s;
        const QString boxFile = dir + u"/books.leafbox"_s;
        if (existing) {
            QVERIFY(QDir().mkpath(dir));
            writeFile(boxFile, textFrame(u"kept"_s, u"value"_s));
            writeFile(dir + u"/books.lock"_s, {});
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
            QCOMPARE(modeOf(dir), 0755);
            QCOMPARE(modeOf(boxFile), 0644);
        }

        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        QCOMPARE(box->get(u"kept"_s), existing ? std::optional<QString>(u"value"_s) : std::nullopt);
        QCOMPARE(modeOf(dir), 0700);
        QCOMPARE(modeOf(boxFile), 0600);
        QCOMPARE(modeOf(dir + u"/books.lock"_s), 0600);
        // The parent of a new folder is an ordinary one.
        if (!existing)
            QCOMPARE(modeOf(QFileInfo(dir).path()), 0755);

        // The compaction file, which becomes the box file, is private from
        // its first byte.
        int compactionFileMode = -1;
        fs->before = [&](FaultyFileSystem::Operation &op) {
            if (op.kind == u"append"_s && op.name == u"books.leafboxc"_s)
                compactionFileMode = modeOf(dir + u"/books.leafboxc"_s);
        };
        for (int i = 0; i < 3; ++i)
            syncWait(box->put(u"k%1"_s.arg(i), u"v"_s));
        syncWait(box->compact());
        QCOMPARE(compactionFileMode, 0600);
        QCOMPARE(modeOf(boxFile), 0600);
    }
};

QTEST_GUILESS_MAIN(TestBoxPermissions)
#include "tst_boxpermissions.moc"
