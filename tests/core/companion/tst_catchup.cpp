#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "widenetworkaccessmanager.h"

#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeHttpResponse)

namespace {

const QByteArray apiKey = "sk-ant-catch-up-test";
const QString bookId = u"book-catch-up"_s;
const QString logId = u"log-catch-up"_s;

// A book of `count` pages whose texts name their page.
struct PagedBook
{
    Book book;
    QList<PageBounds> pages;
};

PagedBook pagedBook(int count)
{
    PagedBook paged{Book{bookId, u"The Hours"_s, u"A. Writer"_s, {}, BookSource::file, {}, {}}, {}};
    for (int page = 1; page <= count; ++page) {
        const qint64 start = paged.book.content.size();
        paged.book.content += u"Text of page %1. It goes on for a while.\n"_s.arg(page);
        paged.pages.append(PageBounds{start, paged.book.content.size()});
    }
    return paged;
}

PageSummary pageSummary(int page)
{
    return PageSummary{page, std::nullopt, 0, u"Stored summary of page %1"_s.arg(page), LocalDateTime::now()};
}

QList<PageSummary> pageSummaries(int from, int to)
{
    QList<PageSummary> list;
    for (int page = from; page <= to; ++page)
        list.append(pageSummary(page));
    return list;
}

QString describe(const PageSummary &summary)
{
    return summary.tier == 0
               ? u"%1"_s.arg(summary.pageNumber)
               : u"%1-%2/%3"_s.arg(summary.pageNumber).arg(summary.coverageEnd()).arg(summary.tier);
}

QStringList describe(const QList<PageSummary> &summaries)
{
    QStringList list;
    for (const PageSummary &summary : summaries)
        list.append(describe(summary));
    return list;
}

QString textOf(const Json &value)
{
    return value.is_string() ? json::toQString(value.get<std::string>()) : QString();
}

// What a request asked for: "page 7" or "pages 26-50".
QString subjectOf(const Json &body)
{
    const QString system = textOf(body.value("system", Json()));
    if (system.startsWith(u"Summarize this page"_s)) {
        const QString content = textOf(body["messages"][0]["content"]);
        static const QRegularExpression number(u"^<page number=\"(\\d+)\">"_s);
        return u"page "_s + number.match(content).captured(1);
    }
    static const QRegularExpression span(u"for pages (\\d+-\\d+)\\."_s);
    return u"pages "_s + span.match(system).captured(1);
}

} // namespace

