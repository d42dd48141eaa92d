// A log as a long read leaves it: 300 pages with summaries of every tier and
// a long discussion, read and written whole and queried.
#include "models/readinglog.h"

#include "modeltest.h"

#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// What the catch-up has done so far, by tier: the pages or span starts that
// have a summary. Page 287 and 299 were never summarised; the spans
// 256-260 and 281-285 were not folded though their pages are there, and
// 201-225 not though its five tier-1 spans are there.
QList<int> plannedStarts(int tier)
{
    // Tier 1 gets 50 starts from 1 to 246, covering pages 1 to 250, plus six more. Tier 2 gets 1,
    // 26, ... 226 without 201, which is nine starts. With the 298 pages and the one tier-3 span
    // that makes the 364 summaries checked after the round trip. Every tier's starts come out
    // ascending.
    QList<int> starts;
    switch (tier) {
    case 0:
        for (int page = 1; page <= 300; ++page) {
            if (page != 287 && page != 299)
                starts.append(page);
        }
        break;
    case 1:
        for (int start = 1; start <= 246; start += 5)
            starts.append(start);
        starts.append({251, 261, 266, 271, 276, 291});
        break;
    case 2:
        for (int start = 1; start <= 226; start += 25) {
            if (start != 201)
                starts.append(start);
        }
        break;
    case 3:
        starts.append(1);
        break;
    }
    return starts;
}

LocalDateTime minutesAfterStart(int minutes, int microsecond = 0)
{
    // The base carries 250 ms, so every time has a millisecond part. The microsecond argument adds
    // a further part on top, which the round trip must keep.
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0, 0, 250));
    const QDateTime time = start.addSecs(qint64(minutes) * 60);
    return LocalDateTime(time.date(), time.time(), microsecond);
}

ReadingLog makeLargeLog()
{
    static constexpr int sizes[] = {1, 5, 25, 125};
    QList<PageSummary> summaries;
    for (int tier = 0; tier <= 3; ++tier) {
        for (int start : plannedStarts(tier)) {
            // Adding tier * 1000 minutes keeps the times of different tiers apart, and starts
            // divisible by 7 also carry a microsecond part. The text mixes Cyrillic, guillemets,
            // quotes, a dash, a newline, a backslash and a tab, so writing must escape some
            // characters and pass others through.
            PageSummary summary{
                .pageNumber = start,
                .tier = tier,
                .summary =
                    u"Tier %1 from %2: Pierre, «Наташа» and the \"old prince\" — dinner at Bald Hills.\n"
                    u"Next line \\ tab\there."_s.arg(tier)
                        .arg(start),
                .createdAt = minutesAfterStart(start + tier * 1000, start % 7 == 0 ? 417 : 0),
            };
            if (tier > 0)
                summary.endPage = start + sizes[tier] - 1;
            summaries.append(summary);
        }
    }
    // As a damaged or hand-merged file might hold them: not in page order.
    std::shuffle(summaries.begin(), summaries.end(), std::mt19937(2600));

    QList<ChatMessage> messages;
    for (int i = 0; i < 200; ++i) {
        const bool fromReader = i % 2 == 0;
        // Even i are reader messages on page i / 2 + 1, so pages 1 to 100; those with i divisible
        // by 6 also get a quote. Ids are zero-padded to three digits, such as msg-007.
        ChatMessage message{
            .id = u"msg-%1"_s.arg(i, 3, 10, QLatin1Char('0')),
            .isUser = fromReader,
            .content = fromReader ? u"Why does Andrei say \"%1\"? 😀"_s.arg(i)
                                  : u"**Because** — %1.\n\n> quote"_s.arg(i),
            .timestamp = minutesAfterStart(i, i % 3 == 0 ? 5 : 0),
        };
        if (fromReader) {
            message.pageNumber = i / 2 + 1;
            if (i % 3 == 0)
                message.quotedText = u"Eh bien, mon prince. Gênes et Lucques"_s;
        }
        messages.append(message);
    }
    return ReadingLog(ReadingLog::Fields{
        .id = u"log-war-and-peace"_s,
        .bookId = u"book-2600"_s,
        .pageSummaries = summaries,
        .chatMessages = messages,
        .currentPage = 300,
        .totalPages = 1612,
        .createdAt = minutesAfterStart(0),
        .updatedAt = minutesAfterStart(500, 1),
    });
}

} // namespace

