#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "widenetworkaccessmanager.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray apiKey = "sk-ant-spoiler-test";
const QString bookId = u"book-spoilers"_s;
const QString logId = u"log-spoilers"_s;
constexpr int pageCount = 150;
constexpr int markersPerPage = 4;

// Words that occur on one page only: "MKR" + three-digit page + a letter.
QString marker(int page, int index)
{
    return u"MKR%1%2"_s.arg(page, 3, 10, QLatin1Char('0')).arg(QChar(u'A' + index));
}

const QRegularExpression &markerPattern()
{
    static const QRegularExpression pattern(u"MKR(\\d{3})[A-Z]"_s);
    return pattern;
}

// The pages whose markers appear in a text.
QList<int> markedPages(const QString &text)
{
    QList<int> pages;
    for (const QRegularExpressionMatch &match : markerPattern().globalMatch(text))
        pages.append(match.captured(1).toInt());
    return pages;
}

// Every page carries its own markers among ordinary words, in paragraphs
// the way the parser leaves them. The page bounds are fixed, one page per
// stretch of text.
struct MarkedBook
{
    Book book;
    QList<PageBounds> pages;
};

MarkedBook markedBook()
{
    MarkedBook marked{Book{bookId, u"The Marked Book"_s, u"Test Author"_s, {}, BookSource::file, {}, {}}, {}};
    for (int page = 1; page <= pageCount; ++page) {
        const qint64 start = marked.book.content.size();
        marked.book.content += marker(page, 0) + u" walked along the river in the morning light. "_s +
                               marker(page, 1) + u" said \"nothing\" about it.\n"_s + marker(page, 2) +
                               u" & the mill <stood> still; "_s + marker(page, 3) + u" waited.\n"_s;
        marked.pages.append(PageBounds{start, marked.book.content.size()});
    }
    return marked;
}

// A short text naming a few pages' markers, as a summary or a message would.
QString mention(QRandomGenerator &random, int firstPage, int lastPage, int count)
{
    QStringList words;
    for (int i = 0; i < count && lastPage >= firstPage; ++i) {
        const int page = int(random.bounded(firstPage, lastPage + 1));
        words.append(marker(page, int(random.bounded(markersPerPage))));
    }
    return u"About "_s + words.join(u", "_s) + u"."_s;
}

QString spanText(int first, int last)
{
    QStringList words;
    for (int page = first; page <= last; ++page)
        words.append(marker(page, page % markersPerPage));
    return u"Recap: "_s + words.join(u' ');
}

// A history a reader on page `currentPage` + 1 could have: summaries of some
// finished pages and spans, and a discussion about what was read so far.
// The summaries' texts name the pages they stand for.
ReadingLog randomHistory(QRandomGenerator &random, int currentPage)
{
    const int n = currentPage + 1;
    QList<PageSummary> summaries;
    static constexpr double completeness[] = {0.0, 0.5, 0.9, 1.0, 1.0};
    // Fewer requests for far positions keep the run short.
    const double pageShare =
        currentPage > 40 ? completeness[random.bounded(2, 5)] : completeness[random.bounded(5)];
    for (int page = 1; page <= currentPage; ++page) {
        if (random.generateDouble() < pageShare)
            summaries.append(PageSummary{page, std::nullopt, 0, spanText(page, page), LocalDateTime::now()});
    }
    for (int tier = 1; tier <= PageSummary::highestTier; ++tier) {
        const int size = PageSummary::spanSizes[size_t(tier)];
        const double share = completeness[random.bounded(5)];
        for (int start = 1; start + size - 1 <= currentPage; start += size) {
            if (random.generateDouble() < share) {
                summaries.append(PageSummary{start, start + size - 1, tier, spanText(start, start + size - 1),
                                             LocalDateTime::now()});
            }
        }
    }
    std::sort(summaries.begin(), summaries.end(),
              [](const PageSummary &a, const PageSummary &b) { return a.pageNumber < b.pageNumber; });

    QList<ChatMessage> messages;
    const int turns = int(random.bounded(7));
    for (int i = 0; i < turns; ++i) {
        if (i % 2 == 0) {
            const int page = int(random.bounded(1, n + 1));
            std::optional<QString> quote;
            if (random.bounded(2) == 0)
                quote = marker(page, int(random.bounded(markersPerPage))) + u" walked along"_s;
            messages.append(ChatMessage::user(mention(random, 1, page, 2), page, quote));
        } else {
            messages.append(ChatMessage::assistant(mention(random, 1, n, 3)));
        }
    }
    return ReadingLog(ReadingLog::Fields{.id = logId,
                                         .bookId = bookId,
                                         .pageSummaries = summaries,
                                         .chatMessages = messages,
                                         .currentPage = currentPage});
}