class TestCatchUp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ReadingLogNotifier> m_readingLog;
    std::unique_ptr<WideNetworkAccessManager> m_network;
    std::unique_ptr<FakeMessagesApi> m_api;
    std::unique_ptr<ClaudeService> m_service;
    std::unique_ptr<CatchUp> m_catchUp;
    QList<std::optional<CatchUpProgress>> m_progress; // nullopt: cleared
    // Answers given to a subject before its success, in order; a subject
    // in m_alwaysFailing gets its answer every time.
    QHash<QString, QList<FakeHttpResponse>> m_failFirst;
    QHash<QString, FakeHttpResponse> m_alwaysFailing;
    // The latency of each subject's success, when not the default.
    std::function<int(const QString &)> m_latencyOf;

    // Opens a reading log at `currentPage` with these summaries.
    void openLog(int currentPage, const QList<PageSummary> &summaries)
    {
        ReadingLog log(ReadingLog::Fields{
            .id = logId, .bookId = bookId, .pageSummaries = summaries, .currentPage = currentPage});
        syncWait(m_storage->saveReadingLog(log));
        m_readingLog->loadForBook(bookId);
    }

    void setCurrentPage(int page) { syncWait(m_readingLog->setCurrentPage(page)); }

    [[nodiscard]] const ReadingLog &log() const { return *m_readingLog->log(); }

    void newCatchUp()
    {
        m_catchUp = std::make_unique<CatchUp>(*m_readingLog, *m_storage);
        m_progress.clear();
        connect(m_catchUp.get(), &CatchUp::progressChanged, this,
                [this](CatchUpProgress progress) { m_progress.append(progress); });
        connect(m_catchUp.get(), &CatchUp::progressCleared, this,
                [this] { m_progress.append(std::nullopt); });
    }

    // Runs a catch-up of the open log; gives the failure message, if any.
    std::optional<QString> catchUp(const PagedBook &paged, CatchUpResult *result = nullptr)
    {
        try {
            const CatchUpResult ended =
                syncWait(m_catchUp->_catchUp(paged.book, *m_service, paged.pages, log()));
            if (result)
                *result = ended;
            return std::nullopt;
        } catch (const Failure &failure) {
            return failure.message();
        }
    }

    // The subjects answered with a summary, each once per answer.
    [[nodiscard]] QStringList summarisedSubjects() const
    {
        QStringList list;
        for (const QString &subject : m_answered)
            list.append(subject);
        return list;
    }
    QStringList m_answered;

    [[nodiscard]] QStringList subjects() const
    {
        QStringList list;
        for (const Json &body : m_api->bodies())
            list.append(subjectOf(body));
        return list;
    }

    [[nodiscard]] QList<int> percentages() const
    {
        QList<int> list;
        for (const auto &progress : m_progress) {
            if (progress)
                list.append(progress->percentage());
        }
        return list;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_storage =
            std::make_unique<StorageService>(m_dir->path(), std::make_shared<MemoryCredentialStore>());
        syncWait(m_storage->init());
        m_readingLog = std::make_unique<ReadingLogNotifier>(*m_storage);
        m_network = std::make_unique<WideNetworkAccessManager>();
        m_api = std::make_unique<FakeMessagesApi>(apiKey);
        QVERIFY(m_api->listen());
        m_failFirst.clear();
        m_alwaysFailing.clear();
        m_answered.clear();
        m_latencyOf = nullptr;
        m_api->setResponder([this](const FakeHttpRequest &, const Json &body) {
            const QString subject = subjectOf(body);
            if (m_alwaysFailing.contains(subject))
                return m_alwaysFailing.value(subject);
            if (auto it = m_failFirst.find(subject); it != m_failFirst.end() && !it->isEmpty())
                return it->takeFirst();
            m_answered.append(subject);
            FakeHttpResponse answer = FakeMessagesApi::success(u"Summary of "_s + subject);
            if (m_latencyOf)
                answer.delayMs = m_latencyOf(subject);
            return answer;
        });
        // Short waits, so that tries again come quickly.
        const ClaudeService::Timeouts timeouts{std::chrono::milliseconds(10'000),
                                               std::chrono::milliseconds(1'000),
                                               std::chrono::milliseconds(20), std::chrono::milliseconds(200)};
        m_service = std::make_unique<ClaudeService>(*m_network, QString::fromLatin1(apiKey),
                                                    m_api->baseAddress(), timeouts);
        newCatchUp();
    }

    void cleanup()
    {
        m_catchUp.reset();
        m_service.reset();
        m_api.reset();
        m_network.reset();
        m_readingLog.reset();
        m_storage.reset();
        m_dir.reset();
    }

    void estimate_data()
    {
        QTest::addColumn<int>("finishedPages");
        QTest::addColumn<QList<PageSummary>>("summaries");
        QTest::addColumn<int>("expected");

        QList<PageSummary> withSpans = pageSummaries(1, 10);
        withSpans.append(PageSummary{1, 5, 1, u"Span."_s, LocalDateTime::now()});
        QTest::newRow("first page") << 0 << QList<PageSummary>() << 0;
        QTest::newRow("ten pages, nothing yet") << 10 << QList<PageSummary>() << 12;
        QTest::newRow("twelve pages, ten summarised") << 12 << pageSummaries(1, 10) << 4;
        QTest::newRow("existing spans still count") << 10 << withSpans << 2;
        QTest::newRow("twenty-five pages summarised") << 25 << pageSummaries(1, 25) << 6;
        QTest::newRow("124 pages") << 124 << QList<PageSummary>() << 124 + 24 + 4;
        QTest::newRow("125 pages") << 125 << QList<PageSummary>() << 125 + 25 + 5 + 1;
    }

    void estimate()
    {
        QFETCH(int, finishedPages);
        QFETCH(QList<PageSummary>, summaries);
        QFETCH(int, expected);
        const ReadingLog log(ReadingLog::Fields{.bookId = bookId, .pageSummaries = summaries});
        QCOMPARE(CatchUp::_estimateTotalSummaries(log, finishedPages), expected);
    }

    void progress_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("percentage");

        QTest::newRow("no total") << 0 << 0 << 0;
        QTest::newRow("completed without total") << 3 << 0 << 0;
        QTest::newRow("start") << 0 << 12 << 0;
        QTest::newRow("10 of 12") << 10 << 12 << 83;
        QTest::newRow("2 of 3") << 2 << 3 << 67;
        QTest::newRow("half rounds up") << 1 << 8 << 13;
        QTest::newRow("a half percent") << 1 << 200 << 1;
        QTest::newRow("just below a half") << 1 << 201 << 0;
        QTest::newRow("99.5") << 199 << 200 << 100;
        QTest::newRow("all") << 4 << 4 << 100;
    }

    void progress()
    {
        QFETCH(int, completed);
        QFETCH(int, total);
        QFETCH(int, percentage);
        const CatchUpProgress progress(completed, total);
        QCOMPARE(progress.percentage(), percentage);
        QCOMPARE(progress.statusText(), u"Catching up... %1%"_s.arg(percentage));
    }

    void firstPageRequestsNothing()
    {
        const PagedBook paged = pagedBook(40);
        openLog(0, {});
        QCOMPARE(catchUp(paged), std::nullopt);
        QVERIFY(m_api->requests().isEmpty());
        QVERIFY(percentages().isEmpty());
        QVERIFY(log().pageSummaries().isEmpty());
    }

    // c = 10 with 40 pages and nothing summarised; then c = 12.
    void tenPagesThenTwelve()
    {
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        // Answers come 40 ms apart, page 1 first.
        m_latencyOf = [](const QString &subject) {
            return 40 * subject.section(u' ', 1).section(u'-', 0, 0).toInt();
        };
        QList<int> inFlightAtStore;
        connect(m_readingLog.get(), &ReadingLogNotifier::logChanged, m_catchUp.get(),
                [&] { inFlightAtStore.append(m_api->inFlight()); });

        QCOMPARE(catchUp(paged), std::nullopt);

        QStringList expected;
        for (int page = 1; page <= 10; ++page)
            expected.append(u"page %1"_s.arg(page));
        QStringList asked = subjects();
        std::sort(asked.begin(), asked.begin() + std::min<qsizetype>(10, asked.size()),
                  [](const QString &a, const QString &b) {
                      return a.section(u' ', 1).toInt() < b.section(u' ', 1).toInt();
                  });
        QCOMPARE(asked.mid(0, 10), expected);
        QCOMPARE(QSet<QString>(asked.begin() + 10, asked.end()),
                 (QSet<QString>{u"pages 1-5"_s, u"pages 6-10"_s}));
        QCOMPARE(asked.size(), 12);
        QCOMPARE(m_api->faults(), QStringList());

        QCOMPARE(log().pageSummaries().size(), 12);
        QCOMPARE(describe(log().getSummariesForTier(1)), (QStringList{u"1-5/1"_s, u"6-10/1"_s}));
        QCOMPARE(log().getSummariesForTier(0).constFirst().summary, u"Summary of page 1"_s);
        QCOMPARE(log().getSummariesForTier(1).constLast().summary, u"Summary of pages 6-10"_s);
        // Each summary is stored as its answer arrives, while the later
        // pages are still being asked for.
        QCOMPARE(inFlightAtStore.size(), 12);
        QVERIFY2(inFlightAtStore.first() >= 5, qPrintable(QString::number(inFlightAtStore.first())));
        // The span request folds the page summaries the page step stored.
        QVERIFY(textOf(m_api->bodies().constLast()["messages"][0]["content"])
                    .contains(u"\">Summary of page 7</page>\n"_s));

        QCOMPARE(percentages(), (QList<int>{0, 8, 17, 25, 33, 42, 50, 58, 67, 75, 83, 83, 92, 100}));
        QVERIFY(!m_progress.constLast());
        QCOMPARE(m_progress.count(std::nullopt), 1);

        // Two pages later: two page requests, no span (11-15 is incomplete),
        // and the progress stops at 50 %.
        setCurrentPage(12);
        m_latencyOf = nullptr;
        m_api->reset();
        newCatchUp();
        QCOMPARE(catchUp(paged), std::nullopt);
        asked = subjects();
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, (QStringList{u"page 11"_s, u"page 12"_s}));
        QCOMPARE(percentages(), (QList<int>{0, 25, 50}));
        QVERIFY(!m_progress.constLast());
        QCOMPARE(log().pageSummaries().size(), 14);
    }

    // Five new tier-1 summaries complete a tier-2 span in the same catch-up.
    void tiersCascade()
    {
        const PagedBook paged = pagedBook(40);
        openLog(25, pageSummaries(1, 25));

        QCOMPARE(catchUp(paged), std::nullopt);

        const QStringList asked = subjects();
        QCOMPARE(asked.size(), 6);
        QCOMPARE(QSet<QString>(asked.begin(), asked.begin() + 5),
                 (QSet<QString>{u"pages 1-5"_s, u"pages 6-10"_s, u"pages 11-15"_s, u"pages 16-20"_s,
                                u"pages 21-25"_s}));
        QCOMPARE(asked.constLast(), u"pages 1-25"_s);
        QCOMPARE(textOf(m_api->bodies().constLast()["messages"][0]["content"]),
                 u"<summaries>\n"
                 u"<pages from=\"1\" to=\"5\">Summary of pages 1-5</pages>\n"
                 u"<pages from=\"6\" to=\"10\">Summary of pages 6-10</pages>\n"
                 u"<pages from=\"11\" to=\"15\">Summary of pages 11-15</pages>\n"
                 u"<pages from=\"16\" to=\"20\">Summary of pages 16-20</pages>\n"
                 u"<pages from=\"21\" to=\"25\">Summary of pages 21-25</pages>\n"
                 u"</summaries>\n"_s);
        QCOMPARE(describe(log().getSummariesForTier(2)), QStringList{u"1-25/2"_s});
        QCOMPARE(log().pageSummaries().size(), 25 + 5 + 1);
        QCOMPARE(percentages(), (QList<int>{0, 17, 33, 50, 67, 83, 83, 100}));
    }

    // Pages past the page bounds are not asked for, yet count in the total.
    void missingPagesBeyondTheBounds()
    {
        const PagedBook paged = pagedBook(10);
        openLog(12, {});
        QCOMPARE(catchUp(paged), std::nullopt);
        QStringList asked = subjects();
        QCOMPARE(asked.size(), 12);
        QVERIFY(!asked.contains(u"page 11"_s));
        QVERIFY(!asked.contains(u"page 12"_s));
        QCOMPARE(describe(log().getSummariesForTier(1)), (QStringList{u"1-5/1"_s, u"6-10/1"_s}));
        QCOMPARE(m_progress.at(m_progress.size() - 2)->percentage(), 86); // 12 of 14
    }

    // Twelve missing pages: ten requests at once, the eleventh only after
    // the first answer, measured at the server. The answers are held until
    // the tenth request has come and a while has passed without another,
    // so a slow machine cannot spread the ten out.
    void twelvePagesTenInFlight()
    {
        const PagedBook paged = pagedBook(20);
        openLog(12, {});
        m_api->holdAnswers();
        qsizetype arrivedWhileHeld = -1;
        QTimer release;
        release.setSingleShot(true);
        release.setInterval(300);
        connect(&release, &QTimer::timeout, this, [&] {
            arrivedWhileHeld = m_api->requests().size();
            m_api->releaseAnswers();
        });
        connect(&m_api->server(), &FakeHttpServer::requestReceived, &release, [&] {
            if (m_api->requests().size() >= 10)
                release.start();
        });
        QCOMPARE(catchUp(paged), std::nullopt);

        QCOMPARE(arrivedWhileHeld, 10);
        QCOMPARE(m_api->maxInFlight(), 10);
        QList<FakeMessagesApi::Timing> pageTimings = m_api->timings().mid(0, 12);
        qint64 firstAnswer = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 10; ++i)
            firstAnswer = std::min(firstAnswer, pageTimings[i].answered);
        QVERIFY2(pageTimings[10].received >= firstAnswer,
                 qPrintable(u"eleventh at %1 ms, first answer at %2 ms"_s.arg(pageTimings[10].received)
                                .arg(firstAnswer)));
        QCOMPARE(log().getSummariesForTier(0).size(), 12);
    }

    // A request refused for good ends the catch-up, saying how far it got;
    // every other answer is kept, and the next catch-up asks only for what
    // is still missing.
    void refusedRequest_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("storedFirst");
        QTest::addColumn<QStringList>("askedAgain");
        QStringList nineOfTen = describe(pageSummaries(1, 10));
        nineOfTen.removeOne(u"4"_s);
        QTest::newRow("a page")
            << u"page 4"_s
            << u"Catch-up stopped after 9 of 12 summaries: Claude API error: Bad page. Send again to go on from there."_s
            << nineOfTen << QStringList{u"page 4"_s, u"pages 1-5"_s, u"pages 6-10"_s};
        QStringList withSpan = describe(pageSummaries(1, 10));
        withSpan.insert(1, u"1-5/1"_s);
        QTest::newRow("a span")
            << u"pages 6-10"_s
            << u"Catch-up stopped after 11 of 12 summaries: Claude API error: Bad page. Send again to go on from there."_s
            << withSpan << QStringList{u"pages 6-10"_s};
    }
    void refusedRequest()
    {
        QFETCH(QString, refused);
        QFETCH(QString, expected);
        QFETCH(QStringList, storedFirst);
        QFETCH(QStringList, askedAgain);
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        m_alwaysFailing.insert(refused, FakeMessagesApi::error(400, "invalid_request_error", u"Bad page"_s));
        QCOMPARE(catchUp(paged), expected);
        QCOMPARE(describe(log().pageSummaries()), storedFirst);
        // Not tried again: it would be refused again.
        QCOMPARE(subjects().count(refused), 1);

        m_alwaysFailing.clear();
        m_api->reset();
        newCatchUp();
        QCOMPARE(catchUp(paged), std::nullopt);
        QStringList asked = subjects();
        asked.sort();
        askedAgain.sort();
        QCOMPARE(asked, askedAgain);
        QCOMPARE(log().pageSummaries().size(), 12);
    }

    // Failures that pass are tried again, after a wait, until they succeed;
    // every summary is stored once.
    void passingFailures_data()
    {
        QTest::addColumn<QList<FakeHttpResponse>>("failures");
        const auto fixture = [](const char *name, int status) {
            return FakeMessagesApi::fixture(QString::fromLatin1(name), status);
        };
        QTest::newRow("529 mid-step")
            << QList<FakeHttpResponse>{fixture("messages_529_overloaded_error.json", 529)};
        QTest::newRow("500 twice") << QList<FakeHttpResponse>{
            FakeMessagesApi::error(500, "api_error", u"Internal"_s),
            FakeMessagesApi::error(500, "api_error", u"Internal"_s)};
        QTest::newRow("429 naming its wait") << QList<FakeHttpResponse>{
            fixture("messages_429_rate_limit_error.json", 429).withHeader("retry-after-ms", "150")};
        QTest::newRow("time-out") << QList<FakeHttpResponse>{
            FakeMessagesApi::success(u"Too late"_s).withDelay(1500)};
        QTest::newRow("dropped connection") << QList<FakeHttpResponse>{FakeHttpResponse::dropped()};
        QTest::newRow("a mix") << QList<FakeHttpResponse>{
            fixture("messages_529_overloaded_error_with_request_id.json", 529), FakeHttpResponse::dropped(),
            fixture("messages_429_rate_limit_error.json", 429).withHeader("retry-after", "0")};
    }
    void passingFailures()
    {
        QFETCH(QList<FakeHttpResponse>, failures);
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        m_failFirst.insert(u"page 3"_s, failures);
        m_failFirst.insert(u"pages 6-10"_s, failures);
        QCOMPARE(catchUp(paged), std::nullopt);
        QCOMPARE(log().pageSummaries().size(), 12);
        QStringList answered = summarisedSubjects();
        QCOMPARE(answered.size(), 12);
        QCOMPARE(QSet<QString>(answered.begin(), answered.end()).size(), 12);
        QCOMPARE(log().getSummariesForTier(0).at(2).summary, u"Summary of page 3"_s);
        QCOMPARE(subjects().count(u"page 3"_s), failures.size() + 1);
        QVERIFY(!m_progress.constLast());
        // Each failure was told as it came, while its request waited to be
        // tried again; the summary that came after it cleared the word.
        QList<CatchUpProgress> told;
        for (const auto &progress : m_progress) {
            if (progress && !progress->trouble().isEmpty())
                told.append(*progress);
        }
        QVERIFY2(told.size() >= failures.size(), qPrintable(QString::number(told.size())));
        for (const CatchUpProgress &progress : told)
            QVERIFY2(progress.statusText().startsWith(u"Catching up... "_s) &&
                         progress.statusText().endsWith(u" ("_s + progress.trouble() + u"; trying again)"_s),
                     qPrintable(progress.statusText()));
        const auto lastShown = std::find_if(m_progress.crbegin(), m_progress.crend(),
                                            [](const auto &progress) { return progress.has_value(); });
        QVERIFY(lastShown != m_progress.crend());
        QCOMPARE((*lastShown)->trouble(), QString());
        QCOMPARE((*lastShown)->statusText(), u"Catching up... %1%"_s.arg((*lastShown)->percentage()));
    }

    // A failure that does not pass ends the catch-up after the last try.
    void failureThatLasts()
    {
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        m_alwaysFailing.insert(u"page 3"_s,
                               FakeMessagesApi::fixture(u"messages_529_overloaded_error.json"_s, 529));
        QCOMPARE(
            catchUp(paged),
            u"Catch-up stopped after 9 of 12 summaries: Claude API error: Overloaded. Send again to go on from there."_s);
        QCOMPARE(subjects().count(u"page 3"_s), CatchUp::maxTries);
        QCOMPARE(log().getSummariesForTier(0).size(), 9);
    }

    // Under a rate limit the catch-up slows down instead of giving up: it
    // finishes, every summary is asked for successfully once, and never
    // more than ten requests are in flight. The stand-in counts requests,
    // not time: of every 25 that arrive, the last 5 are refused.
    void rateLimitAfterNRequests()
    {
        const PagedBook paged = pagedBook(70);
        openLog(60, {});
        m_api->setLatency(30);
        m_api->setRefusalCycle(20, 5, 40);
        CatchUpResult result;
        QCOMPARE(catchUp(paged, &result), std::nullopt);
        QCOMPARE(result.stored, 60 + 12 + 2);
        QCOMPARE(log().pageSummaries().size(), 74);
        const QStringList answered = summarisedSubjects();
        QCOMPARE(answered.size(), 74);
        QCOMPARE(QSet<QString>(answered.begin(), answered.end()).size(), 74);
        // 74 answered: three rounds of 20 answered and 5 refused, then 14.
        QCOMPARE(m_api->rateLimited(), 15);
        QCOMPARE(m_api->requests().size(), 74 + 15);
        QVERIFY2(m_api->maxInFlight() <= CatchUp::maxInFlight,
                 qPrintable(QString::number(m_api->maxInFlight())));
        QVERIFY(m_catchUp->mostInFlight() <= CatchUp::maxInFlight);
        qInfo("%d refusals for 74 summaries", m_api->rateLimited());
    }

    // Stopped, the catch-up starts nothing more but stores every answer on
    // its way; the next one asks only for the rest: no page twice.
    void stoppedAndResumed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop") << u"stop"_s;
        QTest::newRow("drawer closed") << u"cancel"_s;
        QTest::newRow("drawer destroyed") << u"destroy"_s;
    }
    void stoppedAndResumed()
    {
        QFETCH(QString, how);
        const PagedBook paged = pagedBook(40);
        openLog(25, {});
        m_api->setLatency(120);
        int progressAfterStop = 0;
        bool halted = false;
        connect(m_catchUp.get(), &CatchUp::progressChanged, this, [&, how](CatchUpProgress progress) {
            if (halted)
                ++progressAfterStop;
            if (halted || progress.completed() < 5)
                return;
            halted = true;
            if (how == u"stop"_s)
                m_catchUp->stop();
            else if (how == u"cancel"_s)
                m_catchUp->cancel();
            else
                m_catchUp.release()->deleteLater();
        });
        CatchUpResult result;
        QCOMPARE(catchUp(paged, &result), std::nullopt);
        // Until nothing is on its way any more, however slowly it comes.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_api->inFlight() == 0 && log().pageSummaries().size() == m_api->requests().size(), 20000);
        QTest::qWait(200); // and nothing new starts after that
        const qsizetype asked = m_api->requests().size();
        QVERIFY2(asked < 25, qPrintable(QString::number(asked)));
        // Every answer that came was stored, the ones after the stop too.
        QCOMPARE(log().pageSummaries().size(), asked);
        QVERIFY(asked > 5);
        if (how == u"stop"_s) {
            QVERIFY(result.stopped);
            QCOMPARE(result.stored, int(asked));
            QVERIFY(progressAfterStop > 0); // the drawer still shows it
        } else if (how == u"cancel"_s) {
            QCOMPARE(progressAfterStop, 0); // a closed drawer hears nothing
        }

        m_api->reset();
        newCatchUp();
        QCOMPARE(catchUp(paged), std::nullopt);
        QStringList pagesAsked = subjects().filter(u"page "_s);
        QCOMPARE(pagesAsked.size(), 25 - asked);
        QCOMPARE(log().getSummariesForTier(0).size(), 25);
        QCOMPARE(log().getSummariesForTier(2).size(), 1);
        QCOMPARE(summarisedSubjects().filter(u"page "_s).size(), 25);
    }
};

QTEST_GUILESS_MAIN(TestCatchUp)
#include "tst_catchup.moc"
