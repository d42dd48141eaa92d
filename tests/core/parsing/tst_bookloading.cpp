#include "parsecommand.h"

#include "parsing/booklimits.h"
#include "parsing/bookloading.h"
#include "parsing/bookparserservice.h"
#include "util/boundedfile.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "commandrun.h"
#include "fixtures.h"
#include "taskoutcome.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The most memory this process has held at once, in megabytes.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Grows a file without end, far faster than it can be read: each step
// extends it by 64 MiB of holes, which costs the file system nothing. It
// has grown once before the file is handed over, so whoever looks at it
// sees it past the cap however soon; how the read loop itself holds the
// cap against a size that lies is shown on a /proc file below.
class Grower
{
public:
    explicit Grower(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY))
    {
        m_thread = std::thread([this] {
            off_t size = 4096;
            while (!m_stop && size < (off_t(1) << 40)) {
                size += off_t(64) << 20;
                if (::ftruncate(m_fd, size) != 0)
                    break;
                m_grown = true;
            }
            m_grown = true;
        });
        while (!m_grown)
            std::this_thread::yield();
    }
    ~Grower()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_grown{false};
    std::thread m_thread;
};

QString sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make the sparse file %s", qPrintable(path));
    return path;
}

} // namespace

// A book file is read only when it is a regular file no larger than a
// book, through every door: the loading the app uses and the tool's parse
// command.
class TestBookLoading : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    BookParserService m_parser;

    QString at(const QString &name) const { return m_dir.filePath(name); }

    // Makes the hostile file a row names; the returned grower, when there
    // is one, keeps the file growing while it lives.
    std::unique_ptr<Grower> make(const QString &kind, const QString &path)
    {
        QFile::remove(path);
        if (kind == u"zero"_s) {
            QFile::link(u"/dev/zero"_s, path);
        } else if (kind == u"fifo"_s) {
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        } else if (kind == u"loop"_s) {
            const QString other = path + u".other.txt"_s;
            QFile::remove(other);
            QFile::link(other, path);
            QFile::link(path, other);
        } else if (kind == u"directory"_s) {
            QDir().mkpath(path);
        } else if (kind == u"growing"_s) {
            sparseFile(path, 4096);
            return std::make_unique<Grower>(path);
        } else if (kind == u"one over"_s) {
            sparseFile(path, booklimits::maxTextFileBytes + 1);
        } else if (kind == u"sparse"_s) {
            sparseFile(path, qint64(8) << 30);
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void refusesWhatIsNotABook_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        const QString notRegular = u"is not a regular file"_s;
        const QString tooLarge = u"is too large to be a book: more than 64 MiB"_s;
        QTest::newRow("link to /dev/zero") << u"zero"_s << u"zero.txt"_s << notRegular;
        QTest::newRow("FIFO") << u"fifo"_s << u"pipe.txt"_s << notRegular;
        QTest::newRow("link loop") << u"loop"_s << u"loop.txt"_s << notRegular;
        QTest::newRow("directory named .txt") << u"directory"_s << u"folder.txt"_s << notRegular;
        QTest::newRow("grows while read") << u"growing"_s << u"growing.html"_s << tooLarge;
        QTest::newRow("one byte over the cap") << u"one over"_s << u"over.txt"_s << tooLarge;
        QTest::newRow("sparse 8 GB") << u"sparse"_s << u"sparse.htm"_s << tooLarge;
    }
    void refusesWhatIsNotABook()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        const QString expected = u"Cannot add \"%1\": it %2"_s.arg(name, problem);
        const QString path = at(name);

        // Within two seconds, or the loading itself gives up and says so
        // instead of what the row expects.
        {
            const auto grower = make(kind, path);
            BookLoadOptions options;
            options.timeLimit = 2s;
            const TaskOutcome<LoadedBook> outcome = awaitOutcome(loadBookFile(path, name, m_parser, options));
            QCOMPARE(outcome.error.value_or(u"(no error)"_s), expected);
        }
        {
            const auto grower = make(kind, path);
            const CommandRun result = runCommand(runParseCommand, {path});
            QCOMPARE(result.code, 1);
            QVERIFY(result.out.isEmpty());
            QVERIFY2(result.err.startsWith(u"Exception: "_s + expected + u'\n'), qPrintable(result.err));
        }
        QVERIFY2(peakMegabytes() < 300, qPrintable(QString::number(peakMegabytes())));
    }

    // The cap is on bytes, not on what the file says of itself: a file of
    // exactly the cap's size is read and judged on its text.
    void aFileAtTheCapIsRead()
    {
        const QString path = sparseFile(at(u"atcap.txt"_s), booklimits::maxTextFileBytes);
        const TaskOutcome<LoadedBook> outcome =
            awaitOutcome(loadBookFile(path, u"atcap.txt"_s, m_parser, BookLoadOptions{}));
        // All NUL bytes: read in full, then found not to be text.
        QCOMPARE(outcome.error.value_or(u"(no error)"_s),
                 u"Cannot add \"atcap.txt\": it holds binary data, not text"_s);
        QFile::remove(path);
    }

    // A file whose size says less than it holds: /proc files say 0. The
    // read itself stops one byte past the cap, whatever the size said.
    void theReadStopsAtTheCap()
    {
        QVERIFY_THROWS_EXCEPTION(FileRefused, readRegularFile(u"/proc/self/maps"_s, 16));
        try {
            (void)readRegularFile(u"/proc/self/maps"_s, 16);
        } catch (const FileRefused &refused) {
            QCOMPARE(refused.reason(), FileRefused::Reason::TooLarge);
        }
        const QByteArray whole = readRegularFile(u"/proc/self/maps"_s, 1 << 24);
        QVERIFY(whole.size() > 16);
        QVERIFY(whole.contains("tst_bookloading"));
    }

    // Links are followed to the regular file they name.
    void aLinkToABookIsRead()
    {
        const QString link = at(u"linked.txt"_s);
        QFile::remove(link);
        QVERIFY(QFile::link(fixturePath(u"books/pg84.txt"_s), link));
        const LoadedBook loaded = syncWait(loadBookFile(link, u"linked.txt"_s, m_parser, BookLoadOptions{}));
        QVERIFY(loaded.book.content.contains(u"Frankenstein"_s));
        QCOMPARE(loaded.encoding, u"UTF-8"_s);
    }

    // Cancelled before the reading can have ended: the loading gives up at
    // once with no book, and the reading stops at its next piece.
    void cancellingGivesNothing()
    {
        LoadCancellation cancellation;
        BookLoadOptions options;
        options.cancellation = &cancellation;
        QCoro::Task<LoadedBook> loading =
            loadBookFile(fixturePath(u"books/pg2600.txt"_s), u"pg2600.txt"_s, m_parser, options);
        cancellation.cancel();
        bool cancelled = false;
        try {
            syncWait(std::move(loading));
        } catch (const LoadCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);

        // A cancellation already given stops the next loading before it reads.
        QCoro::Task<LoadedBook> again =
            loadBookFile(fixturePath(u"books/pg2600.txt"_s), u"pg2600.txt"_s, m_parser, options);
        QVERIFY_THROWS_EXCEPTION(LoadCancelled, syncWait(std::move(again)));
    }

    // A loading that outlasts its limit is given up with a message; War
    // and Peace cannot be read, decoded and parsed before the loop turns.
    void aSlowFileIsGivenUp()
    {
        BookLoadOptions options;
        options.timeLimit = 1ms;
        const TaskOutcome<LoadedBook> outcome = awaitOutcome(
            loadBookFile(fixturePath(u"books/pg2600.txt"_s), u"pg2600.txt"_s, m_parser, options));
        QCOMPARE(outcome.error.value_or(u"(no error)"_s),
                 u"Cannot add \"pg2600.txt\": it took too long to read: more than 1 ms"_s);
    }
};

QTEST_GUILESS_MAIN(TestBookLoading)
#include "tst_bookloading.moc"
