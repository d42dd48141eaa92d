/*
 * Exercises the box command in process through runBoxCommand, with standard output and error
 * captured in strings so each case can check the exit code and both streams. Cases build a box
 * either through Box with syncWait or by writing raw frames with the boxtest helpers, then run
 * dump, verify or salvage and check the text. Where reading must not write, snapshot of the folder
 * is compared before and after. Each case works in its own folder from freshDir, under one
 * QTemporaryDir, so no case sees another's files. Data-driven cases pair a _data slot with its
 * namesake through QTest rows.
 */
#include "boxcommand.h"

#include "boxstore/box.h"
#include "models/book.h"
#include "models/readinglog.h"
#include "storage/importdocument.h"
#include "util/json.h"

#include "boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace boxtest;

class TestBoxCommand : public QObject
{
    Q_OBJECT

private:
    // Removed with the test object, taking every folder freshDir made along with it.
    QTemporaryDir m_tmp;
    // Numbers the folders handed out; it is pre-incremented, so the first folder is d1.
    int m_counter = 0;

    // Exit code and the whole text each stream received during one run.
    struct Result
    {
        int code;
        QString out;
        QString err;
    };
    // QTextStream buffers its writes, so both streams are flushed before their strings are copied
    // out; without that, out and err could come back short.
    static Result runCommand(const QStringList &args)
    {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int code = runBoxCommand(args, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    // A new, existing, empty folder per call: with m_counter at 0 the first call makes d1, the
    // next d2.
    QString freshDir()
    {
        const QString dir = m_tmp.filePath(u"d%1"_s.arg(++m_counter));
        QDir().mkpath(dir);
        return dir;
    }

private Q_SLOTS:
    // The app keeps its boxes open; the tool reads beside it.
    void dumpsAnOpenBoxInKeyOrder()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        // Keys cover a replacement character and a character outside the Basic Multilingual Plane,
        // and "a" is written after both, so the expected first line shows the order is by key, not
        // by write.
        syncWait(box->put(u"\uFFFD"_s, u"replacement"_s));
        syncWait(box->put(u"\U0001F600"_s, u"{\"json\":\"text\"}"_s));
        syncWait(box->put(u"a"_s, u"first"_s));
        syncWait(box->put(u"b"_s, u"gone"_s));
        // Four puts and one removal leave three lines to dump.
        syncWait(box->remove(u"b"_s));
        // Bytes of every file before the dump, to prove afterwards that the dump changed nothing.
        const QMap<QString, QByteArray> before = snapshot(dir);

        // A trailing slash, and the name "Books" for a box opened as "books", still reach the same
        // box, as the three lines show.
        const Result result = runCommand({u"dump"_s, dir + u'/', u"Books"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.err, QString());
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QList<std::pair<QString, QString>> dumped;
        for (const QString &line : lines) {
            // Each output line is parsed as one JSON object, and its key and value are read as
            // strings.
            const Json entry = json::parse(json::toStd(line));
            dumped.append({json::requireString(entry, "key"), json::requireString(entry, "value")});
        }
        // Same pairs, in the same order, as the open box itself reports.
        QCOMPARE(dumped, box->entries());
        // Exact form of one line: compact JSON, key before value.
        QCOMPARE(lines.at(0), uR"({"key":"a","value":"first"})"_s);
        QCOMPARE(snapshot(dir), before);
        // A put after the dump still succeeds, so the box stayed usable while the tool read it.
        syncWait(box->put(u"c"_s, u"the box is still ours"_s));
    }

    void verifiesASoundBox()
    {
        const QString dir = freshDir();
        // Five frames, where "a" is written twice and then deleted, leaving 3 and "b" live.
        writeFile(dir + u"/books.leafbox"_s, textFrame(u"a"_s, u"1"_s) + textFrame(u"a"_s, u"2"_s) +
                                                 integerFrame(3, u"three"_s) +
                                                 textFrame(u"a"_s, std::nullopt) + textFrame(u"b"_s, u"4"_s));
        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 0);
        QVERIFY2(
            result.out.contains(u"frames: 5\nlive entries: 2\ndeleted entries: 2\ndamaged tail: none\n"_s),
            qPrintable(result.out));

        // The integer key is dumped as a JSON number, and it comes before the text key "b".
        const Result dumped = runCommand({u"dump"_s, dir, u"books"_s});
        QCOMPARE(dumped.out, uR"({"key":3,"value":"three"})"
                             u"\n"
                             uR"({"key":"b","value":"4"})"
                             u"\n"_s);
    }

    void reportsADamagedTailWithoutCuttingIt()
    {
        const QString dir = freshDir();
        const QByteArray whole = textFrame(u"a"_s, u"1"_s) + textFrame(u"b"_s, u"2"_s);
        QByteArray bad = textFrame(u"c"_s, u"3"_s);
        // Flipping one bit in the last byte of frame c breaks that frame's checksum, which is the
        // reason the expected message gives.
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x10);
        // Frame d is sound, but because it follows the damage it counts as part of the tail.
        writeFile(dir + u"/books.leafbox"_s, whole + bad + textFrame(u"d"_s, u"4"_s));
        const QMap<QString, QByteArray> before = snapshot(dir);

        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 1);
        // Prints the report in the test log, to help when the checks below fail.
        qInfo() << result.out;
        // Only a and b, the frames before the damage, are counted.
        QVERIFY(result.out.contains(u"frames: 2\nlive entries: 2\n"_s));
        // The tail starts where the sound frames end, at whole.size(), and its length is the
        // broken frame plus d's frame, because reading stops at the first bad frame.
        QVERIFY(result.out.contains(
            u"damaged tail: from byte %1 (%2 bytes): checksum does not match"_s.arg(whole.size())
                .arg(bad.size() + textFrame(u"d"_s, u"4"_s).size())));

