// Box store benchmarks. Prints figures and ratios measured in the same run:
//  1. opening a books box of 50 novels, against reading the file (streamed
//     through a 1 MB buffer, as the box reads it) and computing its CRC-32
//     (goal: at most 2x);
//  2. putting a 3 MB value, against one raw append of the same bytes
//     (goal: at most 2x);
//  3. salvage (the search for sound frames in damaged bytes) of the books
//     box file and of crafted files of 4 and 20 MB whose every few bytes
//     claim a frame of half the file, in MB/s; it must stay linear (the
//     crafted 20 MB file under 2 s), and opening the books box with a bit
//     flipped in its first record, against opening it whole;
//  4. peak resident memory after opening the box and decoding every value
//     into a Book, above the bare process, as a multiple of the file size
//     (goal: at most 3.5x), measured in a fresh process.
// A ratio against work the measured code does in full cannot be below 1;
// such a figure is printed as n/a with the reason.
//
// usage: bench_boxstore [--memory DIR]

#include "boxstore/box.h"
#include "boxstore/boxframe.h"
#include "boxstore/boxsalvage.h"
#include "craftedbox.h"
#include "models/book.h"
#include "util/json.h"
#include "util/syncwait.h"
#include "util/uuid.h"
#include "wallclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int bookCount = 50;

QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(name));
    return file.readAll();
}

struct Timing
{
    double median = 0;
    double best = 0;
};

Timing summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

double elapsedMs(const std::function<void()> &fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs a and b alternately, so that a busy machine slows both alike.
std::pair<Timing, Timing> compare(int runs, const std::function<void()> &a, const std::function<void()> &b)
{
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int i = 0; i < runs; ++i) {
        timesA.push_back(elapsedMs(a));
        timesB.push_back(elapsedMs(b));
    }
    return {summarise(timesA), summarise(timesB)};
}

// What the baseline of a comparison stands for. A reference is other work
// of the same size, which the measured code may beat. A floor is part of
// the work the measured code must do itself, so a ratio below 1 cannot be
// real: the run was disturbed, and the figure is refused.
enum class Baseline { reference, floor };

// One ratio of like figures (median to median, best to best), or "n/a" and
// why when it cannot stand.
QByteArray ratioText(double measured, double baseline, Baseline kind)
{
    if (baseline <= 0 || measured <= 0)
        return "n/a (too quick to time)";
    const double ratio = measured / baseline;
    if (kind == Baseline::floor && ratio < 1)
        return "n/a (" + QByteArray::number(ratio, 'f', 2) +
               " is below the floor, which the measured code does in full; the run was disturbed)";
    return QByteArray::number(ratio, 'f', 2);
}

// goal 0: a figure for explanation, without a goal.
void printComparison(const char *what, const char *measured, const char *baseline,
                     const std::pair<Timing, Timing> &timings, double goal,
                     Baseline kind = Baseline::reference)
{
    const auto &[m, b] = timings;
    std::printf("%s: %s %.1f ms (best %.1f); %s %.1f ms (best %.1f); ratio of medians %s, of bests %s", what,
                measured, m.median, m.best, baseline, b.median, b.best,
                ratioText(m.median, b.median, kind).constData(), ratioText(m.best, b.best, kind).constData());
    if (goal > 0)
        std::printf(" (goal <= %.1f)", goal);
    std::printf("\n");
}

qint64 statusKb(const char *field)
{
    // /proc files report no size, so read them whole rather than by atEnd().
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).simplified().split(' ').first().toLongLong();
    }
    qFatal("no %s in /proc/self/status", field);
}

// 50 novels, repeating the fixtures under new ids.
qint64 buildBooksBox(const QString &dir)
{
    struct Novel
    {
        QString file;
        QString title;
        QString author;
        bool latin1;
    };
    const QList<Novel> novels{
        {u"pg2600.txt"_s, u"War and Peace"_s, u"Leo Tolstoy"_s, false},
        {u"pg1342.txt"_s, u"Pride and Prejudice"_s, u"Jane Austen"_s, false},
        {u"pg84.txt"_s, u"Frankenstein"_s, u"Mary Wollstonecraft Shelley"_s, false},
        {u"pg2650.txt"_s, u"Du côté de chez Swann"_s, u"Marcel Proust"_s, false},
        {u"pg1513.txt"_s, u"Romeo and Juliet"_s, u"William Shakespeare"_s, false},
        {u"legacy_latin1_lf_pg2600.txt"_s, u"War and Peace (older edition)"_s, u"Leo Tolstoy"_s, true},
        {u"pg1952.txt"_s, u"The Yellow Wallpaper"_s, u"Charlotte Perkins Gilman"_s, false},
        {u"cp1252_crlf_nobom_pg84.txt"_s, u"Frankenstein (re-saved)"_s, u"Mary Wollstonecraft Shelley"_s,
         true},
    };
    QList<QString> texts;
    for (const Novel &novel : novels) {
        const QByteArray bytes = readFixture(novel.file);
        texts.append(novel.latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes));
    }
    auto box = Box::open(u"books"_s, dir);
    for (int i = 0; i < bookCount; ++i) {
        const Novel &novel = novels.at(i % novels.size());
        const Book book{newUuid(),
                        novel.title,
                        novel.author,
                        texts.at(i % novels.size()),
                        BookSource::gutenberg,
                        u"https://www.gutenberg.org/cache/epub/%1/cover.jpg"_s.arg(i),
                        QString::number(i)};
        syncWait(box->putUtf8(book.id, json::dump(book.toJson())));
    }
    return QFileInfo(box->path()).size();
}

