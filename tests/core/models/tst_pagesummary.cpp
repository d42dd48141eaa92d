/*
 * Checks the JSON form of PageSummary: the keys written and their order, the trip back to an equal
 * value, how nulls and unknown keys are read, and the exact error for each bad field. A page
 * summary leaves out endPage and tier, while a span writes both. The optional startChar and
 * endChar come last, and only together. createdAt is a local date-time written with three fraction
 * digits, or six when a microsecond part is set.
 */
#include "models/pagesummary.h"

#include "modeltest.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPageSummary : public QObject
{
    Q_OBJECT

private:
    // Dereferences the parse result, so it expects text that parses.
    static LocalDateTime at(const QString &text) { return *LocalDateTime::parse(text); }

private Q_SLOTS:
    void writes_data()
    {
        QTest::addColumn<int>("pageNumber");
        QTest::addColumn<int>("endPage"); // 0: absent
        QTest::addColumn<int>("tier");
        QTest::addColumn<qint64>("startChar"); // -1: no range
        QTest::addColumn<qint64>("endChar");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("page summary has neither endPage nor tier")
            << 7 << 0 << 0 << qint64(-1) << qint64(-1)
            << QByteArray(
                   R"({"pageNumber":7,"summary":"Pierre at the soirée.","createdAt":"2025-03-01T14:05:09.120"})");
        QTest::newRow("tier-2 span has both")
            << 26 << 50 << 2 << qint64(-1) << qint64(-1)
            << QByteArray(R"({"pageNumber":26,"endPage":50,"tier":2,"summary":"Pierre at the soirée.",)"
                          R"("createdAt":"2025-03-01T14:05:09.120"})");
        // The range comes after the keys an older reader knows.
        QTest::newRow("page summary with its text range")
            << 7 << 0 << 0 << qint64(10240) << qint64(11873)
            << QByteArray(
                   R"({"pageNumber":7,"summary":"Pierre at the soirée.","createdAt":"2025-03-01T14:05:09.120",)"
                   R"("startChar":10240,"endChar":11873})");
        QTest::newRow("span with a range past 32 bits")
            << 1 << 125 << 3 << qint64(0) << qint64(5000000000)
            << QByteArray(R"({"pageNumber":1,"endPage":125,"tier":3,"summary":"Pierre at the soirée.",)"
                          R"("createdAt":"2025-03-01T14:05:09.120","startChar":0,"endChar":5000000000})");
    }
    void writes()
    {
        QFETCH(int, pageNumber);
        QFETCH(int, endPage);
        QFETCH(int, tier);
        QFETCH(qint64, startChar);
        QFETCH(qint64, endChar);
        QFETCH(QByteArray, text);
        // An endPage of 0 maps to no end page. A startChar of -1 leaves both range fields unset,
        // since endChar follows startChar's test.
        const PageSummary summary{
            .pageNumber = pageNumber,
            .endPage = endPage ? std::optional<int>(endPage) : std::nullopt,
            .tier = tier,
            .summary = u"Pierre at the soirée."_s,
            .createdAt = at(u"2025-03-01T14:05:09.120"_s),
            .startChar = startChar >= 0 ? std::optional(startChar) : std::nullopt,
            .endChar = startChar >= 0 ? std::optional(endChar) : std::nullopt,
        };
        // Tier 0 and an absent endPage are left out of the text, not written as 0 or null.
        QCOMPARE(json::dump(summary.toJson()), text);
        // And back: the same value, including an absent end page and tier 0.
        QCOMPARE(PageSummary::fromJson(parseText(text)), summary);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("endPage"); // 0: absent
        QTest::addColumn<int>("tier");
        // Null endPage and tier read as absent, giving tier 0 and no end.
        QTest::newRow("nulls give tier 0, no end")
            << QByteArray(
                   R"({"pageNumber":3,"endPage":null,"tier":null,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << 0 << 0;
        // An unknown key holding an array is skipped without an error.
        QTest::newRow("unknown keys ignored")
            << QByteArray(
                   R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000","mood":[1]})")
            << 0 << 0;
        QTest::newRow("tier 3 span")
            << QByteArray(
                   R"({"pageNumber":1,"endPage":125,"tier":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << 125 << 3;
    }
    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, endPage);
        QFETCH(int, tier);
        const PageSummary summary = PageSummary::fromJson(parseText(text));
        QCOMPARE(summary.endPage.value_or(0), endPage);
        QCOMPARE(summary.tier, tier);
        // coverageEnd falls back to pageNumber when there is no endPage: 3 for the first two rows
        // and 125 for the span.
        QCOMPARE(summary.coverageEnd(), endPage ? endPage : summary.pageNumber);
    }

    void keepsMicroseconds()
    {
        // Six fraction digits: microsecond() gives the 417 past the 120 milliseconds, and writing
        // returns the same six digits.
        const QByteArray text = R"({"pageNumber":1,"summary":"s","createdAt":"2025-03-01T14:05:09.120417"})";
        const PageSummary summary = PageSummary::fromJson(parseText(text));
        QCOMPARE(summary.createdAt.microsecond(), 417);
        QCOMPARE(json::dump(summary.toJson()), text);
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("real page number")
            << QByteArray(R"({"pageNumber":3.0,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << u"pageNumber: expected an integer, found a real"_s;
        QTest::newRow("page number as text")
            << QByteArray(R"({"pageNumber":"3","summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << u"pageNumber: expected an integer, found a string"_s;
        // 4294967297 is 2^32 + 1, past what an int holds.
        QTest::newRow("page number beyond int")
            << QByteArray(R"({"pageNumber":4294967297,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << u"pageNumber: integer out of range"_s;
        QTest::newRow("missing summary")
            << QByteArray(R"({"pageNumber":3,"createdAt":"2025-01-02T03:04:05.000"})")
            << u"summary: expected a string, found nothing"_s;
        QTest::newRow("real tier")
            << QByteArray(
                   R"({"pageNumber":3,"tier":1.5,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << u"tier: expected an integer, found a real"_s;
        QTest::newRow("boolean end page")
            << QByteArray(
                   R"({"pageNumber":3,"endPage":true,"summary":"s","createdAt":"2025-01-02T03:04:05.000"})")
            << u"endPage: expected an integer, found a boolean"_s;
        // Date-time errors quote the text found. A well-formed string naming a day that does not
        // exist is refused the same way.
        QTest::newRow("unparsable date-time")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":"yesterday"})")
            << u"createdAt: expected a date-time, found \"yesterday\""_s;
        QTest::newRow("impossible date")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":"2025-02-30T10:00:00.000"})")
            << u"createdAt: expected a date-time, found \"2025-02-30T10:00:00.000\""_s;
        // A number for createdAt fails the string check before any date parsing.
        QTest::newRow("numeric date-time")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":1700000000})")
            << u"createdAt: expected a string, found an integer"_s;
        // When the value itself is not an object, the error is named pageSummary.
        QTest::newRow("not an object")
            << QByteArray(R"("s")") << u"pageSummary: expected an object, found a string"_s;
        // A range decides what the companion may be told: half of one, or
        // one running backwards, is refused rather than guessed at.
        QTest::newRow("start without end")
            << QByteArray(
                   R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000","startChar":5})")
            << u"startChar and endChar: expected both or neither"_s;
        QTest::newRow("end without start")
            << QByteArray(
                   R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000","endChar":5})")
            << u"startChar and endChar: expected both or neither"_s;
        // A range must start at 0 or later and must not run backwards; the error shows both bounds
        // found.
        QTest::newRow("backwards range")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000",)"
                          R"("startChar":90,"endChar":40})")
            << u"startChar..endChar: expected a range from 0 forwards, found 90..40"_s;
        QTest::newRow("negative start")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000",)"
                          R"("startChar":-4,"endChar":40})")
            << u"startChar..endChar: expected a range from 0 forwards, found -4..40"_s;
        // A wrongly typed bound fails its own type check before the range rules apply.
        QTest::newRow("range as text")
            << QByteArray(R"({"pageNumber":3,"summary":"s","createdAt":"2025-01-02T03:04:05.000",)"
                          R"("startChar":"0","endChar":40})")
            << u"startChar: expected an integer, found a string"_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Json value = parseText(text);
        // Only the error text is compared; the parsed value is discarded.
        QCOMPARE(typeErrorOf([&] { (void)PageSummary::fromJson(value); }), error);
    }
};

QTEST_GUILESS_MAIN(TestPageSummary)
#include "tst_pagesummary.moc"
