/*
 * Tests for Box, a key-value store kept in an append-only file of frames beside a lock file. Each
 * test opens a box in a fresh folder and calls put, remove, clear or compact. It awaits each
 * returned operation with syncWait, or with failure, which yields the error text. It then checks
 * the box's view (keys, values, size, deletedEntries) against the exact bytes on disk and against
 * a reopened box. Damaged or leftover files are built by hand with textFrame, integerFrame and
 * writeFile to drive the recovery paths on open, and ConsoleCapture checks what open reports.
 */
#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace boxtest;

class TestBox : public QObject
{
    Q_OBJECT

private:
    // Parent of every test folder; QTemporaryDir removes it with all boxes when the test object is
    // destroyed.
    QTemporaryDir m_tmp;
    // Only grows, so no two calls to freshDir in one run return the same folder.
    int m_counter = 0;

    // Pre-increment makes the first folder "d1"; the folder is not created here, since Box::open
    // creates it.
    QString freshDir() { return m_tmp.filePath(u"d%1"_s.arg(++m_counter)); }
    // The file a box named "books" writes its frames to; tests compare its bytes directly.
    static QString boxFile(const QString &dir) { return dir + u"/books.leafbox"_s; }
    // Zero-padded to three digits, e.g. 7 gives "key007", so for fewer than 1000 keys the sorted
    // key order matches the numeric order.
    static QString numberedKey(int i) { return u"key"_s + QString::number(i).rightJustified(3, u'0'); }

private Q_SLOTS:
    void opensCreatingDirectoryWithLowerCaseName()
    {
        // Two levels that do not exist yet, to show open creates the whole path.
        const QString dir = freshDir() + u"/nested/deeper"_s;
        {
            // The trailing slash is tolerated, and the mixed-case name is stored and used in file
            // names in lower case.
            auto box = Box::open(u"BoOks"_s, dir + u'/');
            QCOMPARE(box->name(), u"books"_s);
            // QDir sorts entries by name, so the order here is fixed.
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({u"books.leafbox"_s, u"books.lock"_s}));
            QCOMPARE(box->size(), 0);
        }
        // Closing keeps the (empty) box file and the lock file, which every
        // later opening, in any process, must lock again.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({u"books.leafbox"_s, u"books.lock"_s}));
    }

    void writesFramesByteForByte()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        syncWait(box->put(u"k"_s, u"v"_s));
        syncWait(box->put(u"clé"_s, u"välue ☃"_s));
        // An empty key and an empty value are accepted and still get a frame of their own.
        syncWait(box->put(QString(), QString()));
        // A removal is a frame of its own with no value, matching textFrame with std::nullopt.
        syncWait(box->remove(u"k"_s));
        QCOMPARE(readFile(boxFile(dir)), textFrame(u"k"_s, u"v"_s) + textFrame(u"clé"_s, u"välue ☃"_s) +
                                             textFrame(QString(), QString()) +
                                             textFrame(u"k"_s, std::nullopt));
        // The standard CRC-32 (as computed by Python's zlib.crc32) closes the frame.
        QCOMPARE(textFrame(u"k"_s, u"v"_s).toHex(), QByteArray("1100000001016b040100000076b08a122b"));
    }

    void readsWritesAndReopens()
    {
        const QString dir = freshDir();
        {
            auto box = Box::open(u"books"_s, dir);
            syncWait(box->put(u"b"_s, u"one"_s));
            syncWait(box->put(u"a"_s, u"two"_s));
            // Replaces "b", the first deleted entry; the removal of "c" below is the second.
            syncWait(box->put(u"b"_s, u"three"_s));
            syncWait(box->put(u"c"_s, u"gone"_s));
            syncWait(box->remove(u"c"_s));
            QCOMPARE(box->get(u"b"_s), std::optional<QString>(u"three"_s));
            QCOMPARE(box->getUtf8(u"a"_s), std::optional<QByteArray>("two"));
            QCOMPARE(box->get(u"c"_s), std::nullopt);
            QCOMPARE(box->deletedEntries(), 2);
        }
        auto box = Box::open(u"books"_s, dir);
        // Keys come back sorted, not in write order.
        QCOMPARE(box->keys(), QStringList({u"a"_s, u"b"_s}));
        // Values follow key order: "two" belongs to "a".
        QCOMPARE(box->values(), QStringList({u"two"_s, u"three"_s}));
        QCOMPARE(box->valuesUtf8(), QList<QByteArray>({"two", "three"}));
        const QList<std::pair<QString, QString>> entries{{u"a"_s, u"two"_s}, {u"b"_s, u"three"_s}};
        QCOMPARE(box->entries(), entries);
        QCOMPARE(box->size(), 2);
        // Counted again while reading: "b" replaced once, "c" removed once.
        QCOMPARE(box->deletedEntries(), 2);
    }

    void valueThenDeletionOpensWithoutTheKey()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        // Frames are written by hand, bypassing put, so open must read a deletion frame that
        // follows a value.
        writeFile(boxFile(dir), textFrame(u"k"_s, u"v"_s) + textFrame(u"k"_s, std::nullopt) +
                                    textFrame(u"gone"_s, std::nullopt));
        ConsoleCapture console;
        auto box = Box::open(u"books"_s, dir);
        // The deletion of "k" drops its value, which is the one counted entry.
        QCOMPARE(box->keys(), QStringList());
        // A deletion of an absent key removes nothing and counts nothing.
        QCOMPARE(box->deletedEntries(), 1);
        // Empty output shows a well-formed file opens without any recovery message.
        QCOMPARE(console.text(), QString());
    }

    void ordersKeysByUtf16CodeUnits()
    {
        const QString smiley = u"\U0001F600"_s; // UTF-16 D83D DE00
        const QString replacement = u"\uFFFD"_s;
        const QStringList written{replacement, u"é"_s, smiley, u"b"_s, u"B"_s, u"ab"_s, u"a"_s, QString()};
        // Sorted by UTF-16 code units, the smiley's high surrogate 0xD83D is below 0xFFFD, so the
        // smiley comes before U+FFFD; the empty key sorts first.
        const QStringList expected{QString(), u"B"_s, u"a"_s, u"ab"_s, u"b"_s, u"é"_s, smiley, replacement};
        // UTF-8 bytes (code points) would put U+FFFD before U+1F600.
        QVERIFY(replacement.toUtf8() < smiley.toUtf8());

        const QString dir = freshDir();
        {
            auto box = Box::open(u"books"_s, dir);
            for (const QString &key : written)
                syncWait(box->put(key, u"value of "_s + key));
            QCOMPARE(box->keys(), expected);
        }
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(box->keys(), expected);
        // The first value belongs to the empty key, so it is just the prefix.
        QCOMPARE(box->values().first(), u"value of "_s);
        QCOMPARE(box->values().last(), u"value of "_s + replacement);
        // Index 6 in expected is the smiley, so its value is read back as UTF-8 bytes.
        QCOMPARE(box->entriesUtf8().at(6).second, (u"value of "_s + smiley).toUtf8());
    }

    void removeOfAbsentKeyWritesNothing()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        syncWait(box->put(u"k"_s, u"v"_s));
        const QByteArray before = readFile(boxFile(dir));
        syncWait(box->remove(u"absent"_s));
        // A 300-character key, too long for put, is also removed without writing anything.
        syncWait(box->remove(QString(300, u'x')));
        QCOMPARE(readFile(boxFile(dir)), before);
        QCOMPARE(box->deletedEntries(), 0);
    }

    void keyLengthLimit_data()
    {
        // The limit is counted in UTF-8 bytes, not characters.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("255 ASCII bytes") << QString(255, u'k') << true;
        QTest::newRow("256 ASCII bytes") << QString(256, u'k') << false;
        // The euro sign is 3 UTF-8 bytes: 85 × 3 = 255, just within the limit.
        QTest::newRow("85 euro signs, 255 bytes") << QString(85, u'€') << true;
        // é is 2 UTF-8 bytes: 128 × 2 = 256, one over.
        QTest::newRow("128 e-acute, 256 bytes") << QString(128, u'é') << false;
        // A lone surrogate has no UTF-8 encoding, so it is refused as invalid rather than too
        // long.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false;
    }
    void keyLengthLimit()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        syncWait(box->put(u"other"_s, u"kept"_s));
        const QByteArray before = readFile(boxFile(dir));

        // nullopt means the put succeeded; otherwise this holds the error message.
        const std::optional<QString> error = failure(box->put(key, u"value"_s));
        if (accepted) {
            QCOMPARE(error, std::nullopt);
            // The first box must be gone before reopening, since a second open in the same process
            // throws.
            box.reset();
            box = Box::open(u"books"_s, dir);
            QCOMPARE(box->get(key), std::optional<QString>(u"value"_s));
        } else {
            QVERIFY(error);
            qInfo() << *error;
            QVERIFY(error->startsWith(u"Key too long"_s) || error->startsWith(u"Invalid key"_s));
            // A refused put leaves the file byte for byte as before and changes no count.
            QCOMPARE(readFile(boxFile(dir)), before);
            QCOMPARE(box->keys(), QStringList({u"other"_s}));
            QCOMPARE(box->deletedEntries(), 0);
        }
    }

    void putUtf8RefusesInvalidUtf8()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        // 0xFF can never appear in UTF-8, so the value is refused before anything is stored.
        QCOMPARE(failure(box->putUtf8(u"k"_s, QByteArray("ab\xff", 3))), u"Value is not valid UTF-8."_s);
        QCOMPARE(box->size(), 0);
        // Nothing at all was appended for the refused value.
        QCOMPARE(readFile(boxFile(dir)), QByteArray());
        syncWait(box->putUtf8(u"k"_s, u"ünïcode"_s.toUtf8()));
        QCOMPARE(box->get(u"k"_s), std::optional<QString>(u"ünïcode"_s));
    }

    // What reads give back is what the file holds, so a reopen agrees.
    void loneSurrogateInValueReadsAsTheFileHoldsIt()
    {
        const QString dir = freshDir();
        // 0xDC00 is a low surrogate with no high one before it.
        const QString value = u"a"_s + QChar(0xDC00) + u"b"_s;
        {
            auto box = Box::open(u"books"_s, dir);
            syncWait(box->put(u"k"_s, value));
            // Already before reopening, the read gives '?' in its place, as the file holds it.
            QCOMPARE(box->get(u"k"_s), std::optional<QString>(u"a?b"_s));
        }
        QCOMPARE(Box::open(u"books"_s, dir)->get(u"k"_s), std::optional<QString>(u"a?b"_s));
    }

    void clearEmptiesBoxAndFile()
    {
        const QString dir = freshDir();
        {
            auto box = Box::open(u"books"_s, dir);
            syncWait(box->put(u"a"_s, u"1"_s));
            syncWait(box->put(u"a"_s, u"2"_s));
            // Clearing also resets the deleted count and truncates the file to nothing.
            syncWait(box->clear());
            QCOMPARE(box->size(), 0);
            QCOMPARE(box->deletedEntries(), 0);
            QCOMPARE(readFile(boxFile(dir)), QByteArray());
            syncWait(box->put(u"b"_s, u"3"_s));
            // The next put starts again at the beginning of the file.
            QCOMPARE(readFile(boxFile(dir)), textFrame(u"b"_s, u"3"_s));
        }
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(box->entries(), (QList<std::pair<QString, QString>>{{u"b"_s, u"3"_s}}));
    }

    void compactsAtThreshold_data()
    {
        QTest::addColumn<int>("liveKeys");
        QTest::addColumn<int>("compactingWrite");
        // More than 60 obsolete frames, and more than 15 % of the live ones.
        QTest::newRow("10 keys: the 61st overwrite") << 10 << 61;
        // 61 of 400 is 15.25 %, past both bounds at once.
        QTest::newRow("400 keys: 61 is 15.25 %") << 400 << 61;
        // 75 of 500 is exactly 15 %, not more, so compaction waits for the 76th.
        QTest::newRow("500 keys: the 76th (15.2 %)") << 500 << 76;
    }
    void compactsAtThreshold()
    {
        QFETCH(int, liveKeys);
        QFETCH(int, compactingWrite);
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        for (int i = 0; i < liveKeys; ++i)
            syncWait(box->put(numberedKey(i), u"first"_s));
        for (int write = 1; write <= compactingWrite; ++write) {
            // (write × 7) % liveKeys always names an existing key, so each write replaces one live
            // frame and adds one deleted entry; with 10 keys the first write hits "key007".
            syncWait(box->put(numberedKey((write * 7) % liveKeys), u"write %1"_s.arg(write)));
            if (write < compactingWrite)
                QCOMPARE(box->deletedEntries(), write);
        }
        // Compaction ran during the last write and reset the count.
        QCOMPARE(box->deletedEntries(), 0);
        const QByteArray file = readFile(boxFile(dir));
        // One frame per live key remains after compaction.
        QCOMPARE(frameEnds(file).size(), liveKeys);
        // The last frame ends exactly at the end of the file, so no partial bytes are left behind.
        QCOMPARE(frameEnds(file).last(), file.size());
        // The intermediate compaction file, named after the box file plus 'c', is gone afterwards.
        QVERIFY(!QFile::exists(boxFile(dir) + u'c'));
        const QStringList values = box->values();
        box.reset();
        box = Box::open(u"books"_s, dir);
        QCOMPARE(box->values(), values);
        // The value from the compacting write itself survived.
        QCOMPARE(box->get(numberedKey((compactingWrite * 7) % liveKeys)),
                 std::optional<QString>(u"write %1"_s.arg(compactingWrite)));
    }

    void compactsAnEmptiedBox()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        // Each round adds one removal; the 61st passes the bound of 60, and with no live entries
        // the percentage bound passes too.
        for (int i = 0; i < 61; ++i) {
            syncWait(box->put(u"k"_s, u"v"_s));
            syncWait(box->remove(u"k"_s));
        }
        // 61 removals (puts of an absent key replace nothing), no live entry.
        QCOMPARE(box->deletedEntries(), 0);
        // Compacting a box with no live entries leaves an empty file.
        QCOMPARE(readFile(boxFile(dir)), QByteArray());
    }

    void compactionCopiesLiveFramesUnchangedInFileOrder()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        const QByteArray intFrame = integerFrame(7, u"seven"_s);
        const QByteArray z = textFrame(u"z"_s, u"last key, first frame"_s);
        const QByteArray a = textFrame(u"a"_s, u"ä"_s);
        // File order is z, an old a, the integer-key frame, gone, gone's removal, then the new a.
        writeFile(boxFile(dir), z + textFrame(u"a"_s, u"old"_s) + intFrame + textFrame(u"gone"_s, u"x"_s) +
                                    textFrame(u"gone"_s, std::nullopt) + a);
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(box->keys(), QStringList({u"a"_s, u"z"_s}));
        QCOMPARE(box->size(), 3); // the integer key is kept, though not listed
        // The old "a" frame and the "gone" frame are the two obsolete ones.
        QCOMPARE(box->deletedEntries(), 2);
        syncWait(box->compact());
        // Survivors are copied byte for byte in file order, not key order, so z stays first.
        QCOMPARE(readFile(boxFile(dir)), z + intFrame + a);
        QCOMPARE(box->deletedEntries(), 0);
        // Positions were updated: a later compaction copies the right bytes.
        syncWait(box->put(u"z"_s, u"new"_s));
        syncWait(box->compact());
        // z's first frame is dropped and its new frame, appended after the first compaction, stays
        // last.
        QCOMPARE(readFile(boxFile(dir)), intFrame + a + textFrame(u"z"_s, u"new"_s));
    }

    void compactionFailsOnUnexpectedEof()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        syncWait(box->put(u"a"_s, u"1"_s));
        syncWait(box->put(u"b"_s, u"2"_s));
        // Cuts the file three bytes into the frame for "b", so compaction runs out of bytes while
        // copying.
        QFile::resize(boxFile(dir), textFrame(u"a"_s, u"1"_s).size() + 3);
        QCOMPARE(failure(box->compact()), u"Could not compact box: Unexpected EOF."_s);
        // A failed compaction leaves no compaction file behind.
        QVERIFY(!QFile::exists(boxFile(dir) + u'c'));
        // The failure does not disturb what the box holds in memory.
        QCOMPARE(box->keys(), QStringList({u"a"_s, u"b"_s}));
    }

    void restoresCompactionFileWhenBoxFileIsMissing()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        // Only the compaction file exists, as if a compaction stopped after the box file was gone.
        writeFile(boxFile(dir) + u'c', textFrame(u"k"_s, u"compacted"_s));
        ConsoleCapture console;
        // Open takes the compaction file as the box file and reports it.
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(console.text(), u"Restoring compacted file.\n"_s);
        QCOMPARE(box->get(u"k"_s), std::optional<QString>(u"compacted"_s));
        QVERIFY(!QFile::exists(boxFile(dir) + u'c'));
        QCOMPARE(readFile(boxFile(dir)), textFrame(u"k"_s, u"compacted"_s));
    }

    void dropsCompactionFileBesideBoxFile()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        writeFile(boxFile(dir), textFrame(u"k"_s, u"box"_s));
        // With both files present, the box file wins and the compaction file is deleted silently.
        writeFile(boxFile(dir) + u'c', textFrame(u"k"_s, u"half-done compaction"_s));
        ConsoleCapture console;
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(console.text(), QString());
        QCOMPARE(box->get(u"k"_s), std::optional<QString>(u"box"_s));
        QVERIFY(!QFile::exists(boxFile(dir) + u'c'));
    }

    void recoversFromLastFrameCutInTheMiddle()
    {
        const QString dir = freshDir();
        QDir().mkpath(dir);
        const QByteArray whole = textFrame(u"a"_s, u"1"_s) + textFrame(u"b"_s, u"2"_s);
        // Only the first 9 bytes of the third frame, leaving an incomplete frame at the end.
        writeFile(boxFile(dir), whole + textFrame(u"c"_s, u"three"_s).left(9));
        ConsoleCapture console;
        auto box = Box::open(u"books"_s, dir);
        QCOMPARE(console.text(), u"Recovering corrupted box.\n"_s);
        QCOMPARE(box->keys(), QStringList({u"a"_s, u"b"_s}));
        // Open truncates the file back to the last whole frame.
        QCOMPARE(readFile(boxFile(dir)), whole);
        // Writing goes on at the new end.
        syncWait(box->put(u"c"_s, u"3"_s));
        QCOMPARE(readFile(boxFile(dir)), whole + textFrame(u"c"_s, u"3"_s));
    }

    void sameProcessCannotOpenTwice()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        try {
            // A different case maps to the same lower-case name and so the same lock.
            auto second = Box::open(u"BOOKS"_s, dir);
            QFAIL("a second open succeeded");
        } catch (const BoxError &error) {
            QVERIFY2(error.message().contains(u"open in another process"_s), qPrintable(error.message()));
        }
        // The refused open does not remove the lock the first box holds.
        QVERIFY(QFile::exists(dir + u"/books.lock"_s));
        syncWait(box->put(u"k"_s, u"still usable"_s));
    }

    void ordinaryWritesAreNotForcedToTheDevice()
    {
        const QString dir = freshDir();
        // FaultyFileSystem logs each file operation; the log is cleared so only the writes below
        // are compared.
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        fs->log.clear();
        syncWait(box->put(u"a"_s, u"1"_s));
        syncWait(box->put(u"a"_s, u"2"_s));
        syncWait(box->remove(u"a"_s));
        // Each write is a single append of a whole frame, 17 bytes for a one-letter key and value
        // and 11 for a removal, with no sync entry in the log.
        QCOMPARE(fs->log, QStringList({u"append books.leafbox 17"_s, u"append books.leafbox 17"_s,
                                       u"append books.leafbox 11"_s}));
    }

    void refusesBadNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("directory");
        QTest::newRow("empty name") << QString() << u"/tmp"_s;
        QTest::newRow("path in name") << u"../books"_s << u"/tmp"_s;
        QTest::newRow("no directory") << u"books"_s << QString();
    }
    // Each row must make open throw BoxError instead of opening a box.
    void refusesBadNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, directory);
        QVERIFY_THROWS_EXCEPTION(BoxError, Box::open(name, directory));
    }
};

// Runs the tests with a QCoreApplication and no GUI, since Box needs no window.
QTEST_GUILESS_MAIN(TestBox)
#include "tst_box.moc"