        const Result dumped = runCommand({u"dump"_s, dir, u"books"_s});
        // Dump still prints the two sound lines, but it exits 1 and names the tail on standard
        // error.
        QCOMPARE(dumped.code, 1);
        QCOMPARE(dumped.out.count(u'\n'), 2);
        QVERIFY(dumped.err.startsWith(u"damaged tail: from byte %1"_s.arg(whole.size())));
        // Neither verify nor dump cuts the file.
        QCOMPARE(snapshot(dir), before);
    }

    void reportsAnUndecodableFrame()
    {
        const QString dir = freshDir();
        const QByteArray first = textFrame(u"a"_s, u"1"_s);
        // frameAround gives a frame whose checksum holds, so verify gets as far as decoding it and
        // reports the offset where that frame starts, first.size().
        writeFile(dir + u"/books.leafbox"_s, first + frameAround(QByteArray("\x05\x01k", 3)));
        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.out.contains(
                     u"undecodable frame at byte %1: Unsupported key type. Frame might be corrupted."_s.arg(
                         first.size())),
                 qPrintable(result.out));
        // Dump refuses the same file as well.
        QCOMPARE(runCommand({u"dump"_s, dir, u"books"_s}).code, 1);
    }

    void readsALoneCompactionFile()
    {
        const QString dir = freshDir();
        // Only the compaction file exists, with no main box file beside it.
        writeFile(dir + u"/books.leafboxc"_s, textFrame(u"a"_s, u"1"_s));
        const Result result = runCommand({u"dump"_s, dir, u"books"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.out, uR"({"key":"a","value":"1"})"
                             u"\n"_s);
        // Dump notes on standard error that it read from the compaction file.
        QVERIFY(result.err.contains(u"compaction file"_s));
        // Reading does not create or rename the main box file.
        QVERIFY(!QFile::exists(dir + u"/books.leafbox"_s));
    }

    // A bit flipped in the first frame of a books box: opening keeps every
    // later record and sets aside that frame alone. A side file that holds
    // more (as one made from a damaged start to the end of the file) gives
    // back, through a salvage, every later book and log as a document the
    // import takes.
    void salvagesWhatADamagedStartLeftAside()
    {
        const QString dir = freshDir();
        QStringList bookIds;
        {
            auto box = Box::open(u"books"_s, dir);
            // Fifty books, ids book-00 to book-49, padded to two digits.
            for (int i = 0; i < 50; ++i) {
                const Book book{u"book-%1"_s.arg(i, 2, 10, QChar(u'0')),
                                u"Title %1"_s.arg(i),
                                u"Author"_s,
                                u"Text of book %1.\n\nSecond paragraph."_s.arg(i),
                                BookSource::file,
                                {},
                                {}};
                syncWait(box->putUtf8(book.id, json::dump(book.toJson())));
                bookIds.append(book.id);
            }
            // A later version of one book, and one deleted.
            const Book renamed{u"book-07"_s,     u"Renamed"_s, u"Author"_s, u"New text"_s,
                               BookSource::file, {},           {}};
            // A second frame for book-07; the salvage must keep this later one.
            syncWait(box->putUtf8(renamed.id, json::dump(renamed.toJson())));
            syncWait(box->remove(u"book-09"_s));
            bookIds.removeAll(u"book-09"_s);
            const ReadingLog log(
                ReadingLog::Fields{.id = u"log-1"_s, .bookId = u"book-03"_s, .currentPage = 4});
            syncWait(box->putUtf8(log.id(), json::dump(log.toJson())));
            // Settings, a key in the shape of a cache entry, and a book with empty content; the
            // salvage leaves each out of the books it writes.
            syncWait(box->put(u"app_settings"_s, u"{\"darkMode\":false}"_s));
            syncWait(box->put(u"book-11_18.0_1.70_24_24_800_600"_s,
                              uR"({"bookId":"book-11","layoutKey":"k","pages":[]})"_s));
            syncWait(
                box->put(u"no-text"_s, uR"({"id":"no-text","title":"Empty","author":"A","content":""})"_s));
        }
        QByteArray bytes = readFile(dir + u"/books.leafbox"_s);
        // End offset of frame 0, used below to check what the box set aside.
        const qint64 firstFrame = frameEnds(bytes).value(0);
        // Byte 20 lies inside the first frame, the one for book-00.
        bytes[20] = char(bytes.at(20) ^ 0x01);
        writeFile(dir + u"/books.leafbox"_s, bytes);
        {
            ConsoleCapture console;
            auto box = Box::open(u"books"_s, dir);
            // The other books, a log, the settings, a cache entry and a book without text.
            QCOMPARE(box->size(), bookIds.size() - 1 + 4);
            QVERIFY(!box->contains(bookIds.first()));
            QVERIFY(box->contains(bookIds.last()));
            // Opening set aside a file that holds exactly the damaged first frame.
            QVERIFY(box->setAside());
            QCOMPARE(readFile(box->setAside()->path), bytes.left(firstFrame));
        }
        const QString sidePath = dir + u"/books.leafbox.damaged-from-the-start"_s;
        // The side file copies the whole damaged file, so it holds every frame after the damage as
        // well.
        writeFile(sidePath, bytes);

        const QString output = dir + u"/recovered.json"_s;
        const Result result = runCommand({u"salvage"_s, sidePath, output});
        qInfo().noquote() << result.out << result.err;
        QCOMPARE(result.code, 0);
        // Books book-01 to book-49 without book-09 make 48. The settings and the cache entry are
        // the two values left out, and the book without text is listed on its own line.
        QVERIFY2(result.out.contains(u"books: 48\nreading logs: 1\nother values left out: 2\n"_s),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(u"  no-text: Book \"Empty\" has no text"_s), qPrintable(result.out));
        // The written document must have neither the group nor the other read bit set.
        QCOMPARE(QFile::permissions(output) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ImportDocument document = ImportDocument::parse(QString::fromUtf8(file.readAll()));
        QStringList recovered;
        for (const Book &book : document.books)
            recovered.append(book.id);
        // Drops book-00, so the expected list is book-01 to book-49 without book-09, in order.
        bookIds.removeFirst(); // the damaged frame
        QCOMPARE(recovered, bookIds);
        const auto renamed = std::find_if(document.books.begin(), document.books.end(),
                                          [](const Book &book) { return book.id == u"book-07"_s; });
        QCOMPARE(renamed->title, u"Renamed"_s);
        QCOMPARE(document.readingLogs.size(), 1);
        QCOMPARE(document.readingLogs.first().currentPage(), 4);
        // Settings found in the box are not carried into the document.
        QVERIFY(!document.settings);

        // The output is never written over.
        const Result again = runCommand({u"salvage"_s, sidePath, output});
        // Rerunning with the same output path exits 1 and leaves the file as it was.
        QCOMPARE(again.code, 1);
        QVERIFY(again.err.contains(u"exists already"_s));
    }

    // Sound frames are found however they lie: after garbage, after a
    // frame whose checksum holds but which does not decode, after a frame
    // cut short, and overlapping nothing.
    void salvageFindsFramesPastDamage_data()
    {
        QTest::addColumn<QByteArray>("damage"); // put between the two books
        QTest::addColumn<int>("frames");
        QTest::newRow("nothing") << QByteArray() << 2;
        // The length is given explicitly, so the embedded zero byte and everything after it are
        // kept.
        QTest::newRow("garbage") << QByteArray("\x00\x01\x02 not a frame \xff\xff\xff\x7f", 20) << 2;
        QTest::newRow("checksum holds, key kind wrong") << frameAround(QByteArray("\x07\x01k", 3)) << 2;
        QTest::newRow("checksum holds, value cut")
            << frameAround(QByteArray("\x01\x01k\x04\x09\x00\x00\x00v", 9)) << 2;
        // Dropping the last five bytes leaves a frame cut short.
        QTest::newRow("frame cut short") << textFrame(u"cut"_s, u"gone"_s).chopped(5) << 2;
        // A deletion of b1 is a third sound frame, and it removes b1, so only b2 is left to
        // import.
        QTest::newRow("a sound deletion") << textFrame(u"b1"_s, std::nullopt) << 3;
        QTest::newRow("zero lengths") << QByteArray(40, '\0') << 2;
    }
    void salvageFindsFramesPastDamage()
    {
        QFETCH(QByteArray, damage);
        QFETCH(int, frames);
        const auto book = [](const QString &id) {
            return textFrame(
                id, QString::fromUtf8(
                        json::dump(Book{id, u"T"_s, u"A"_s, u"Text"_s, BookSource::file, {}, {}}.toJson())));
        };
        const QString dir = freshDir();
        // Stray bytes before the first frame and after the last one, so the search has to skip
        // junk at both ends as well as in the middle.
        writeFile(dir + u"/tail"_s, QByteArray("\x13\x00") + book(u"b1"_s) + damage + book(u"b2"_s) + "\x05");
        const Result result = runCommand({u"salvage"_s, dir + u"/tail"_s, dir + u"/out.json"_s});
        QCOMPARE(result.code, 0);
        // The number of frames found is the first line of the report.
        QVERIFY2(result.out.startsWith(u"frames found: %1\n"_s.arg(frames)), qPrintable(result.out));
        QFile file(dir + u"/out.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ImportDocument document = ImportDocument::parse(QString::fromUtf8(file.readAll()));
        // Only the deletion row leaves one book; every other row keeps both b1 and b2.
        QCOMPARE(document.books.size(), frames == 3 ? 1 : 2);
        QCOMPARE(document.books.last().id, u"b2"_s);
    }

    void salvageOfNothingWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("garbage, not frames");
        // The only frame holds settings, which the salvage leaves out, so nothing is left to
        // import.
        QTest::newRow("only settings") << textFrame(u"app_settings"_s, u"{\"darkMode\":true}"_s);
    }
    void salvageOfNothingWritesNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString dir = freshDir();
        writeFile(dir + u"/tail"_s, bytes);
        const Result result = runCommand({u"salvage"_s, dir + u"/tail"_s, dir + u"/out.json"_s});
        QCOMPARE(result.code, 1);
        QVERIFY(result.out.contains(u"nothing to import"_s));
        // With nothing to import, no output file is made at all.
        QVERIFY(!QFile::exists(dir + u"/out.json"_s));
    }

    // What is wrong comes first, then how to call the command; nothing is
    // read or written.
    void refusesWrongArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // how standard error starts
        // The usage line follows each argument problem, but not a missing box or file, which exits
        // 1.
        const QString usage = u"\nusage: ambleleaf-tool box dump DIR NAME\n"_s;
        QTest::newRow("nothing") << QStringList() << 2 << u"no ACTION given"_s + usage;
        QTest::newRow("unknown action")
            << QStringList({u"list"_s, u"/tmp"_s, u"books"_s}) << 2 << u"unknown action: list"_s + usage;
        QTest::newRow("no name") << QStringList({u"dump"_s, u"/tmp"_s}) << 2
                                 << u"dump needs DIR and NAME"_s + usage;
        QTest::newRow("one word too many") << QStringList({u"verify"_s, u"/tmp"_s, u"books"_s, u"more"_s})
                                           << 2 << u"unexpected argument: more"_s + usage;
        QTest::newRow("unknown option") << QStringList({u"verify"_s, u"/tmp"_s, u"--repair"_s, u"books"_s})
                                        << 2 << u"unknown option: --repair"_s + usage;
        QTest::newRow("unknown short option") << QStringList({u"-x"_s, u"dump"_s, u"/tmp"_s, u"books"_s}) << 2
                                              << u"unknown option: -x"_s + usage;
        QTest::newRow("no such box") << QStringList({u"verify"_s, u"/nonexistent"_s, u"books"_s}) << 1
                                     << u"No box file at /nonexistent/books.leafbox"_s;
        QTest::newRow("salvage without output") << QStringList({u"salvage"_s, u"/nonexistent/tail"_s}) << 2
                                                << u"salvage needs DAMAGED-FILE and OUTPUT.json"_s + usage;
        QTest::newRow("salvage of no file")
            << QStringList({u"salvage"_s, u"/nonexistent/tail"_s, u"/tmp/x.json"_s}) << 1
            << u"Cannot read /nonexistent/tail"_s;
    }
    void refusesWrongArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Result result = runCommand(args);
        QCOMPARE(result.code, code);
        // Standard output stays empty in every row.
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.startsWith(message), qPrintable(result.err));
    }

    // Help goes to standard output, and asking for it runs nothing.
    void answersHelp_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--help") << QStringList{u"--help"_s};
        // -h after an action and a path is still taken as a request for help, so the missing file
        // is never read.
        QTest::newRow("-h after an action") << QStringList{u"salvage"_s, u"/nonexistent/tail"_s, u"-h"_s};
    }
    void answersHelp()
    {
        QFETCH(QStringList, args);
        const Result result = runCommand(args);
        // Help exits 0 and writes nothing to standard error.
        QCOMPARE(result.code, 0);
        QCOMPARE(result.err, QString());
        QVERIFY2(result.out.startsWith(u"usage: ambleleaf-tool box dump DIR NAME\n"_s),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(u"salvage writes the books"_s), qPrintable(result.out));
        QVERIFY2(result.out.contains(u"--help"_s), qPrintable(result.out));
    }
};

QTEST_GUILESS_MAIN(TestBoxCommand)
#include "tst_boxcommand.moc"