// The summary the fake companion writes: it repeats every marker it was
// sent, so whatever reached it travels on into later requests.
FakeHttpResponse echoingAnswer(const FakeHttpRequest &, const Json &body)
{
    QStringList seen;
    for (const Json &turn : body["messages"]) {
        if (turn.contains("content") && turn["content"].is_string()) {
            for (const QRegularExpressionMatch &match :
                 markerPattern().globalMatch(json::toQString(turn["content"].get<std::string>())))
                seen.append(match.captured());
        }
    }
    seen.removeDuplicates();
    return FakeMessagesApi::success(u"Echo: "_s + seen.join(u' '));
}

} // namespace

class TestSpoilerSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The checker itself: a request with the next page's text is caught.
    void checkerSeesTheNextPage()
    {
        const MarkedBook marked = markedBook();
        const int n = 8;
        const QString leaking = ReadingLog::buildFullPagesXml(marked.book, marked.pages, n + 1);
        const QString fitting = ReadingLog::buildFullPagesXml(marked.book, marked.pages, n);
        const QList<int> leaked = markedPages(QString::fromUtf8(json::dump(Json(json::toStd(leaking)))));
        QCOMPARE(*std::max_element(leaked.begin(), leaked.end()), n + 1);
        const QList<int> fine = markedPages(QString::fromUtf8(json::dump(Json(json::toStd(fitting)))));
        QCOMPARE(*std::max_element(fine.begin(), fine.end()), n);
    }

    // For random reading positions and histories, the catch-up and then a
    // discussion turn built as the drawer builds it send nothing of a page
    // after the one being read.
    void nothingUnreadIsSent()
    {
        const quint32 seed = 20250314;
        QRandomGenerator random(seed);
        const MarkedBook marked = markedBook();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
        syncWait(storage.init());
        ReadingLogNotifier readingLog(storage);
        WideNetworkAccessManager network;
        FakeMessagesApi api(apiKey);
        QVERIFY(api.listen());
        api.setResponder(echoingAnswer);
        const ClaudeService service(network, QString::fromLatin1(apiKey), api.baseAddress());

        const int positions = 1000;
        qsizetype requestsChecked = 0;
        qsizetype markersChecked = 0;
        int positionsWithSpans = 0;
        int deepestTier = 0;
        int currentPageSeen = 0;
        QElapsedTimer clock;
        clock.start();

        for (int position = 0; position < positions; ++position) {
            // Mostly the first sixty pages, sometimes anywhere in the book.
            const int currentPage =
                random.bounded(100) < 85 ? int(random.bounded(61)) : int(random.bounded(pageCount));
            const int n = currentPage + 1;
            syncWait(storage.saveReadingLog(randomHistory(random, currentPage)));
            readingLog.loadForBook(bookId);
            api.reset();

            CatchUp catchUp(readingLog, storage);
            syncWait(catchUp._catchUp(marked.book, service, marked.pages, *readingLog.log()));

            // The send step of the drawer, from the log the catch-up left.
            const ReadingLog &log = *readingLog.log();
            const QString summaries = log.buildHierarchicalSummariesXml(std::max(1, n - 2) - 1);
            const QString pages = ReadingLog::buildFullPagesXml(marked.book, marked.pages, n);
            std::optional<QString> highlighted;
            if (random.bounded(2) == 0)
                highlighted = marker(n, int(random.bounded(markersPerPage))) + u" said \"nothing\""_s;
            const Json turns = log.buildContextMessages(highlighted, mention(random, 1, n, 2));
            syncWait(service.chat(marked.book, turns, pages, summaries));

            for (const FakeHttpRequest &request : api.requests()) {
                const QList<int> sent = markedPages(QString::fromUtf8(request.body));
                for (const int page : sent) {
                    if (page > n) {
                        QFAIL(qPrintable(
                            u"position %1 (seed %2): reading page %3, a request carried page %4:\n%5"_s
                                .arg(position)
                                .arg(seed)
                                .arg(n)
                                .arg(page)
                                .arg(QString::fromUtf8(request.body.left(2000)))));
                    }
                    currentPageSeen += page == n ? 1 : 0;
                }
                markersChecked += sent.size();
                ++requestsChecked;
            }
            QCOMPARE(api.faults(), QStringList());

            bool anySpan = false;
            for (const PageSummary &summary : log.pageSummaries()) {
                anySpan = anySpan || summary.tier > 0;
                deepestTier = std::max(deepestTier, summary.tier);
            }
            positionsWithSpans += anySpan ? 1 : 0;
        }

        // The run covered what it should: spans of every tier and the
        // current page itself, which may be sent.
        QCOMPARE(deepestTier, 3);
        QVERIFY(positionsWithSpans > positions / 4);
        QVERIFY(currentPageSeen > 0);
        qInfo().noquote()
            << u"Spoiler check: %1 reading positions, %2 requests, %3 markers checked in %4 ms; "
               u"none from a page after the current one."_s.arg(positions)
                   .arg(requestsChecked)
                   .arg(markersChecked)
                   .arg(clock.elapsed());
    }
};

QTEST_GUILESS_MAIN(TestSpoilerSafety)
#include "tst_spoilersafety.moc"