class TestLargeReadingLog : public QObject
{
    Q_OBJECT

private:
    // Built once with the test object and shared by every slot, each of which only reads it.
    ReadingLog m_log = makeLargeLog();

private Q_SLOTS:
    void roundTripsThroughText()
    {
        const QByteArray text = json::dump(m_log.toJson());
        QVERIFY(text.size() > 60'000);
        // Non-ASCII text is written as itself, not escaped.
        QVERIFY(text.contains("«Наташа»"));
        QVERIFY(text.contains("😀"));
        // No backslash-u sequence at all: not even the emoji is written as a Unicode escape.
        QVERIFY(!text.contains("\\u"));

        const ReadingLog back = ReadingLog::fromJson(parseText(text));
        QCOMPARE(back.id(), m_log.id());
        QCOMPARE(back.bookId(), m_log.bookId());
        QCOMPARE(back.currentPage(), 300);
        QCOMPARE(back.totalPages(), std::optional<int>(1612));
        QCOMPARE(back.createdAt(), m_log.createdAt());
        QCOMPARE(back.updatedAt(), m_log.updatedAt());
        // 298 pages, 56 tier-1 spans, 9 tier-2 spans and 1 tier-3 span.
        QCOMPARE(back.pageSummaries().size(), 298 + 56 + 9 + 1);
        QCOMPARE(back.pageSummaries(), m_log.pageSummaries());
        QCOMPARE(back.chatMessages().size(), 200);
        QCOMPARE(back.chatMessages(), m_log.chatMessages());
        // Writing the parsed log again must give the same bytes, so key order, number form and the
        // microsecond parts all survive.
        QCOMPARE(json::dump(back.toJson()), text);
    }

    void summariesForEachTier()
    {
        for (int tier = 0; tier <= 3; ++tier) {
            QList<int> starts;
            // The summaries were shuffled, yet each tier must come back in ascending start order
            // to match plannedStarts.
            for (const PageSummary &summary : m_log.getSummariesForTier(tier))
                starts.append(summary.pageNumber);
            QCOMPARE(starts, plannedStarts(tier));
        }
    }

    void missingPages()
    {
        QCOMPARE(m_log.getMissingPageSummaries(300), (QList<int>{287, 299}));
        QCOMPARE(m_log.getMissingPageSummaries(286), QList<int>{});
        // Pages past the last summarised page count as missing too, so 301 and 302 are listed.
        QCOMPARE(m_log.getMissingPageSummaries(302), (QList<int>{287, 299, 301, 302}));
    }

    void dueSpans_data()
    {
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QString>("due");
        // 286-290 lacks page 287 and 296-300 page 299; 251-275 lacks 256-260.
        QTest::newRow("all 300") << 300 << u"256-260/t1,281-285/t1,201-225/t2"_s;
        // Only spans ending by the given page are due. At 260, 281-285 is left out. At 224,
        // 201-225 is not yet due, even though its five tier-1 spans exist.
        QTest::newRow("up to 260") << 260 << u"256-260/t1,201-225/t2"_s;
        QTest::newRow("up to 224") << 224 << u""_s;
        QTest::newRow("up to 225") << 225 << u"201-225/t2"_s;
    }
    void dueSpans()
    {
        QFETCH(int, lastPage);
        QFETCH(QString, due);
        QCOMPARE(describe(m_log.getMissingHigherTierSummaries(lastPage)), due);
    }

    void hierarchicalContext_data()
    {
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QString>("context");
        // The gap at 201-225 has no tier-2 summary, and the tier-1 and page
        // summaries of those pages lie under higher coverage, so none of
        // them is chosen.
        const QString spans =
            u"1-125,126-150,151-175,176-200,226-250,251-255,261-265,266-270,271-275,276-280,291-295"_s;
        // Every row lists the same spans, even those past lastPage, as in the row for 140. Only
        // the page-level entries depend on lastPage, and they end there.
        QTest::newRow("all 300") << 300 << spans + u",296,297,298,300"_s;
        QTest::newRow("page 297") << 297 << spans + u",296,297"_s;
        QTest::newRow("went back to 140") << 140 << spans;
    }
    void hierarchicalContext()
    {
        QFETCH(int, lastPage);
        QFETCH(QString, context);
        QCOMPARE(describe(m_log.getHierarchicalContext(lastPage)), context);
    }

    void discussionTurns()
    {
        const Json turns = m_log.buildContextMessages(std::nullopt, u"And now?"_s);
        // 200 stored turns plus the new question.
        QCOMPARE(turns.size(), size_t(201));
        for (size_t i = 0; i < 200; ++i)
            QCOMPARE(turns[i]["role"].get<std::string>(), std::string(i % 2 == 0 ? "user" : "assistant"));
        QCOMPARE(turns[200]["role"].get<std::string>(), std::string("user"));
        // Assistant content passes unchanged, markdown and quote marker included. Turn 6 is a
        // reader turn with an index divisible by 6, so it carries the highlighted quote.
        QCOMPARE(turns[3]["content"].get<std::string>(), std::string("**Because** — 3.\n\n> quote"));
        QCOMPARE(
            turns[6]["content"].get<std::string>(),
            std::string("<highlighted_text>\nEh bien, mon prince. Gênes et Lucques\n</highlighted_text>\n\n"
                        "<user_message>\nWhy does Andrei say \"6\"? 😀\n</user_message>"));
    }
};

QTEST_GUILESS_MAIN(TestLargeReadingLog)
#include "tst_largereadinglog.moc"
