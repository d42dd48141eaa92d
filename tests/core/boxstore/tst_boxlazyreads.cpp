/*
 * Checks that a Box indexes its frames when it opens and reads each value from the file only when
 * asked. readsWhatWasPut compares every read path with a model, before and after reopening, and
 * after a compaction. refusesAFrameChangedOnDisk overwrites or cuts one frame behind an open box
 * and expects every read of it to throw BoxError carrying the frame's offset.
 * openingALargeBoxKeepsNoValues measures how much resident memory opening adds.
 */
#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace boxtest;

// An open box keeps where each frame lies and reads values from its file:
// what it reads must be what was put, and a frame changed on disk since
// must be refused, never handed out.
class TestBoxLazyReads : public QObject
{
    Q_OBJECT

private:
    // One subdirectory per test case, under a temporary directory that is removed together with
    // the object.
    QTemporaryDir m_tmp;
    int m_counter = 0;

    // 1572864 characters, each one UTF-8 byte when the value is all 'v'.
    static constexpr int bLength = 1536 * 1024;

    QString freshDir() { return m_tmp.filePath(u"d%1"_s.arg(++m_counter)); }
    // The box named "books" keeps its frames in books.leafbox, which these tests write and change
    // directly.
    static QString boxFile(const QString &dir) { return dir + u"/books.leafbox"_s; }

    // Text with characters of one, two and three bytes in UTF-8.
    static QString valueOf(int i, int size, int version)
    {
        // é takes two UTF-8 bytes and ☃ takes three, but each is a single QChar. Truncating to
        // size QChars therefore never splits a character, while the UTF-8 length ends up larger
        // than size. The index and version in the seed make a rewritten value differ from the
        // value it replaces.
        const QString seed = u"é☃ %1.%2 "_s.arg(i).arg(version);
        QString value;
        value.reserve(size);
        while (value.size() < size)
            value += seed;
        value.truncate(size);
        return value;
    }

    // Ends this long make mid-sized values stream through as well as large ones.
    static constexpr qint64 edge = 300;

    static void compareContents(const Box &box, const QMap<QString, QString> &expected)
    {
        QCOMPARE(box.size(), expected.size());
        QCOMPARE(box.keys(), expected.keys());
        QCOMPARE(box.values(), expected.values());
        QList<std::pair<QString, QString>> entries;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            entries.append({it.key(), it.value()});
            // Each key must read the same in both encodings.
            QCOMPARE(box.get(it.key()), std::optional<QString>(it.value()));
            QCOMPARE(box.getUtf8(it.key()), std::optional<QByteArray>(it.value().toUtf8()));
        }
        QCOMPARE(box.entries(), entries);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QByteArray utf8 = it.value().toUtf8();
            // A value not returned whole must come back as exactly edge bytes from each end.
            // Either way, head and tail must match the expected UTF-8 bytes.
            const std::optional<Box::ValueEnds> ends = box.getUtf8Ends(it.key(), edge);
            QVERIFY(ends);
            QCOMPARE(ends->size, utf8.size());
            if (!ends->whole()) {
                QCOMPARE(ends->head.size(), edge);
                QCOMPARE(ends->tail.size(), edge);
            }
            QCOMPARE(ends->head, utf8.first(ends->head.size()));
            QCOMPARE(ends->tail, utf8.last(ends->tail.size()));
        }
        QCOMPARE(box.getUtf8Ends(u"absent"_s, edge), std::nullopt);
        // No read may leave value bytes held by the box.
        QCOMPARE(box.heldValueBytes(), qint64(0));
    }

    static qint64 residentBytes()
    {
        // /proc/self/statm gives sizes in pages, with the resident set second. Returning -1 when
        // the file is missing or short lets the caller skip the check.
        QFile statm(u"/proc/self/statm"_s);
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
    }

