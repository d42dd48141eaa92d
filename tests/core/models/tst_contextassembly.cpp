/*
 * Checks how ReadingLog assembles the text sent with a question: the full-text window of up to
 * three pages ending at the current page, the summaries block for the pages before that window,
 * and the chat turns with any highlighted passage. Helpers build a Book whose content is the page
 * texts joined end to end, with a PageBounds per page recorded as offsets into it, plus tier-0 or
 * span summaries and logs holding them. Each *_data table feeds the slot of the same name, which
 * fetches its columns and compares one call's output to an expected string. Page numbers in the
 * XML start at 1; indexes into the bounds list start at 0.
 */
#include "models/book.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"

#include "modeltest.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PageSummary)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Appends one PageBounds per text to pages as half-open offsets into the growing content, counted
// in UTF-16 units by QString::size. pages must not be null and is not cleared first. For texts "a"
// and "bc" the bounds are {0,1} and {1,3} and the content is "abc".
Book bookWithPages(const QStringList &pageTexts, QList<PageBounds> *pages)
{
    // Content starts empty, so the first page starts at offset 0.
    Book book{u"b"_s, u"War and Peace"_s, u"Leo Tolstoy"_s, {}, BookSource::gutenberg, {}, u"2600"_s};
    for (const QString &text : pageTexts) {
        pages->append(PageBounds{book.content.size(), book.content.size() + text.size()});
        book.content += text;
    }
    return book;
}

// Twelve one-letter pages, "a" to "l".
struct LetterBook
{
    // Must stay declared before book: members initialise in declaration order, so pages already
    // exists when book's initialiser appends to it. Page index i gets bounds {i, i+1}.
    QList<PageBounds> pages;
    Book book = bookWithPages(
        {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s, u"j"_s, u"k"_s, u"l"_s},
        &pages);
};

// The summary text is "s" plus the page number. Above tier 0 the span end defaults to the tier's
// width in pages, so summary(6, 1) ends at 10 and summary(1, 3) at 125. tier must lie in 0..3 to
// index sizes, and tier 0 leaves endPage unset.
PageSummary summary(int page, int tier = 0, std::optional<int> end = std::nullopt)
{
    static constexpr int sizes[] = {1, 5, 25, 125};
    PageSummary result{.pageNumber = page, .tier = tier, .summary = u"s%1"_s.arg(page)};
    if (tier > 0)
        result.endPage = end.value_or(page + sizes[tier] - 1);
    return result;
}

// Tier-0 summaries for each page from first to last inclusive; empty when first exceeds last.
QList<PageSummary> pageSummaries(int first, int last)
{
    QList<PageSummary> list;
    for (int page = first; page <= last; ++page)
        list.append(summary(page));
    return list;
}

ReadingLog logWith(const QList<PageSummary> &summaries, const QList<ChatMessage> &messages = {})
{
    return ReadingLog(
        ReadingLog::Fields{.bookId = u"b"_s, .pageSummaries = summaries, .chatMessages = messages});
}

// The summaries block the send step builds for the page numbered n: the
// pages before its window of three.
QString blockBeforeWindow(const ReadingLog &log, int n)
{
    // The window starts at max(1, n - 2), so the block runs up to the page before it. n = 10 gives
    // 7, n = 3 gives 0 and n = 1 also gives 0, and an argument of 0 yields an empty block.
    return log.buildHierarchicalSummariesXml(std::max(1, n - 2) - 1);
}

} // namespace

