#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace boxtest;

namespace {

// The second process: opens the box, says so, and holds it until its input
// closes; then ends without closing the box, as the app does.
int holdBox(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const char *directory = argv[2];
    const char *name = argv[3];
    try {
        auto box = Box::open(QString::fromLocal8Bit(name), QString::fromLocal8Bit(directory));
        run(box->put(u"held by"_s, u"the other process"_s));
        std::printf("held\n");
        std::fflush(stdout);
        char line[16];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        std::_Exit(0);
    } catch (const BoxError &error) {
        std::printf("failed: %s\n", qPrintable(error.message()));
        return 1;
    }
}

} // namespace

class TestBoxLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void secondProcessCannotOpenTheBox()
    {
        const QString dir = m_tmp.filePath(u"locked"_s);
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {u"--hold"_s, dir, u"Books"_s});
        QVERIFY(other.waitForStarted());
        QVERIFY(other.waitForReadyRead(10000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));

        // A file the opening would delete if it got past the lock.
        writeFile(dir + u"/books.leafboxc"_s, "left alone");
        const QMap<QString, QByteArray> before = snapshot(dir);
        QVERIFY(before.contains(u"books.lock"_s));
        try {
            auto box = Box::open(u"books"_s, dir);
            QFAIL("opened a box that another process holds");
        } catch (const BoxLockedError &error) {
            qInfo() << error.message();
            QCOMPARE(error.message(), u"The box \"books\" is open in another process: %1/books.lock is locked."_s.arg(dir));
        }
        QCOMPARE(snapshot(dir), before);

        // The lock goes with the process, though its lock file stays.
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 0);
        QVERIFY(QFile::exists(dir + u"/books.lock"_s));
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(box->get(u"held by"_s), std::optional<QString>(u"the other process"_s));
        QVERIFY(!QFile::exists(dir + u"/books.leafboxc"_s));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdBox(argc, argv);
    QCoreApplication app(argc, argv);
    TestBoxLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxlock.moc"