private Q_SLOTS:
    void readsWhatWasPut_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("valueSize");
        QTest::addColumn<bool>("rewriteHalf");
        QTest::addColumn<bool>("compact");
        QTest::newRow("a few small values") << 3 << 10 << false << false;
        QTest::newRow("empty values") << 4 << 0 << true << false;
        // About 4 MB of frames, many of them across the edges of the
        // blocks opening reads.
        QTest::newRow("frames across block edges") << 3000 << 700 << true << false;
        QTest::newRow("values larger than a block") << 2 << 1200000 << true << false;
        QTest::newRow("moved by a compaction") << 100 << 50 << true << true;
    }
    void readsWhatWasPut()
    {
        QFETCH(int, count);
        QFETCH(int, valueSize);
        QFETCH(bool, rewriteHalf);
        QFETCH(bool, compact);
        const QString dir = freshDir();
        QMap<QString, QString> expected;
        {
            auto box = Box::open(u"books"_s, dir);
            for (int i = 0; i < count; ++i) {
                // Keys are padded to five digits from k00000, so the k00001 removed below exists
                // in every row that rewrites.
                const QString key = u"k%1"_s.arg(i, 5, 10, QChar(u'0'));
                expected.insert(key, valueOf(i, valueSize, 1));
                syncWait(box->put(key, expected.value(key)));
            }
            if (rewriteHalf) {
                // The latest frame of a key is the one read.
                for (int i = 0; i < count; i += 2) {
                    const QString key = u"k%1"_s.arg(i, 5, 10, QChar(u'0'));
                    // Three more characters and version 2 make the newer frame differ from the one
                    // it replaces in both length and content.
                    expected.insert(key, valueOf(i, valueSize + 3, 2));
                    syncWait(box->put(key, expected.value(key)));
                }
                syncWait(box->remove(u"k00001"_s));
                expected.remove(u"k00001"_s);
            }
            if (compact)
                syncWait(box->compact());
            compareContents(*box, expected);
            // A failed QCOMPARE returns only from compareContents, so this check stops the test
            // before it reopens the box.
            if (QTest::currentTestFailed())
                return;
        }
        // Reopening rebuilds the index from the file, so the same reads are checked against the
        // offsets found at opening.
        auto reopened = Box::open(u"books"_s, dir);
        compareContents(*reopened, expected);
    }

    void refusesAFrameChangedOnDisk_data()
    {
        QTest::addColumn<QByteArray>("replacement"); // written over b's frame
        QTest::addColumn<qint64>("cutAt");           // the file's new length after a's frame, or -1

        // Longer than the block a long value streams through.
        const QByteArray b = textFrame(u"b"_s, QString(bLength, u'v'));
        // Flipping bit 0x10 of byte 100, or of the seventh byte from the end, changes b's frame
        // near its start or near its end without changing its size.
        QByteArray flippedEarly = b;
        flippedEarly[100] = char(flippedEarly[100] ^ 0x10);
        QByteArray flippedLate = b;
        flippedLate[b.size() - 7] = char(flippedLate[b.size() - 7] ^ 0x10);
        QByteArray longer = b;
        longer[0] = char(longer[0] + 1);
        QTest::newRow("a value byte flipped near the start") << flippedEarly << qint64(-1);
        QTest::newRow("a value byte flipped near the end") << flippedLate << qint64(-1);
        QTest::newRow("its length changed") << longer << qint64(-1);
        QTest::newRow("another key, sound, in its place")
            << textFrame(u"x"_s, QString(bLength, u'v')) << qint64(-1);
        QTest::newRow("another value for the key, sound")
            << textFrame(u"b"_s, QString(bLength, u'w')) << qint64(-1);
        // cutAt counts from the end of a's frame. An offset of 5 lands inside b's frame, and
        // 1500000 lands inside its 1572864-byte value. In both cases c's frame is cut off as well.
        QTest::newRow("the file cut inside it") << QByteArray() << qint64(5);
        QTest::newRow("the file cut inside its value") << QByteArray() << qint64(1500000);
    }
    void refusesAFrameChangedOnDisk()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(qint64, cutAt);
        const QString dir = freshDir();
        QDir().mkpath(dir);
        const QByteArray a = textFrame(u"a"_s, u"first"_s);
        writeFile(boxFile(dir),
                  a + textFrame(u"b"_s, QString(bLength, u'v')) + textFrame(u"c"_s, u"third"_s));
        // Opening indexes the three intact frames, and every change below happens afterwards,
        // behind the open box.
        auto box = Box::open(u"books"_s, dir);

        QFile file(boxFile(dir));
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (cutAt >= 0) {
            QVERIFY(file.resize(a.size() + cutAt));
        } else {
            QVERIFY(file.seek(a.size()));
            QCOMPARE(file.write(replacement), replacement.size());
        }
        file.close();

        // The failure's message and frame, or nothing when the read succeeded.
        const auto failureOf = [](const std::function<void()> &read) -> std::optional<BoxError> {
            try {
                read();
            } catch (const BoxError &error) {
                return error;
            }
            return std::nullopt;
        };
        const std::vector<std::pair<const char *, std::function<void()>>> reads{
            {"get", [&] { (void)box->get(u"b"_s); }},
            {"getUtf8", [&] { (void)box->getUtf8(u"b"_s); }},
            {"getUtf8Ends", [&] { (void)box->getUtf8Ends(u"b"_s, 100); }},
            {"values", [&] { (void)box->values(); }},
            {"entriesUtf8", [&] { (void)box->entriesUtf8(); }},
        };
        // Every read path that touches b must throw, report the offset where b's frame starts (the
        // size of a's frame), and name the key and the box.
        for (const auto &[name, read] : reads) {
            const std::optional<BoxError> error = failureOf(read);
            QVERIFY2(error, name);
            QCOMPARE(error->frameOffset(), a.size());
            QVERIFY2(error->message().startsWith(u"The value of \"b\" in the box \"books\" cannot be read: "
                                                 u"the file changed on disk since the box was opened"_s),
                     qPrintable(error->message()));
        }
        // What is still as it was reads as before; the key is still listed.
        QCOMPARE(box->get(u"a"_s), std::optional<QString>(u"first"_s));
        QCOMPARE(box->keys(), QStringList({u"a"_s, u"b"_s, u"c"_s}));
    }

    void openingALargeBoxKeepsNoValues()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        // 24 values of 2 MiB make a file of about 48 MiB. Opening may grow the process by less
        // than an eighth of that, about 6 MiB.
        constexpr int count = 24;
        constexpr int valueBytes = 2 * 1024 * 1024;
        qint64 fileSize = 0;
        {
            QFile file(boxFile(dir));
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < count; ++i) {
                const QByteArray frame =
                    textFrame(u"book%1"_s.arg(i), QString(valueBytes, QChar(u'a' + i % 26)));
                fileSize += frame.size();
                QCOMPARE(file.write(frame), frame.size());
            }
        }
        const qint64 before = residentBytes();
        auto box = Box::open(u"books"_s, dir);
        const qint64 after = residentBytes();
        QCOMPARE(box->size(), count);
        QCOMPARE(box->heldValueBytes(), qint64(0));
        // The check is skipped when residentBytes could not read statm.
        if (before >= 0 && after >= 0)
            QVERIFY2(after - before < fileSize / 8,
                     qPrintable(u"opening a box of %1 bytes grew the process by %2 bytes"_s.arg(fileSize).arg(
                         after - before)));
        // Values are there to be read, one at a time.
        QCOMPARE(box->getUtf8(u"book7"_s), std::optional<QByteArray>(QByteArray(valueBytes, 'h')));
        // Reading a 2 MiB value still leaves no value bytes held.
        QCOMPARE(box->heldValueBytes(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestBoxLazyReads)
#include "tst_boxlazyreads.moc"
