/*
 * Checks how side files of damaged boxes are found, counted and salvaged. Each test writes raw box
 * bytes into a temporary folder, built from frames that bookFrame and textFrame make. It then
 * calls SetAsideFiles::find on the folder and checks the File entries it lists. salvage takes
 * those entries and a progress callback and returns a Recovered set of books, logs and a refused
 * count. find must list only files named after a box with a damaged suffix, not the live box file
 * and not a side file of another name.
 */
#include "boxstore/box.h"
#include "models/book.h"
#include "models/readinglog.h"
#include "storage/setasidefiles.h"
#include "util/json.h"
#include "util/syncwait.h"

#include "boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace boxtest;

namespace {

// Serialises a Book with this id, title and content as JSON and wraps it in a text frame keyed by
// the id, the form a record takes inside a box file; content defaults to non-empty text.
QByteArray bookFrame(const QString &id, const QString &title, const QString &content = u"Text."_s)
{
    const Book book{id, title, u"An Author"_s, content, BookSource::file, {}, {}};
    return textFrame(id, QString::fromUtf8(json::dump(book.toJson())));
}

} // namespace

// Side files of damaged boxes as the library finds them: how many records
// each stands for, and what a salvage brings back from them.
class TestSetAsideFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A record is each stretch no sound frame covers and each sound frame.
    void countsTheRecordsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QByteArray damaged = bookFrame(u"a"_s, u"A"_s);
        // Flipping one bit inside the frame makes it unsound, so the whole frame counts as one
        // damaged record.
        damaged[9] = char(damaged.at(9) ^ 0x01);
        QTest::newRow("one damaged record") << damaged << 1;
        // The damaged stretch counts once and each of the two sound frames once, giving 3.
        QTest::newRow("a damaged start and two sound records")
            << damaged + bookFrame(u"b"_s, u"B"_s) + bookFrame(u"c"_s, u"C"_s) << 3;
        // The trailing bytes form a stretch no sound frame covers, so damage, a sound frame and
        // that stretch give 3.
        QTest::newRow("damage, a sound record, damage")
            << damaged + bookFrame(u"b"_s, u"B"_s) + QByteArray("\x02\x00torn") << 3;
        // Cutting the last 3 bytes leaves an incomplete frame, counted as one record.
        QTest::newRow("a torn end") << bookFrame(u"a"_s, u"A"_s).chopped(3) << 1;
    }
    void countsTheRecordsSetAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        QTemporaryDir dir;
        // Only this file is a side file of a box: the live box file and the side file whose base
        // name is no box must be left out, which the size check of 1 below proves.
        writeFile(dir.filePath(u"books.leafbox.damaged-20250101-100000"_s), bytes);
        writeFile(dir.filePath(u"books.leafbox"_s), bookFrame(u"x"_s, u"Not set aside"_s));
        writeFile(dir.filePath(u"notes.txt.damaged-20250101-100000"_s), "not a side file of a box");
        const QList<SetAsideFiles::File> files = SetAsideFiles::find(dir.path());
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().boxName, u"books"_s);
        // bytes is the file's full size, damaged stretches included.
        QCOMPARE(files.first().bytes, bytes.size());
        QCOMPARE(files.first().records, records);
    }

    // Opening a damaged box leaves a side file that the next start finds.
    void findsWhatOpeningSetAside()
    {
        QTemporaryDir dir;
        QByteArray box = bookFrame(u"a"_s, u"A"_s) + bookFrame(u"b"_s, u"B"_s) + bookFrame(u"c"_s, u"C"_s);
        // Flips a bit at a fixed offset into the second frame, so only record b is damaged.
        box[bookFrame(u"a"_s, u"A"_s).size() + 8] ^= 0x40;
        writeFile(dir.filePath(Box::fileName(u"books"_s)), box);
        {
            // The scope ends the opened box before find reads the folder.
            ConsoleCapture console;
            const auto opened = Box::open(u"books"_s, dir.path());
            // Opening keeps the sound records a and c and sets the damaged frame aside.
            QCOMPARE(opened->keys(), (QStringList{u"a"_s, u"c"_s}));
        }
        const QList<SetAsideFiles::File> files = SetAsideFiles::find(dir.path());
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().records, 1);
        // The side file holds exactly the damaged frame's bytes and nothing else.
        QCOMPARE(files.first().bytes, bookFrame(u"b"_s, u"B"_s).size());
    }

    // Books and logs come back as the import would take them, the latest of
    // each; settings, cached pages and records the import refuses do not.
    void salvageBringsBackBooksAndLogs()
    {
        QTemporaryDir dir;
        const ReadingLog log(ReadingLog::Fields{.id = u"log-1"_s, .bookId = u"a"_s, .currentPage = 3});
        // The first side file starts with bytes that form no sound frame, then an old version of
        // book a, a reading log, a settings record and a book with empty text.
        const QByteArray first = QByteArray("\x05\x00\x00\x00gone", 8) + bookFrame(u"a"_s, u"Old title"_s) +
                                 textFrame(u"log-1"_s, QString::fromUtf8(json::dump(log.toJson()))) +
                                 textFrame(u"app_settings"_s, u"{\"darkMode\":false}"_s) +
                                 bookFrame(u"empty"_s, u"No text"_s, QString());
        // The second file's name sorts later; it renames a, adds b, then deletes b with a frame
        // carrying no value, and adds c.
        const QByteArray second = bookFrame(u"a"_s, u"New title"_s) + bookFrame(u"b"_s, u"B"_s) +
                                  textFrame(u"b"_s, std::nullopt) + bookFrame(u"c"_s, u"C"_s);
        writeFile(dir.filePath(u"books.leafbox.damaged-20250101-100000"_s), first);
        writeFile(dir.filePath(u"books.leafbox.damaged-20250102-100000"_s), second);
        const QList<SetAsideFiles::File> files = SetAsideFiles::find(dir.path());
        QCOMPARE(files.size(), 2);

        qint64 last = 0;
        qint64 total = 0;
        const SetAsideFiles::Recovered recovered =
            SetAsideFiles::salvage(files, [&](qint64 done, qint64 all) {
                QVERIFY(done >= last);
                last = done;
                total = all;
            });
        QCOMPARE(total, first.size() + second.size());
        QCOMPARE(last, total);
        QStringList titles;
        for (const Book &book : recovered.books)
            titles.append(book.id + u':' + book.title);
        // "b" was deleted within its file; "a" was renamed later.
        QCOMPARE(titles, (QStringList{u"a:New title"_s, u"c:C"_s}));
        QCOMPARE(recovered.logs.size(), 1);
        QCOMPARE(recovered.logs.first().currentPage(), 3);
        QCOMPARE(recovered.refused, 1);
    }
};

QTEST_GUILESS_MAIN(TestSetAsideFiles)
#include "tst_setasidefiles.moc"
