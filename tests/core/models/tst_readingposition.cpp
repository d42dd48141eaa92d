#include "models/readinglog.h"

#include "modeltest.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

// Where a reader is in a book, as read from a stored or imported log and as
// changed on a live one: any integer is taken, and what no book can have
// is brought to the nearest page a reader would expect.
class TestReadingPosition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readPositionIsBounded_data()
    {
        QTest::addColumn<QByteArray>("current"); // JSON text; empty: no key
        QTest::addColumn<QByteArray>("total");
        QTest::addColumn<int>("expectedCurrent");
        QTest::addColumn<int>("expectedTotal"); // -1: unknown

        QTest::newRow("ordinary") << QByteArray("41") << QByteArray("300") << 41 << 300;
        QTest::newRow("last page") << QByteArray("299") << QByteArray("300") << 299 << 300;
        QTest::newRow("at the total") << QByteArray("300") << QByteArray("300") << 299 << 300;
        QTest::newRow("largest int, total known")
            << QByteArray("2147483647") << QByteArray("120") << 119 << 120;
        QTest::newRow("largest int, total unknown")
            << QByteArray("2147483647") << QByteArray("null") << 1000000 << -1;
        QTest::newRow("past int") << QByteArray("9223372036854775807") << QByteArray() << 1000000 << -1;
        QTest::newRow("negative page") << QByteArray("-4") << QByteArray("10") << 0 << 10;
        QTest::newRow("most negative page") << QByteArray("-9223372036854775808") << QByteArray() << 0 << -1;
        QTest::newRow("negative total") << QByteArray("3") << QByteArray("-5") << 3 << -1;
        QTest::newRow("empty book") << QByteArray("3") << QByteArray("0") << 0 << 0;
        QTest::newRow("total past the bound")
            << QByteArray("1500000") << QByteArray("2000000") << 999999 << 1000000;
        QTest::newRow("no page") << QByteArray() << QByteArray("7") << 0 << 7;
    }
    void readPositionIsBounded()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, total);
        QFETCH(int, expectedCurrent);
        QFETCH(int, expectedTotal);
        QByteArray text = R"({"id":"l","bookId":"b","chatMessages":[],)";
        if (!current.isEmpty())
            text += R"("currentPage":)" + current + ",";
        if (!total.isEmpty())
            text += R"("totalPages":)" + total + ",";
        text += R"("createdAt":"2025-03-01T14:05:09.120","updatedAt":"2025-03-01T14:05:09.120"})";
        const ReadingLog log = ReadingLog::fromJson(parseText(text));
        QCOMPARE(log.currentPage(), expectedCurrent);
        QCOMPARE(log.totalPages().value_or(-1), expectedTotal);
        // The next page's number is always there to be computed.
        QVERIFY(log.currentPage() + 1 > log.currentPage());
    }

    // The place in the text: written only when known, so a log of the older
    // form reads and writes back as it was; an offset is never below 0.
    void placeInTheText_data()
    {
        QTest::addColumn<QByteArray>("stored");  // the "currentChar" value; empty: no key
        QTest::addColumn<qint64>("expected");    // -1: none
        QTest::addColumn<QByteArray>("written"); // the key as written back; empty: none
        QTest::newRow("older log") << QByteArray() << qint64(-1) << QByteArray();
        QTest::newRow("null") << QByteArray("null") << qint64(-1) << QByteArray();
        QTest::newRow("an offset") << QByteArray("141023") << qint64(141023)
                                   << QByteArray(R"("currentChar":141023,)");
        QTest::newRow("past 32 bits")
            << QByteArray("6000000000") << qint64(6000000000) << QByteArray(R"("currentChar":6000000000,)");
        QTest::newRow("negative") << QByteArray("-7") << qint64(0) << QByteArray(R"("currentChar":0,)");
    }
    void placeInTheText()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint64, expected);
        QFETCH(QByteArray, written);
        QByteArray text = R"({"id":"l","bookId":"b","pageSummaries":[],"chatMessages":[],"currentPage":4,)";
        if (!stored.isEmpty())
            text += R"("currentChar":)" + stored + ",";
        text +=
            R"("totalPages":9,"createdAt":"2025-03-01T14:05:09.120","updatedAt":"2025-03-01T14:05:09.120"})";
        const ReadingLog log = ReadingLog::fromJson(parseText(text));
        QCOMPARE(log.currentPage(), 4);
        QCOMPARE(log.currentChar().value_or(-1), expected);
        const QByteArray back = json::dump(log.toJson());
        QCOMPARE(
            back,
            R"({"id":"l","bookId":"b","pageSummaries":[],"chatMessages":[],"currentPage":4,)" + written +
                R"("totalPages":9,"createdAt":"2025-03-01T14:05:09.120","updatedAt":"2025-03-01T14:05:09.120"})");
        // A copy keeps the place.
        QCOMPARE(log.copyWith().currentChar(), log.currentChar());
    }

    void livePositionIsBounded()
    {
        ReadingLog log(u"b"_s);
        log.setCurrentPage(std::numeric_limits<int>::max());
        QCOMPARE(log.currentPage(), ReadingLog::maxPages);
        log.setCurrentPage(-1);
        QCOMPARE(log.currentPage(), 0);
        log.setTotalPages(std::numeric_limits<int>::max());
        QCOMPARE(log.totalPages(), std::optional<int>(ReadingLog::maxPages));
        log.setTotalPages(-5);
        QCOMPARE(log.totalPages(), std::nullopt);
        log.setTotalPages(250);
        log.setCurrentPage(249);
        QCOMPARE(log.currentPage(), 249);
        QCOMPARE(log.totalPages(), std::optional<int>(250));
        log.setPosition(12, -30);
        QCOMPARE(log.currentChar(), std::optional<qint64>(0));
        log.setPosition(13, std::nullopt);
        QCOMPARE(log.currentPage(), 13);
        QCOMPARE(log.currentChar(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReadingPosition)
#include "tst_readingposition.moc"
