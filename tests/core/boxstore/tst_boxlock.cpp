#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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
        syncWait(box->put(u"held by"_s, u"the other process"_s));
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

// One of several racing processes: for `milliseconds`, opens the box as
// fast as it can, and while it has it open claims a marker file that only
// one process can hold; a claim that finds the marker there means two
// processes had the box at once. Prints how often it held the box and how
// often it found another holder.
int raceForBox(char *argv[])
{
    const QString directory = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    const qint64 milliseconds = std::atoll(argv[4]);
    const QByteArray marker = QFile::encodeName(directory + u"/holder"_s);
    QElapsedTimer clock;
    clock.start();
    int held = 0;
    int overlaps = 0;
    while (clock.elapsed() < milliseconds) {
        std::unique_ptr<Box> box;
        try {
            box = Box::open(name, directory);
        } catch (const BoxLockedError &) {
            continue;
        }
        ++held;
        const int fd = ::open(marker.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) {
            ++overlaps;
        } else {
            // Held long enough for a second holder to run into the marker.
            ::usleep(300);
            ::close(fd);
            ::unlink(marker.constData());
        }
        box.reset();
    }
    std::printf("held %d overlaps %d\n", held, overlaps);
    return 0;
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
            QCOMPARE(error.message(),
                     u"The box \"books\" is open in another process: %1/books.lock is locked."_s.arg(dir));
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

    // Processes opening and closing one box over and over never have it
    // open at the same time.
    void racingProcessesTakeTurns()
    {
        const QString dir = m_tmp.filePath(u"race"_s);
        QDir().mkpath(dir);
        constexpr int racers = 4;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < racers; ++i) {
            auto &process = processes.emplace_back(std::make_unique<QProcess>());
            process->start(QCoreApplication::applicationFilePath(),
                           {u"--race"_s, dir, u"books"_s, u"4000"_s});
            QVERIFY(process->waitForStarted());
        }
        int held = 0;
        int overlaps = 0;
        for (const auto &process : processes) {
            QVERIFY(process->waitForFinished(30000));
            QCOMPARE(process->exitCode(), 0);
            const QByteArray report = process->readAllStandardOutput().trimmed();
            const QList<QByteArray> words = report.split(' ');
            QVERIFY2(words.size() == 4 && words.at(0) == "held", report.constData());
            QVERIFY2(words.at(1).toInt() > 0, "a process never had the box");
            held += words.at(1).toInt();
            overlaps += words.at(3).toInt();
        }
        qInfo("the box was held %d times by %d processes", held, racers);
        QCOMPARE(overlaps, 0);
        QVERIFY(QFile::exists(dir + u"/books.lock"_s));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdBox(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--race") == 0)
        return raceForBox(argv);
    QCoreApplication app(argc, argv);
    TestBoxLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxlock.moc"
