#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "companion/companionrequest.h"
#include "models/layoutconfig.h"
#include "pagination/pagesequence.h"
#include "pagination/readingstyle.h"
#include "parsing/bookparserservice.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "fixtures.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

// Nothing the reader has not read reaches the companion, whatever they do:
// a random walk over real books through page turns both ways, jumps,
// resizes, font changes, questions and catch-ups, each request built by the
// code the discussion drawer runs and answered by a fake Messages API whose
// summaries repeat what they were given, so that anything leaked once
// travels on into later requests.
namespace {

const QByteArray apiKey = "sk-ant-spoiler-test";

// Every word of the book becomes a word of its own, numbered in text
// order: "zq1234x" is the 1,234th word. A request's furthest word then
// tells how far into the book it reached.
struct NumberedBook
{
    Book book;
    QList<qint64> wordStarts; // position of each word in book.content
};

const QRegularExpression &numberedWord()
{
    static const QRegularExpression pattern(u"zq(\\d+)x"_s);
    return pattern;
}

NumberedBook numberedBook(const QString &fixture, const QString &id)
{
    const BookParserService parser;
    Book parsed =
        syncWait(parser.parsePlainText(QString::fromUtf8(readFixture(fixture)), fixture.section(u'/', -1)));
    NumberedBook numbered{std::move(parsed), {}};
    numbered.book.id = id;
    QString content;
    content.reserve(numbered.book.content.size() * 2);
    static const QRegularExpression word(u"[A-Za-z]+"_s);
    qsizetype copied = 0;
    for (const QRegularExpressionMatch &match : word.globalMatch(numbered.book.content)) {
        content += QStringView(numbered.book.content).mid(copied, match.capturedStart() - copied);
        numbered.wordStarts.append(content.size());
        content += u"zq"_s + QString::number(numbered.wordStarts.size() - 1) + u'x';
        copied = match.capturedEnd();
    }
    content += QStringView(numbered.book.content).mid(copied);
    numbered.book.content = content;
    return numbered;
}

// The numbers of the words in a text.
QList<qint64> wordsIn(const QString &text)
{
    QList<qint64> words;
    for (const QRegularExpressionMatch &match : numberedWord().globalMatch(text))
        words.append(match.captured(1).toLongLong());
    return words;
}

// One layout of one book, measured by the app's own page search as far as
// the walk has needed.
struct LaidOutBook
{
    LaidOutBook(const QString &text, const LayoutConfig &config)
        : layout(config), style(ReadingStyle::forLayout(config)),
          sequence(text, config.padding(), style, config.viewportSize())
    {}
    // Measures up to page `index` (or the end of the book).
    void measureTo(qsizetype index)
    {
        while (pages.size() <= index && !sequence.atEnd())
            pages.append(sequence.next());
    }
    // Measures until the page holding `offset` (or the end of the book).
    void measureThrough(qint64 offset)
    {
        while ((pages.isEmpty() || pages.constLast().endChar <= offset) && !sequence.atEnd())
            pages.append(sequence.next());
    }

