#include "models/textcoverage.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Summaries placed by the text they stand for, across changes of layout.
// The cases use a text of 1,000 characters laid out in pages of a fixed
// length: 100 characters (the layout the summaries were made in) or 150
// (the layout after a resize or a font change).
namespace {

constexpr qint64 textLength = 1000;

QList<PageBounds> pagesOf(qint64 length)
{
    QList<PageBounds> pages;
    for (qint64 start = 0; start < textLength; start += length)
        pages.append(PageBounds{start, std::min(start + length, textLength)});
    return pages;
}

// "t:s-e" is a summary of tier t of the text s..e, numbered as in pages of
// 100; "t@p" and "t@p-q" one stored without a range, for page p or pages
// p to q.
QList<PageSummary> summaries(const QString &described)
{
    QList<PageSummary> list;
    for (const QString &item : described.split(u' ', Qt::SkipEmptyParts)) {
        PageSummary summary;
        summary.tier = item.section(u':', 0, 0).section(u'@', 0, 0).toInt();
        if (item.contains(u'@')) {
            const QString pages = item.section(u'@', 1);
            summary.pageNumber = pages.section(u'-', 0, 0).toInt();
            if (pages.contains(u'-'))
                summary.endPage = pages.section(u'-', 1).toInt();
        } else {
            const QString range = item.section(u':', 1);
            summary.startChar = range.section(u'-', 0, 0).toLongLong();
            summary.endChar = range.section(u'-', 1).toLongLong();
            summary.pageNumber = int(*summary.startChar / 100 + 1);
            if (summary.tier > 0)
                summary.endPage = int((*summary.endChar + 99) / 100);
        }
        summary.summary = item;
        list.append(summary);
    }
    return list;
}

ReadingLog logWith(const QString &described, int recordedTotal)
{
    return ReadingLog(ReadingLog::Fields{
        .bookId = u"b"_s,
        .pageSummaries = summaries(described),
        .totalPages = recordedTotal >= 0 ? std::optional(recordedTotal) : std::nullopt,
    });
}

QString describe(const QList<textcoverage::PagePiece> &pieces)
{
    QStringList parts;
    for (const textcoverage::PagePiece &piece : pieces)
        parts.append(u"%1:%2-%3"_s.arg(piece.pageNumber).arg(piece.startChar).arg(piece.endChar));
    return parts.join(u' ');
}

// "tier:page" or "tier:first-last", with the page numbers of the layout.
QString describe(const QList<PageSummary> &list)
{
    QStringList parts;
    for (const PageSummary &summary : list) {
        parts.append(
            summary.tier == 0
                ? u"%1:%2"_s.arg(summary.tier).arg(summary.pageNumber)
                : u"%1:%2-%3"_s.arg(summary.tier).arg(summary.pageNumber).arg(summary.coverageEnd()));
    }
    return parts.join(u' ');
}

} // namespace