class TestContextAssembly : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A small case, every text written out in full.
    void smallCaseInFull()
    {
        QList<PageBounds> pages;
        const Book book = bookWithPages({u"It was in July, 1805.\n"_s, u"Anna Pavlovna's \"soirée\" — <b>."_s,
                                         u"Prince Vasíli spoke French."_s, u"“Eh bien, mon prince.”"_s},
                                        &pages);
        QList<PageSummary> summaries = pageSummaries(1, 1);
        const ReadingLog log = logWith(summaries, {ChatMessage::user(u"Who is she?"_s, 2, u"Anna Pavlovna"_s),
                                                   ChatMessage::assistant(u"The *hostess*."_s),
                                                   ChatMessage::user(u"And him?"_s, 3, u""_s)});

        // Page 1 lies outside the window 2..4, so its trailing newline never shows. Page texts go
        // in verbatim: the quotes, the dash and <b> are not escaped. Each body sits between
        // newlines, pages are split by a blank line, and page 4 is tagged current_page.
        QCOMPARE(ReadingLog::buildFullPagesXml(book, pages, 4),
                 u"<page number=\"2\">\nAnna Pavlovna's \"soirée\" — <b>.\n</page>\n\n"
                 u"<page number=\"3\">\nPrince Vasíli spoke French.\n</page>\n\n"
                 u"<current_page number=\"4\">\n“Eh bien, mon prince.”\n</current_page>"_s);
        // Page 1 is the only page before the window, so its summary alone fills the block.
        QCOMPARE(blockBeforeWindow(log, 4), u"<summaries>\n<page number=\"1\">s1</page>\n</summaries>"_s);

        // Stored turns come first, in order, and the new question last. The first reader turn
        // carries its quote in a highlighted_text block, the third has an empty quote and gets
        // none, and the assistant's markdown passes through unchanged. The stored page numbers do
        // not appear in any content.
        const Json turns = log.buildContextMessages(u"mon prince"_s, u"What does this mean?"_s);
        QCOMPARE(
            json::dump(turns),
            QByteArray(
                R"([{"role":"user","content":"<highlighted_text>\nAnna Pavlovna\n</highlighted_text>\n\n)"
                R"(<user_message>\nWho is she?\n</user_message>"},)"
                R"({"role":"assistant","content":"The *hostess*."},)"
                R"({"role":"user","content":"<user_message>\nAnd him?\n</user_message>"},)"
                R"({"role":"user","content":"<highlighted_text>\nmon prince\n</highlighted_text>\n\n)"
                R"(<user_message>\nWhat does this mean?\n</user_message>"}])"));
    }

    void summariesBlockInFull()
    {
        QList<PageSummary> summaries = pageSummaries(1, 7);
        // A tier-1 span over 1-5 sits beside the tier-0 summaries of those pages; the expected
        // block lists the span once in their place, then pages 6 and 7.
        summaries.append(summary(1, 1));
        const ReadingLog log = logWith(summaries);
        QCOMPARE(log.buildHierarchicalSummariesXml(7),
                 u"<summaries>\n<pages from=\"1\" to=\"5\">s1</pages>\n<page number=\"6\">s6</page>\n"
                 u"<page number=\"7\">s7</page>\n</summaries>"_s);
        // An argument of 0, or a log without summaries, gives a null QString rather than an empty
        // summaries element.
        QCOMPARE(log.buildHierarchicalSummariesXml(0), QString());
        QCOMPARE(logWith({}).buildHierarchicalSummariesXml(5), QString());
    }

    void window_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QString>("window");
        QTest::newRow("n 1: current page alone")
            << 1 << 12 << u"<current_page number=\"1\">\na\n</current_page>"_s;
        QTest::newRow("n 2")
            << 2 << 12
            << u"<page number=\"1\">\na\n</page>\n\n<current_page number=\"2\">\nb\n</current_page>"_s;
        QTest::newRow("n 3: pages 1 to 3")
            << 3 << 12
            << u"<page number=\"1\">\na\n</page>\n\n<page number=\"2\">\nb\n</page>\n\n"
               u"<current_page number=\"3\">\nc\n</current_page>"_s;
        QTest::newRow("n 10: pages 8 to 10")
            << 10 << 12
            << u"<page number=\"8\">\nh\n</page>\n\n<page number=\"9\">\ni\n</page>\n\n"
               u"<current_page number=\"10\">\nj\n</current_page>"_s;
        QTest::newRow("last page")
            << 12 << 12
            << u"<page number=\"10\">\nj\n</page>\n\n<page number=\"11\">\nk\n</page>\n\n"
               u"<current_page number=\"12\">\nl\n</current_page>"_s;
        // pageCount trims the bounds list with first(). A page number past the trimmed list, page
        // 0 or an empty list each yield a null QString.
        QTest::newRow("pages list shorter than n") << 10 << 9 << QString();
        QTest::newRow("n 0") << 0 << 12 << QString();
        QTest::newRow("no pages") << 1 << 0 << QString();
    }
    void window()
    {
        QFETCH(int, n);
        QFETCH(int, pageCount);
        QFETCH(QString, window);
        const LetterBook letters;
        // first(pageCount) needs pageCount to be at most the twelve pages LetterBook holds.
        QCOMPARE(ReadingLog::buildFullPagesXml(letters.book, letters.pages.first(pageCount), n), window);
    }

    void blockBeforeTheWindow_data()
    {
        QTest::addColumn<QList<PageSummary>>("summaries");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("block");
        QTest::newRow("n 1: nothing before") << pageSummaries(1, 12) << 1 << QString();
        QTest::newRow("n 3: nothing before") << pageSummaries(1, 12) << 3 << QString();
        // With n = 10 the window is pages 8 to 10, so the block stops at 7 even though summaries
        // reach page 9.
        QTest::newRow("n 10 with pages 1 to 9: pages 1 to 7")
            << pageSummaries(1, 9) << 10
            << u"<summaries>\n<page number=\"1\">s1</page>\n<page number=\"2\">s2</page>\n<page "
               u"number=\"3\">s3</page>\n"
               u"<page number=\"4\">s4</page>\n<page number=\"5\">s5</page>\n<page number=\"6\">s6</page>\n"
               u"<page number=\"7\">s7</page>\n</summaries>"_s;
        // Spans are bounded by their own coverage and may reach into the window.
        QTest::newRow("n 11: spans 1-5 and 6-10")
            << pageSummaries(1, 10) + QList<PageSummary>{summary(1, 1), summary(6, 1)} << 11
            << u"<summaries>\n<pages from=\"1\" to=\"5\">s1</pages>\n<pages from=\"6\" to=\"10\">s6</pages>\n</summaries>"_s;
        // Damaged data: a span without an end page reads as ending at its
        // first page.
        QTest::newRow("span without end page")
            << QList<PageSummary>{PageSummary{.pageNumber = 1, .tier = 1, .summary = u"odd"_s}, summary(2)}
            << 5
            << u"<summaries>\n<pages from=\"1\" to=\"1\">odd</pages>\n<page number=\"2\">s2</page>\n</summaries>"_s;
    }
    void blockBeforeTheWindow()
    {
        QFETCH(QList<PageSummary>, summaries);
        QFETCH(int, n);
        QFETCH(QString, block);
        QCOMPARE(blockBeforeWindow(logWith(summaries), n), block);
    }

    void storedReaderTurns_data()
    {
        QTest::addColumn<std::optional<QString>>("quote");
        QTest::addColumn<QString>("content");
        // An absent quote and an empty one both give a bare user_message, while a single space is
        // kept as a highlighted passage. Only emptiness, not blankness, drops the block.
        QTest::newRow("absent quote") << std::optional<QString>() << u"<user_message>\nq\n</user_message>"_s;
        QTest::newRow("empty quote") << std::optional<QString>(u""_s)
                                     << u"<user_message>\nq\n</user_message>"_s;
        QTest::newRow("quote")
            << std::optional<QString>(u"Pierre"_s)
            << u"<highlighted_text>\nPierre\n</highlighted_text>\n\n<user_message>\nq\n</user_message>"_s;
        QTest::newRow("whitespace quote is kept")
            << std::optional<QString>(u" "_s)
            << u"<highlighted_text>\n \n</highlighted_text>\n\n<user_message>\nq\n</user_message>"_s;
    }
    void storedReaderTurns()
    {
        QFETCH(std::optional<QString>, quote);
        QFETCH(QString, content);
        // The stored message and the new one carry the same quote and text. Page 7 is stored but
        // does not reach the content.
        const ReadingLog log = logWith({}, {ChatMessage::user(u"q"_s, 7, quote)});
        const Json turns = log.buildContextMessages(quote, u"q"_s);
        QCOMPARE(turns.size(), size_t(2));
        // The stored message and the new one with the same passage read alike.
        for (const Json &turn : turns) {
            // The expected content is dumped separately, so its newlines and quotes get the same
            // JSON escaping as the turn.
            QCOMPARE(json::dump(turn), QByteArray(R"({"role":"user","content":)") +
                                           json::dump(Json(json::toStd(content))) + "}");
        }
    }

    void turnCount_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("five") << 5;
    }
    void turnCount()
    {
        QFETCH(int, stored);
        QList<ChatMessage> messages;
        // Even indexes are reader turns and odd ones assistant turns, so five stored messages
        // start and end with the reader.
        for (int i = 0; i < stored; ++i)
            messages.append(i % 2 == 0 ? ChatMessage::user(u"u%1"_s.arg(i), 1)
                                       : ChatMessage::assistant(u"a%1"_s.arg(i)));
        const Json turns = logWith({}, messages).buildContextMessages(std::nullopt, u"new"_s);
        // One turn per stored message plus the new one; with none stored only the new question is
        // left. Passing std::nullopt as the quote leaves it without a highlighted_text block.
        QCOMPARE(turns.size(), size_t(stored + 1));
        QCOMPARE(json::dump(turns.back()),
                 QByteArray(R"({"role":"user","content":"<user_message>\nnew\n</user_message>"})"));
        for (int i = 0; i < stored; ++i)
            QCOMPARE(turns[size_t(i)]["role"].get<std::string>(),
                     std::string(i % 2 == 0 ? "user" : "assistant"));
    }

    void pageText_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 0 << u"a"_s;
        QTest::newRow("last") << 11 << u"l"_s;
        // Out-of-range indexes on either side give a null QString rather than failing.
        QTest::newRow("index -1") << -1 << QString();
        QTest::newRow("index equal to the page count") << 12 << QString();
    }
    void pageText()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        const LetterBook letters;
        QCOMPARE(ReadingLog::getPageText(letters.book, letters.pages, index), text);
    }

    void pageTextCountsUtf16Units()
    {
        // "😀" is two UTF-16 code units; the page bounds count them so.
        Book book{u"b"_s, u"t"_s, u"a"_s, u"x😀y"_s, BookSource::file, {}, {}};
        // Page 0 spans offsets 0..3, which is "x" plus the two code units of the emoji; page 1 is
        // the single unit at offset 3.
        const QList<PageBounds> pages{{0, 3}, {3, 4}};
        QCOMPARE(ReadingLog::getPageText(book, pages, 0), u"x😀"_s);
        QCOMPARE(ReadingLog::getPageText(book, pages, 1), u"y"_s);
    }

    void pageBoundsBeyondTheTextAreHeldToIt_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("text");
        // In "abcdef" the bounds are held to 0..6. An end of 99 becomes 6, giving "cdef"; a start
        // of -3 becomes 0, giving "ab"; a start past the text or an end before the start leaves
        // nothing.
        QTest::newRow("end past the text") << qint64(2) << qint64(99) << u"cdef"_s;
        QTest::newRow("start past the text") << qint64(50) << qint64(60) << QString();
        QTest::newRow("negative start") << qint64(-3) << qint64(2) << u"ab"_s;
        QTest::newRow("end before start") << qint64(4) << qint64(1) << QString();
    }
    void pageBoundsBeyondTheTextAreHeldToIt()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, text);
        const Book book{u"b"_s, u"t"_s, u"a"_s, u"abcdef"_s, BookSource::file, {}, {}};
        QCOMPARE(ReadingLog::getPageText(book, {PageBounds{start, end}}, 0), text);
    }
};

QTEST_GUILESS_MAIN(TestContextAssembly)
#include "tst_contextassembly.moc"