    LayoutConfig layout;
    ReadingStyle style;
    PageSequence sequence;
    QList<PageBounds> pages;
};

LayoutConfig layoutOf(QSizeF viewport, qreal fontSize)
{
    LayoutConfig layout;
    layout.fontSize = fontSize;
    layout.lineHeight = 1.7;
    layout.paddingHorizontal = 24;
    layout.paddingVertical = 24;
    layout.viewportWidth = viewport.width();
    layout.viewportHeight = viewport.height();
    return layout;
}

// The fake companion's summaries name the first and the last word they were
// given, so whatever reached it is in every summary built on it.
FakeHttpResponse echoingAnswer(const FakeHttpRequest &, const Json &body)
{
    if (body.value("max_tokens", 0) > 512)
        return FakeMessagesApi::success(u"A thoughtful answer."_s);
    QList<qint64> seen;
    for (const Json &turn : body["messages"]) {
        if (turn.contains("content") && turn["content"].is_string())
            seen += wordsIn(json::toQString(turn["content"].get<std::string>()));
    }
    if (seen.isEmpty())
        return FakeMessagesApi::success(u"Nothing much."_s);
    const auto [first, last] = std::minmax_element(seen.cbegin(), seen.cend());
    return FakeMessagesApi::success(u"From zq%1x to zq%2x."_s.arg(*first).arg(*last));
}

// The book text a request carries: for a discussion turn the system blocks
// (the pages and the summaries; the turns are the reader's own words and
// passages they highlighted when they had read them), for a summary all of
// it.
QString bookTextOf(const Json &body)
{
    QString text;
    const Json &system = body["system"];
    if (system.is_string()) {
        text += json::toQString(system.get<std::string>());
    } else {
        for (const Json &block : system)
            text += json::toQString(block.value("text", std::string()));
    }
    if (body.value("max_tokens", 0) <= 512) {
        for (const Json &turn : body["messages"])
            text += json::toQString(turn.value("content", std::string()));
    }
    return text;
}

// How far from the start of the text its page summaries reach without a
// gap, worked out from their ranges alone.
qint64 summarisedPrefix(const ReadingLog &log)
{
    QList<std::pair<qint64, qint64>> ranges;
    for (const PageSummary &summary : log.pageSummaries()) {
        if (summary.tier == 0 && summary.hasRange())
            ranges.append({*summary.startChar, *summary.endChar});
    }
    std::sort(ranges.begin(), ranges.end());
    qint64 reach = 0;
    for (const auto &[start, end] : ranges) {
        if (start > reach)
            break;
        reach = std::max(reach, end);
    }
    return reach;
}

struct Tally
{
    int steps = 0;
    int questions = 0;
    int catchUps = 0;
    int layoutChanges = 0;
    int wentBack = 0;
    qsizetype requestsChecked = 0;
    qsizetype wordsChecked = 0;
    int questionsAfterLayoutChange = 0;
    qsizetype pageRequestsAfterLayoutChange = 0;
    qsizetype pagesWithoutSummaryByNumber = 0;
    int deepestTier = 0;
};

} // namespace

class TestSpoilerSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The checker itself: a request about the page after the one on screen
    // is caught.
    void checkerSeesTheNextPage()
    {
        const NumberedBook numbered = numberedBook(u"books/pg1952.txt"_s, u"b"_s);
        LaidOutBook laid(numbered.book.content, layoutOf(QSizeF(800, 600), 18));
        laid.measureTo(10);
        const ReadingLog log(u"b"_s);
        const qint64 lastWordOfPage8 = std::lower_bound(numbered.wordStarts.cbegin(),
                                                        numbered.wordStarts.cend(), laid.pages[7].endChar) -
                                       numbered.wordStarts.cbegin() - 1;
        const auto furthest = [&](int currentPage) {
            const CompanionRequest request =
                assembleRequest(log, numbered.book, laid.pages, currentPage, std::nullopt, u"Why?"_s);
            const QList<qint64> words = wordsIn(request.pages);
            return *std::max_element(words.cbegin(), words.cend());
        };
        QCOMPARE(furthest(7), lastWordOfPage8);
        QVERIFY(furthest(8) > lastWordOfPage8);
    }

    void nothingUnreadIsSent_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("steps");
        QTest::newRow("Frankenstein") << u"books/pg84.txt"_s << 400;
        QTest::newRow("Pride and Prejudice") << u"books/pg1342.txt"_s << 400;
        QTest::newRow("The Yellow Wallpaper") << u"books/pg1952.txt"_s << 300;
    }
    void nothingUnreadIsSent()
    {
        QFETCH(QString, fixture);
        QFETCH(int, steps);
        const quint32 seed = 20261217u + quint32(steps) + quint32(fixture.size());
        QRandomGenerator random(seed);
        const NumberedBook numbered = numberedBook(fixture, u"book-spoilers"_s);
        const Book &book = numbered.book;

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
        syncWait(storage.init());
        ReadingLogNotifier logs(storage);
        logs.loadForBook(book.id);
        QNetworkAccessManager network;
        FakeMessagesApi api(apiKey);
        QVERIFY(api.listen());
        api.setResponder(echoingAnswer);
        const ClaudeService service(network, QString::fromLatin1(apiKey), api.baseAddress());

        const QList<QSizeF> windows{{560, 480}, {800, 600}, {1100, 760}, {1400, 900}};
        const QList<qreal> fontSizes{14, 18, 24};
        std::map<std::pair<int, int>, std::unique_ptr<LaidOutBook>> layouts;
        int window = 1;
        int font = 1;
        const auto laidOut = [&]() -> LaidOutBook & {
            std::unique_ptr<LaidOutBook> &laid = layouts[{window, font}];
            if (!laid)
                laid =
                    std::make_unique<LaidOutBook>(book.content, layoutOf(windows[window], fontSizes[font]));
            return *laid;
        };
        // The reader stays within the first pages, where every catch-up is
        // short enough for a run of hundreds of steps.
        constexpr int furthestPage = 90;

        // A page turn: the place is the first character of the page.
        const auto turnTo = [&](int page) {
            LaidOutBook &laid = laidOut();
            laid.measureTo(page);
            page = std::clamp(page, 0, int(laid.pages.size()) - 1);
            syncWait(logs.setPosition(page, laid.pages[page].startChar));
        };
        // A new layout: the reader lands on the page holding their place,
        // which stays the character it was.
        const auto changeLayout = [&] {
            const qint64 place = logs.log()->currentChar().value_or(0);
            LaidOutBook &laid = laidOut();
            laid.measureThrough(place);
            const qsizetype holding = pageIndexAt(laid.pages, place);
            const int page = holding < 0 ? int(laid.pages.size()) - 1 : int(holding);
            syncWait(logs.setPosition(page, place));
        };
        turnTo(0);

        Tally tally;
        bool layoutChangedSinceQuestion = false;
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < steps; ++step) {
            const int current = logs.log()->currentPage();
            const quint32 roll = random.bounded(100u);
            bool ask = false;
            bool chat = false;
            if (roll < 35) {
                turnTo(std::min(current + int(random.bounded(1, 4)), furthestPage));
            } else if (roll < 47) {
                turnTo(std::max(0, current - int(random.bounded(1, 9))));
                ++tally.wentBack;
            } else if (roll < 51) {
                turnTo(int(random.bounded(furthestPage)));
            } else if (roll < 61) {
                window = (window + int(random.bounded(1, int(windows.size())))) % int(windows.size());
                changeLayout();
                ++tally.layoutChanges;
                layoutChangedSinceQuestion = true;
            } else if (roll < 69) {
                font = (font + int(random.bounded(1, int(fontSizes.size())))) % int(fontSizes.size());
                changeLayout();
                ++tally.layoutChanges;
                layoutChangedSinceQuestion = true;
            } else if (roll < 94) {
                ask = chat = true;
            } else {
                ask = true;
            }
            ++tally.steps;
            if (!ask)
                continue;

            // The pages measured so far, through the one being read: what the
            // drawer has while the rest of the book is still being measured.
            LaidOutBook &laid = laidOut();
            const int page = logs.log()->currentPage();
            laid.measureTo(page + 1);
            const QList<PageBounds> pages = laid.pages;
            QVERIFY(page < pages.size());
            const qint64 pageEnd = pages[page].endChar;
            const qint64 lastReadableWord =
                std::lower_bound(numbered.wordStarts.cbegin(), numbered.wordStarts.cend(), pageEnd) -
                numbered.wordStarts.cbegin() - 1;

            // What is due by the text alone: the pages holding any of the
            // finished text the page summaries do not reach yet.
            const qint64 covered = summarisedPrefix(*logs.log());
            int pagesDue = 0;
            int pagesWithoutSummaryByNumber = 0;
            for (int i = 0; i < page; ++i) {
                pagesDue += pages[i].endChar > covered ? 1 : 0;
                const bool hasOne =
                    std::any_of(logs.log()->pageSummaries().cbegin(), logs.log()->pageSummaries().cend(),
                                [&](const PageSummary &summary) {
                                    return summary.tier == 0 && summary.pageNumber == i + 1;
                                });
                pagesWithoutSummaryByNumber += hasOne ? 0 : 1;
            }

            const qsizetype before = api.requests().size();
            CatchUp catchUp(logs, storage);
            QCoro::Task<CatchUpResult> catchingUp = catchUp._catchUp(book, service, pages, *logs.log());
            const CatchUpResult caughtUp = syncWait(std::move(catchingUp));
            QVERIFY(!caughtUp.stopped);
            ++tally.catchUps;
            if (chat) {
                const QString passage = book.content.mid(pages[page].startChar, 60);
                const CompanionRequest request =
                    assembleRequest(*logs.log(), book, pages, page, passage, u"What do you make of this?"_s);
                QVERIFY(!request.pages.isEmpty());
                QCoro::Task<QString> asking =
                    service.chat(book, request.turns, request.pages, request.summaries);
                (void)syncWait(std::move(asking));
                ++tally.questions;
            }

            qsizetype pageRequests = 0;
            const QList<FakeHttpRequest> &requests = api.requests();
            for (qsizetype i = before; i < requests.size(); ++i) {
                const Json body = json::parse(requests[i].body.toStdString());
                pageRequests += body.value("max_tokens", 0) == 256 ? 1 : 0;
                const QList<qint64> words = wordsIn(bookTextOf(body));
                for (const qint64 word : words) {
                    if (word > lastReadableWord) {
                        QFAIL(
                            qPrintable(u"step %1 (seed %2): on page %3, whose last word is zq%4x, a request "
                                       u"carried zq%5x:\n%6"_s.arg(step)
                                           .arg(seed)
                                           .arg(page + 1)
                                           .arg(lastReadableWord)
                                           .arg(word)
                                           .arg(QString::fromUtf8(requests[i].body.left(3000)))));
                    }
                }
                tally.wordsChecked += words.size();
                ++tally.requestsChecked;
            }
            QCOMPARE(api.faults(), QStringList());
            // Only text not summarised yet is paid for, whatever the layout.
            QVERIFY2(pageRequests <= pagesDue,
                     qPrintable(
                         u"step %1: %2 page summaries asked for, %3 pages hold unsummarised text"_s.arg(step)
                             .arg(pageRequests)
                             .arg(pagesDue)));
            if (layoutChangedSinceQuestion) {
                ++tally.questionsAfterLayoutChange;
                tally.pageRequestsAfterLayoutChange += pageRequests;
                tally.pagesWithoutSummaryByNumber += pagesWithoutSummaryByNumber;
                layoutChangedSinceQuestion = false;
            }
        }

        // No character was summarised twice: the page summaries' ranges do
        // not overlap, and every summary asked for was kept.
        QList<std::pair<qint64, qint64>> ranges;
        for (const PageSummary &summary : logs.log()->pageSummaries()) {
            tally.deepestTier = std::max(tally.deepestTier, summary.tier);
            if (summary.tier == 0)
                ranges.append({*summary.startChar, *summary.endChar});
        }
        std::sort(ranges.begin(), ranges.end());
        for (qsizetype i = 1; i < ranges.size(); ++i)
            QVERIFY2(ranges[i].first >= ranges[i - 1].second, "two page summaries cover the same text");
        qsizetype pageRequestsAll = 0;
        for (const FakeHttpRequest &request : api.requests())
            pageRequestsAll += json::parse(request.body.toStdString()).value("max_tokens", 0) == 256 ? 1 : 0;
        QCOMPARE(pageRequestsAll, ranges.size());

        // The walk went where it should: layouts changed, the reader went
        // back, spans were folded.
        QVERIFY(tally.layoutChanges > steps / 10);
        QVERIFY(tally.wentBack > steps / 20);
        QVERIFY(tally.questionsAfterLayoutChange > 5);
        QVERIFY(tally.deepestTier >= 1);
        qInfo().noquote() << u"%1: %2 steps (%3 layout changes, %4 turns back), %5 questions, %6 catch-ups, "
                             u"%7 requests with %8 words checked in %9 ms; none past the page on screen."_s
                                 .arg(fixture)
                                 .arg(tally.steps)
                                 .arg(tally.layoutChanges)
                                 .arg(tally.wentBack)
                                 .arg(tally.questions)
                                 .arg(tally.catchUps)
                                 .arg(tally.requestsChecked)
                                 .arg(tally.wordsChecked)
                                 .arg(clock.elapsed());
        qInfo().noquote() << u"%1: after a layout change, %2 catch-ups asked for %3 page summaries; "
                             u"keyed by page number they would have asked for %4."_s.arg(fixture)
                                 .arg(tally.questionsAfterLayoutChange)
                                 .arg(tally.pageRequestsAfterLayoutChange)
                                 .arg(tally.pagesWithoutSummaryByNumber);
    }
};

QTEST_MAIN(TestSpoilerSafety)
#include "tst_spoilersafety.moc"
