/*
 * Checks ReadingLog's summary queries against logs built from a compact plan text. The queries
 * cover which summaries belong to a tier, which page summaries are still missing up to a page,
 * which higher-tier spans have become due, and which mix of tiers gives the context for a page.
 * Tier spans grow fivefold from 1 to 125 pages, and a higher summary becomes due once every lower
 * one inside its span is stored and the span ends by the given page. Results are compared as short
 * text through describe.
 */
#include "models/readinglog.h"

#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

#include "modeltest.h"

namespace {

// Summaries written compactly: "0:1-12" is a page summary for each of pages
// 1 to 12; "1:1,6" tier-1 summaries starting at pages 1 and 6, each ending
// where its tier's span ends; "1:3~4" one tier-1 summary from 3 to 4 (the
// end given, not derived).
QList<PageSummary> summaries(const QString &plan)
{
    // Span length in pages for tiers 0 to 3. A tier-n summary from page p ends at p + sizes[n] -
    // 1, so tier 1 from page 6 ends at 10.
    static constexpr int sizes[] = {1, 5, 25, 125};
    QList<PageSummary> list;
    // Groups split on spaces and items on commas, so "0:1-3 1:6" yields three page summaries and
    // one tier-1 summary.
    for (const QString &group : plan.split(u' ', Qt::SkipEmptyParts)) {
        const int tier = group.section(u':', 0, 0).toInt();
        for (const QString &item : group.section(u':', 1).split(u',')) {
            int first = 0;
            int last = 0;
            std::optional<int> givenEnd;
            // A tilde pins the end: "3~4" makes one summary from 3 with endPage 4, even when that
            // end lies before the start.
            if (item.contains(u'~')) {
                first = last = item.section(u'~', 0, 0).toInt();
                givenEnd = item.section(u'~', 1).toInt();
            } else if (item.contains(u'-')) {
                first = item.section(u'-', 0, 0).toInt();
                last = item.section(u'-', 1).toInt();
            } else {
                first = last = item.toInt();
            }
            // A dash range makes one summary per page, so "1:1-2" gives tier-1 summaries at 1 and
            // 2, each spanning its own five pages.
            for (int page = first; page <= last; ++page) {
                PageSummary summary{.pageNumber = page, .tier = tier, .summary = u"s"_s};
                // Tier-0 summaries get no endPage unless a tilde gives one.
                if (givenEnd)
                    summary.endPage = givenEnd;
                else if (tier > 0)
                    summary.endPage = page + sizes[tier] - 1;
                list.append(summary);
            }
        }
    }
    // The queries must not rely on the stored order.
    std::reverse(list.begin(), list.end());
    return list;
}

ReadingLog logWith(const QString &plan)
{
    return ReadingLog(ReadingLog::Fields{.bookId = u"b"_s, .pageSummaries = summaries(plan)});
}

// "1-5", "6-10", "11", ...: spans as first-last, pages alone.
} // namespace

class TestSummaryQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tier-0 pages come back in page order although they are stored reversed; tier 1 gives
    // only its one span.
    void summariesForTier()
    {
        const ReadingLog log = logWith(u"0:1-7 1:1 0:9"_s);
        QCOMPARE(describe(log.getSummariesForTier(0)), u"1,2,3,4,5,6,7,9"_s);
        QCOMPARE(describe(log.getSummariesForTier(1)), u"1-5"_s);
        QVERIFY(log.getSummariesForTier(2).isEmpty());
    }

    void missingPageSummaries_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QList<int>>("missing");
        QTest::newRow("nothing finished") << u"0:1-3"_s << 0 << QList<int>{};
        // A last page of 0 or below asks for nothing.
        QTest::newRow("negative") << u""_s << -4 << QList<int>{};
        QTest::newRow("pages 1 and 3 done") << u"0:1,3"_s << 4 << QList<int>{2, 4};
        QTest::newRow("empty log") << u""_s << 3 << QList<int>{1, 2, 3};
        // Only tier-0 summaries count as done, so page 1 stays missing despite the tier-1 summary
        // starting there.
        QTest::newRow("span summaries do not count") << u"1:1 0:2"_s << 3 << QList<int>{1, 3};
        // The summary at page 9 lies past the last page and adds nothing.
        QTest::newRow("summaries past the bound ignored") << u"0:1-2,9"_s << 4 << QList<int>{3, 4};
    }
    void missingPageSummaries()
    {
        QFETCH(QString, plan);
        QFETCH(int, lastPage);
        QFETCH(QList<int>, missing);
        QCOMPARE(logWith(plan).getMissingPageSummaries(lastPage), missing);
    }

    void missingHigherTierSummaries_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QString>("due");
        QTest::newRow("p 4, nothing whole") << u"0:1-4"_s << 4 << u""_s;
        QTest::newRow("p 4 with every summary") << u"0:1-30 1:1,6"_s << 4 << u""_s;
        QTest::newRow("pages 1-5, p 5") << u"0:1-5"_s << 5 << u"1-5/t1"_s;
        QTest::newRow("pages 1-4 and 6, p 10") << u"0:1-4,6"_s << 10 << u""_s;
        // Pages 1-9 are summarised, but only the span 1-5 ends by page 9; the span 6-10 does not.
        QTest::newRow("span must end by p") << u"0:1-9"_s << 9 << u"1-5/t1"_s;
        QTest::newRow("tier 2 from five tier-1") << u"1:1,6,11,16,21"_s << 25 << u"1-25/t2"_s;
        QTest::newRow("no existing tier-1 span again") << u"0:1-25 1:1,6,11,16,21"_s << 25 << u"1-25/t2"_s;
        QTest::newRow("tier 1 reported in same call does not count")
            << u"0:1-25 1:1,6,11,16"_s << 25 << u"21-25/t1"_s;
        QTest::newRow("span with a summary is not reported again") << u"0:1-5 1:1"_s << 5 << u""_s;
        // A stored tier-1 summary starting at 1 blocks a new 1-5 one, although it ends at 3.
        QTest::newRow("existing start skips whatever its end") << u"0:1-5 1:1~3"_s << 5 << u""_s;
        QTest::newRow("tiers in turn, ascending in each")
            << u"0:1-130 1:1,6,11,16,21,26,31,36,41,46,51,56,61,66,71,76,81,86,91,96,101,106,111,116 "
               u"2:1,26,51,76,101"_s
            << 130 << u"121-125/t1,126-130/t1,1-125/t3"_s;
        QTest::newRow("tier 2 due in the same call does not make tier 3 due")
            << u"1:1,6,11,16,21,26,31,36,41,46,51,56,61,66,71,76,81,86,91,96,101,106,111,116,121 "
               u"2:1,26,51,76"_s
            << 125 << u"101-125/t2"_s;
        // The fifth tier-1 summary ends at 30, outside the tier-2 span 1-25, so that span is not
        // complete.
        QTest::newRow("lower summary reaching past its span does not count")
            << u"1:1,6,11,16,21~30"_s << 25 << u""_s;
        // Damaged data: an end before the start still counts where it lies.
        QTest::newRow("span ending before it starts") << u"1:1,6,11,16,21~3"_s << 25 << u"1-25/t2"_s;
        QTest::newRow("p 0") << u"0:1-5"_s << 0 << u""_s;
    }
    void missingHigherTierSummaries()
    {
        QFETCH(QString, plan);
        QFETCH(int, lastPage);
        QFETCH(QString, due);
        QCOMPARE(describe(logWith(plan).getMissingHigherTierSummaries(lastPage)), due);
    }

    void hierarchicalContext_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QString>("context");
        QTest::newRow("p 0") << u"0:1-3"_s << 0 << u""_s;
        QTest::newRow("pages only, bounded by p") << u"0:1-12"_s << 7 << u"1,2,3,4,5,6,7"_s;
        // Higher tiers cover what they can, then single pages fill the rest up to the last page.
        QTest::newRow("tier 1 and pages, p 12") << u"0:1-12 1:1,6"_s << 12 << u"1-5,6-10,11,12"_s;
        // The reader is at page 7, yet the whole 6-10 summary is given, reaching past it, and no
        // single pages follow.
        QTest::newRow("reader went back, p 7") << u"0:1-12 1:1,6"_s << 7 << u"1-5,6-10"_s;
        QTest::newRow("three tiers, p 32")
            << u"0:1-32 1:1,6,11,16,21,26 2:1"_s << 32 << u"1-25,26-30,31,32"_s;
        // With no tier-1 summaries the tier-2 one is not used, so the context falls back to every
        // page summary.
        QTest::newRow("no tier 1: pages only, tier 2 unused")
            << u"0:1-30 2:1"_s << 30
            << u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"
               u"21,22,23,24,25,26,27,28,29,30"_s;
        // Tier 3 for 1-125 is chosen over the tier-2 and tier-1 summaries inside it.
        QTest::newRow("tier 3 on top")
            << u"0:126-127 1:101,106,111,116,121 2:1,26,51,76,101 3:1"_s << 127 << u"1-125,126,127"_s;
    }
    void hierarchicalContext()
    {
        QFETCH(QString, plan);
        QFETCH(int, lastPage);
        QFETCH(QString, context);
        QCOMPARE(describe(logWith(plan).getHierarchicalContext(lastPage)), context);
    }
};

QTEST_GUILESS_MAIN(TestSummaryQueries)
#include "tst_summaryqueries.moc"