class TestTextCoverage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the catch-up asks for: the finished text no chain of page
    // summaries covers, page by page in the layout now shown.
    void uncoveredPages_data()
    {
        QTest::addColumn<int>("pageLength");
        QTest::addColumn<int>("currentPage"); // 0-based
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("recordedTotal"); // -1: none recorded
        QTest::addColumn<QString>("expected");  // "page:start-end ..."

        QTest::newRow("nothing summarised yet")
            << 100 << 4 << u""_s << 10 << u"1:0-100 2:100-200 3:200-300 4:300-400"_s;
        QTest::newRow("first page: nothing is finished") << 100 << 0 << u""_s << 10 << u""_s;
        QTest::newRow("same layout, three done")
            << 100 << 5 << u"0:0-100 0:100-200 0:200-300"_s << 10 << u"4:300-400 5:400-500"_s;
        QTest::newRow("larger pages: only the text after the old summaries")
            << 150 << 4 << u"0:0-100 0:100-200 0:200-300"_s << 7 << u"3:300-450 4:450-600"_s;
        QTest::newRow("larger pages: a page partly covered gives its rest")
            << 150 << 4 << u"0:0-100 0:100-200 0:200-300 0:300-400"_s << 7 << u"3:400-450 4:450-600"_s;
        QTest::newRow("larger pages: all of it covered costs nothing")
            << 150 << 2 << u"0:0-100 0:100-200 0:200-300 0:300-400"_s << 7 << u""_s;
        QTest::newRow("back to smaller pages: the mixed chain still counts")
            << 100 << 7 << u"0:0-100 0:100-200 0:200-300 0:300-450 0:450-600"_s << 10 << u"7:600-700"_s;
        QTest::newRow("went back: what lies ahead is not needed")
            << 100 << 2 << u"0:0-100 0:100-200 0:200-300 0:300-400 0:400-500"_s << 10 << u""_s;
        QTest::newRow("a gap is filled, what lies after it kept")
            << 100 << 5 << u"0:0-100 0:100-200 0:300-400"_s << 10 << u"3:200-300 5:400-500"_s;
        QTest::newRow("a page with two gaps gives both")
            << 150 << 2 << u"0:0-100 0:200-250"_s << 7 << u"1:100-150 2:150-200 2:250-300"_s;
        QTest::newRow("spans alone do not cover text")
            << 100 << 5 << u"1:0-500"_s << 10 << u"1:0-100 2:100-200 3:200-300 4:300-400 5:400-500"_s;
        QTest::newRow("stored without ranges, no layout recorded: placed on these pages")
            << 100 << 5 << u"0@1 0@2 0@3"_s << -1 << u"4:300-400 5:400-500"_s;
        QTest::newRow("stored without ranges in a layout since changed: not used")
            << 150 << 4 << u"0@1 0@2 0@3"_s << 10 << u"1:0-150 2:150-300 3:300-450 4:450-600"_s;
        QTest::newRow("pages not measured yet are not asked for")
            << 100 << 30 << u"0:0-100"_s << 10
            << u"2:100-200 3:200-300 4:300-400 5:400-500 6:500-600 7:600-700 8:700-800 9:800-900 10:900-1000"_s;
    }
    void uncoveredPages()
    {
        QFETCH(int, pageLength);
        QFETCH(int, currentPage);
        QFETCH(QString, stored);
        QFETCH(int, recordedTotal);
        QFETCH(QString, expected);
        const QList<PageBounds> pages = pagesOf(pageLength);
        const QList<PageSummary> placed =
            textcoverage::placedSummaries(logWith(stored, recordedTotal), pages);
        QCOMPARE(describe(textcoverage::uncoveredPages(placed, pages, currentPage)), expected);
    }

    // Folding: after the chain of a tier, every complete run of five of
    // the tier below, whatever layouts they were made in.
    void dueFolds_data()
    {
        QTest::addColumn<int>("pageLength");
        QTest::addColumn<int>("currentPage");
        QTest::addColumn<int>("tier");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "first-last:start-end ..."

        const QString tenPages = u"0:0-100 0:100-200 0:200-300 0:300-400 0:400-500 "
                                 u"0:500-600 0:600-700 0:700-800 0:800-900 0:900-1000"_s;
        QTest::newRow("two runs of five") << 100 << 10 << 1 << tenPages << u"1-5:0-500 6-10:500-1000"_s;
        QTest::newRow("a run of four is not due") << 100 << 4 << 1 << tenPages << u""_s;
        QTest::newRow("the first run is folded already")
            << 100 << 10 << 1 << (tenPages + u" 1:0-500"_s) << u"6-10:500-1000"_s;
        QTest::newRow("only before the current page") << 100 << 9 << 1 << tenPages << u"1-5:0-500"_s;
        // Five page summaries of mixed sizes still make one span, named by
        // the pages now shown.
        QTest::newRow("mixed layouts fold by the text")
            << 150 << 6 << 1 << u"0:0-100 0:100-200 0:200-300 0:300-450 0:450-600 0:600-750"_s
            << u"1-4:0-600"_s;
        QTest::newRow("tier 2 from five tier-1 spans")
            << 10 << 100 << 2 << u"1:0-50 1:50-100 1:100-150 1:150-200 1:200-250"_s << u"1-25:0-250"_s;
    }
    void dueFolds()
    {
        QFETCH(int, pageLength);
        QFETCH(int, currentPage);
        QFETCH(int, tier);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const QList<PageBounds> pages = pagesOf(pageLength);
        const QList<PageSummary> placed = textcoverage::placedSummaries(logWith(stored, -1), pages);
        QStringList found;
        for (const textcoverage::Fold &fold : textcoverage::dueFolds(placed, pages, tier, currentPage)) {
            QCOMPARE(fold.span.tier, tier);
            QCOMPARE(fold.inside.size(), 5);
            found.append(u"%1-%2:%3-%4"_s.arg(fold.span.startPage)
                             .arg(fold.span.endPage)
                             .arg(fold.startChar)
                             .arg(fold.endChar));
        }
        QCOMPARE(found.join(u' '), expected);
    }

    // What a request may carry: summaries of the text before the oldest
    // page sent in full, coarsest first, never one reaching past it, named
    // by the pages now shown.
    void contextSummaries_data()
    {
        QTest::addColumn<int>("pageLength");
        QTest::addColumn<int>("oldestFull"); // 0-based index of the oldest page sent in full
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");

        const QString twelve = u"0:0-100 0:100-200 0:200-300 0:300-400 0:400-500 0:500-600 0:600-700 "
                               u"0:700-800 0:800-900 0:900-1000 1:0-500 1:500-1000"_s;
        QTest::newRow("coarse first, then pages") << 100 << 10 << twelve << u"1:1-5 1:6-10"_s;
        QTest::newRow("a span reaching into the window is left for its pages")
            << 100 << 8 << twelve << u"1:1-5 0:6 0:7 0:8"_s;
        QTest::newRow("went back: nothing from ahead") << 100 << 3 << twelve << u"0:1 0:2 0:3"_s;
        QTest::newRow("first pages: nothing") << 100 << 0 << twelve << u""_s;
        QTest::newRow("renamed for larger pages") << 150 << 4 << twelve << u"1:1-4 0:4"_s;
        QTest::newRow("an old summary straddling the window is not sent")
            << 150 << 1 << u"0:0-100 0:100-200"_s << u"0:1"_s;
    }
    void contextSummaries()
    {
        QFETCH(int, pageLength);
        QFETCH(int, oldestFull);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const QList<PageBounds> pages = pagesOf(pageLength);
        const QList<PageSummary> placed = textcoverage::placedSummaries(logWith(stored, -1), pages);
        const qint64 limit = textcoverage::textBefore(pages, oldestFull);
        const QList<PageSummary> context = textcoverage::contextSummaries(placed, pages, limit);
        QCOMPARE(describe(context), expected);
        for (const PageSummary &summary : context)
            QVERIFY(*summary.endChar <= limit);
    }

    // Summaries stored before ranges were kept take the range of their
    // pages when those pages are given; others stay as they were.
    void withRanges()
    {
        const QList<PageSummary> placed =
            textcoverage::withRanges(summaries(u"0@2 1@1-5 0@12 0:40-90"_s), pagesOf(100));
        QCOMPARE(placed[0].startChar, std::optional<qint64>(100));
        QCOMPARE(placed[0].endChar, std::optional<qint64>(200));
        QCOMPARE(placed[1].startChar, std::optional<qint64>(0));
        QCOMPARE(placed[1].endChar, std::optional<qint64>(500));
        QVERIFY(!placed[2].hasRange()); // page 12 of a ten-page layout
        QCOMPARE(placed[3].startChar, std::optional<qint64>(40));
    }

    void pageIndexAt_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("expected");
        QTest::newRow("first character") << qint64(0) << 0;
        QTest::newRow("inside a page") << qint64(249) << 1;
        QTest::newRow("first of a page") << qint64(300) << 2;
        QTest::newRow("last character") << qint64(999) << 6;
        QTest::newRow("past the end") << qint64(1000) << -1;
        QTest::newRow("before the start") << qint64(-5) << 0;
    }
    void pageIndexAt()
    {
        QFETCH(qint64, offset);
        QFETCH(int, expected);
        QCOMPARE(::pageIndexAt(pagesOf(150), offset), expected);
        QCOMPARE(::pageIndexAt({}, offset), -1);
    }
};

QTEST_GUILESS_MAIN(TestTextCoverage)
#include "tst_textcoverage.moc"