int memoryChild(const QString &dir)
{
    const qint64 baselineKb = statusKb("VmHWM");
    const qint64 fileSize = QFileInfo(dir + u'/' + Box::fileName(u"books"_s)).size();
    qint64 contentChars = 0;
    {
        auto box = Box::open(u"books"_s, dir);
        const qint64 openedKb = statusKb("VmHWM");
        QList<Book> books;
        for (const QByteArray &value : box->valuesUtf8()) {
            books.append(
                Book::fromJson(json::parse(std::string_view(value.constData(), size_t(value.size())))));
            contentChars += books.last().content.size();
        }
        const qint64 peakKb = statusKb("VmHWM");
        std::printf("memory: box file %.1f MB, %lld books, %.1f M characters of content\n",
                    double(fileSize) / 1e6, qint64(books.size()), double(contentChars) / 1e6);
        std::printf("memory: baseline %.1f MB; peak after opening %.1f MB above it (%.2fx the file)\n",
                    double(baselineKb) / 1024, double(openedKb - baselineKb) / 1024,
                    double(openedKb - baselineKb) * 1024 / double(fileSize));
        std::printf("memory: peak after decoding every book %.1f MB above the baseline = %.2fx the file "
                    "(goal <= 3.5x)\n",
                    double(peakKb - baselineKb) / 1024,
                    double(peakKb - baselineKb) * 1024 / double(fileSize));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir tmp;
    const QString dir = tmp.filePath(u"box"_s);
    QElapsedTimer timer;
    timer.start();
    const qint64 fileSize = buildBooksBox(dir);
    const QString path = dir + u'/' + Box::fileName(u"books"_s);
    std::printf("built a books box of %d novels: %.1f MB in %lld ms\n", bookCount, double(fileSize) / 1e6,
                timer.elapsed());

    // 1. Opening, against reading the file and computing its CRC-32. Like
    // the box, the baselines stream the file through one 1 MB buffer: a
    // read of the whole file into fresh memory costs its page faults as
    // well, many times the read itself on some machines, and would make
    // any open look faster than reading.
    quint32 sink = 0;
    const auto streamFile = [&](bool checkUtf8) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the box file");
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        quint32 crc = 0;
        for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
            crc = BoxFrame::checksum(QByteArrayView(block).first(n), crc); // the box's own CRC-32 code
            if (checkUtf8)
                sink ^= quint32(QByteArrayView(block).first(n).isValidUtf8());
        }
        sink ^= crc;
    };
    const auto readAndCrc = [&] { streamFile(false); };
    // The floor of an open that verifies every byte, as the box does: each
    // block also checked as UTF-8 (the box must find every sound value to
    // be UTF-8, or fail to open).
    const auto readCrcAndUtf8 = [&] { streamFile(true); };
    const auto openBox = [&] {
        auto box = Box::open(u"books"_s, dir);
        sink ^= quint32(box->size());
    };
    readAndCrc(); // warm the page cache
    printComparison("open", "Box::open", "streamed read + CRC-32 of the file",
                    compare(9, openBox, readAndCrc), 2, Baseline::floor);
    printComparison("open", "Box::open", "streamed read + CRC-32 + UTF-8 check of the file (the floor)",
                    compare(9, openBox, readCrcAndUtf8), 0, Baseline::floor);
    // Values are read from the file when asked for, each checked again.
    {
        auto opened = Box::open(u"books"_s, dir);
        const auto readEach = [&] {
            for (const QString &key : opened->keys())
                sink ^= quint32(opened->getUtf8(key)->size());
        };
        printComparison("read every value after opening", "getUtf8 of each key",
                        "streamed read + CRC-32 of the file", compare(9, readEach, readAndCrc), 0,
                        Baseline::floor);
    }

    // 2. Putting a 3 MB value, against one raw append of the same bytes.
    {
        const QString text = QString::fromUtf8(readFixture(u"pg2600.txt"_s)).left(3'000'000);
        const QByteArray utf8 = text.toUtf8();
        auto box = Box::open(u"books"_s, dir);
        const int fd = ::open(QFile::encodeName(tmp.filePath(u"raw"_s)).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const auto rawAppend = [&] {
            if (::write(fd, utf8.constData(), size_t(utf8.size())) != utf8.size())
                qFatal("raw append failed");
        };
        int n = 0;
        const auto putUtf8 = [&] { syncWait(box->putUtf8(u"big%1"_s.arg(n++), utf8)); };
        const auto putText = [&] { syncWait(box->put(u"big%1"_s.arg(n++), text)); };
        rawAppend();
        std::printf("put of a %.1f MB value:\n", double(utf8.size()) / 1e6);
        printComparison("  put", "putUtf8", "raw append", compare(15, putUtf8, rawAppend), 2,
                        Baseline::floor);
        // What any put must do besides the append: checksum the bytes, and
        // check they are UTF-8 so that the box will open again.
        const auto floor = [&] {
            rawAppend();
            sink ^= BoxFrame::checksum(utf8);
            sink ^= quint32(utf8.isValidUtf8());
        };
        printComparison("  put", "putUtf8", "raw append + CRC-32 + UTF-8 check", compare(15, putUtf8, floor),
                        0, Baseline::floor);
        printComparison("  put", "put (QString, encoded to UTF-8 inside)", "raw append",
                        compare(15, putText, rawAppend), 2, Baseline::floor);
        // The difference is the encoding into new memory that the box keeps.
        std::vector<QByteArray> kept;
        const auto encode = [&] { kept.push_back(text.toUtf8()); };
        printComparison("  of which", "QString::toUtf8 into kept memory", "raw append",
                        compare(15, encode, rawAppend), 0);
        ::close(fd);
        // Leave the books box as it was built for the memory run.
        for (int i = 0; i < n; ++i)
            syncWait(box->remove(u"big%1"_s.arg(i)));
        syncWait(box->compact());
    }

    // 3. Salvage, which must take time in proportion to the bytes however
    // they are made, and opening a box whose first record is damaged.
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the box file");
        const QByteArray books = file.readAll();
        std::printf("salvage:\n");
        const auto salvageOf = [&](const char *what, const QByteArray &bytes) {
            int frames = 0;
            const double ms = medianMs(3, [&] { BoxSalvage::scan(bytes, [&](BoxFrame &&) { ++frames; }); });
            std::printf("  %s, %.1f MB: %.0f ms, %.0f MB/s (goal for the crafted 20 MB: under 2000 ms)\n",
                        what, double(bytes.size()) / 1e6, ms,
                        double(bytes.size()) / 1e3 / std::max(ms, 0.001));
            return ms / double(bytes.size());
        };
        const double perByteBooks = salvageOf("the books box file", books);
        salvageOf("crafted frame heads", craftedFrameHeads(4 * 1024 * 1024));
        const double perByteCrafted = salvageOf("crafted frame heads", craftedFrameHeads(20 * 1024 * 1024));
        salvageOf("crafted lengths", craftedLengths(20 * 1024 * 1024));
        std::printf("  time per byte, crafted 20 MB against the books box: %.2fx\n",
                    perByteCrafted / perByteBooks);

        QByteArray damaged = books;
        damaged[20] = char(damaged.at(20) ^ 0x08);
        QTemporaryDir openTmp;
        const QString damagedPath = openTmp.filePath(Box::fileName(u"books"_s));
        const auto openOver = [&](const QByteArray &bytes) {
            QFile::remove(damagedPath);
            QFile out(damagedPath);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                qFatal("cannot write the box file");
            out.close();
            for (const QString &name : QDir(openTmp.path()).entryList({u"*.damaged-*"_s}))
                QFile::remove(openTmp.filePath(name));
        };
        const auto openIt = [&] { sink ^= quint32(Box::open(u"books"_s, openTmp.path())->size()); };
        std::vector<double> whole;
        std::vector<double> flipped;
        for (int i = 0; i < 5; ++i) {
            openOver(books);
            whole.push_back(elapsedMs(openIt));
            openOver(damaged);
            flipped.push_back(elapsedMs(openIt));
        }
        printComparison("  open", "with the first record damaged", "whole",
                        {summarise(flipped), summarise(whole)}, 0);
    }

    // 4. Memory, in a fresh process.
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--memory"_s, dir});
    child.waitForFinished(-1);
    return sink == 0xFFFFFFFF ? 1 : child.exitCode();
}
