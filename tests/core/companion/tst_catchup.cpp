#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "widenetworkaccessmanager.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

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

// A task for the concurrency runner that finishes when the test says so.
struct Gate
{
    bool started = false;
    bool open = false;
    bool fails = false;
    int value = 0;
    std::coroutine_handle<> waiter;

    // Awaited through a handle: GCC 12 copies an awaitable named by an lvalue.
    struct Wait
    {
        Gate *gate;
        [[nodiscard]] bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
        void await_resume() const noexcept {}
    };

    void release(bool failing = false)
    {
        fails = failing;
        open = true;
        if (const auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

QCoro::Task<int> gated(std::shared_ptr<Gate> gate)
{
    gate->started = true;
    co_await Gate::Wait{gate.get()};
    if (gate->fails)
        throw Failure(u"Gate %1 failed"_s.arg(gate->value));
    const int value = gate->value;
    co_return value;
}

struct GatedRun
{
    std::vector<std::shared_ptr<Gate>> gates;
    QList<std::function<QCoro::Task<int>()>> tasks;
    QList<int> progress;
};

std::shared_ptr<GatedRun> gatedRun(int count)
{
    auto run = std::make_shared<GatedRun>();
    for (int i = 0; i < count; ++i) {
        auto gate = std::make_shared<Gate>();
        gate->value = i;
        run->gates.push_back(gate);
        run->tasks.append([gate] { return gated(gate); });
    }
    return run;
}

// Awaits a run the way a caller in the app does, keeping its outcome. The
// run's task is made in a statement of its own: in a co_await's full
// expression, GCC 12 destroys the temporaries made before the suspension
// (here the progress callback, and the shared pointer it captures) once
// more with the coroutine's frame.
QCoro::Task<void> awaitRun(std::shared_ptr<GatedRun> run, std::optional<QList<int>> &results,
                           std::optional<QString> &error)
{
    QCoro::Task<QList<int>> pending =
        CatchUp::_runWithConcurrency<int>(run->tasks, [run](int n) { run->progress.append(n); });
    try {
        results = co_await std::move(pending);
    } catch (const Failure &failure) {
        error = failure.message();
    }
}

int startedCount(const GatedRun &run)
{
    return int(
        std::count_if(run.gates.begin(), run.gates.end(), [](const auto &gate) { return gate->started; }));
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
    QStringList m_failedAnswers;                      // subjects answered with an error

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
        m_catchUp = std::make_unique<CatchUp>(*m_readingLog);
        m_progress.clear();
        connect(m_catchUp.get(), &CatchUp::progressChanged, this,
                [this](CatchUpProgress progress) { m_progress.append(progress); });
        connect(m_catchUp.get(), &CatchUp::progressCleared, this,
                [this] { m_progress.append(std::nullopt); });
    }

    // Runs a catch-up of the open log; gives the failure message, if any.
    std::optional<QString> catchUp(const PagedBook &paged)
    {
        try {
            syncWait(m_catchUp->_catchUp(paged.book, *m_service, paged.pages, log()));
            return std::nullopt;
        } catch (const Failure &failure) {
            return failure.message();
        }
    }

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
        m_failedAnswers.clear();
        m_api->setResponder([this](const FakeHttpRequest &, const Json &body) {
            const QString subject = subjectOf(body);
            if (m_failedAnswers.contains(subject))
                return FakeMessagesApi::error(500, "api_error", u"Internal server error"_s);
            return FakeMessagesApi::success(u"Summary of "_s + subject);
        });
        m_service =
            std::make_unique<ClaudeService>(*m_network, QString::fromLatin1(apiKey), m_api->baseAddress());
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

    void runWithConcurrencyOfNothing()
    {
        int calls = 0;
        const QList<int> results =
            syncWait(CatchUp::_runWithConcurrency<int>({}, [&calls](int) { ++calls; }));
        QVERIFY(results.isEmpty());
        QCOMPARE(calls, 0);
    }

    // Ten start at once; each finish starts the next in list order; the
    // results come in finishing order.
    void runWithConcurrencyKeepsTenRunning()
    {
        const auto run = gatedRun(12);
        std::optional<QList<int>> results;
        std::optional<QString> error;
        QCoro::Task<void> task = awaitRun(run, results, error);

        QCOMPARE(startedCount(*run), 10);
        QVERIFY(!run->gates[10]->started);
        run->gates[3]->release();
        QCOMPARE(startedCount(*run), 11);
        QVERIFY(run->gates[10]->started);
        QVERIFY(!run->gates[11]->started);
        run->gates[10]->release();
        QCOMPARE(startedCount(*run), 12);
        for (const int i : {0, 11, 1, 2, 4, 5, 6, 7, 8})
            run->gates[size_t(i)]->release();
        QVERIFY(!results);
        run->gates[9]->release();

        QVERIFY(results);
        QCOMPARE(error, std::nullopt);
        QCOMPARE(*results, (QList<int>{3, 10, 0, 11, 1, 2, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(run->progress, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }

    // The first failure ends the run at once; nothing more starts and
    // later answers are ignored.
    void runWithConcurrencyFailsAtOnce()
    {
        const auto run = gatedRun(15);
        std::optional<QList<int>> results;
        std::optional<QString> error;
        QCoro::Task<void> task = awaitRun(run, results, error);

        run->gates[0]->release();
        run->gates[5]->release(true);
        QCOMPARE(error, u"Gate 5 failed"_s);
        QVERIFY(!results);
        const int started = startedCount(*run);
        QCOMPARE(started, 11);
        for (const auto &gate : run->gates) {
            if (gate->started && !gate->open)
                gate->release();
        }
        QCOMPARE(startedCount(*run), started);
        QCOMPARE(run->progress, QList<int>{1});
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
        // Each step stores only once all its answers are in.
        QCOMPARE(inFlightAtStore, QList<int>(12, 0));
        // The span request folds the page summaries the page step stored.
        QVERIFY(textOf(m_api->bodies().constLast()["messages"][0]["content"])
                    .contains(u"\">Summary of page 7</page>\n"_s));

        QCOMPARE(percentages(), (QList<int>{0, 8, 17, 25, 33, 42, 50, 58, 67, 75, 83, 83, 92, 100}));
        QVERIFY(!m_progress.constLast());
        QCOMPARE(m_progress.count(std::nullopt), 1);

        // Two pages later: two page requests, no span (11-15 is incomplete),
        // and the progress stops at 50 %.
        setCurrentPage(12);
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
    // the first answer, measured at the server.
    void twelvePagesTenInFlight()
    {
        const PagedBook paged = pagedBook(20);
        openLog(12, {});
        m_api->setLatency(500);
        QCOMPARE(catchUp(paged), std::nullopt);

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

    // A failing page request fails the page step: nothing of it is stored,
    // and the next catch-up asks for every page again.
    void failingPageRequest()
    {
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        m_failedAnswers = {u"page 4"_s};
        QCOMPARE(catchUp(paged), u"Claude API error: Internal server error"_s);
        QVERIFY(log().pageSummaries().isEmpty());
        QVERIFY(!subjects().contains(u"pages 1-5"_s));

        m_failedAnswers.clear();
        m_api->reset();
        newCatchUp();
        QCOMPARE(catchUp(paged), std::nullopt);
        QCOMPARE(subjects().size(), 12);
        QCOMPARE(log().pageSummaries().size(), 12);
    }

    // A failing span request fails its step; the page step's summaries stay.
    void failingSpanRequest()
    {
        const PagedBook paged = pagedBook(40);
        openLog(10, {});
        m_failedAnswers = {u"pages 6-10"_s};
        QCOMPARE(catchUp(paged), u"Claude API error: Internal server error"_s);
        QCOMPARE(describe(log().pageSummaries()), describe(pageSummaries(1, 10)));
        QCOMPARE(m_progress.count(std::nullopt), 0); // the drawer clears it

        m_failedAnswers.clear();
        m_api->reset();
        newCatchUp();
        QCOMPARE(catchUp(paged), std::nullopt);
        QCOMPARE(subjects().size(), 2);
        QCOMPARE(describe(log().getSummariesForTier(1)), (QStringList{u"1-5/1"_s, u"6-10/1"_s}));
    }

    // The drawer closes while page requests run: the answers still come,
    // nothing is stored, no further request is started, no progress shown.
    void closedDuringPageStep()
    {
        const PagedBook paged = pagedBook(40);
        openLog(25, {});
        m_api->setLatency(150);
        connect(m_catchUp.get(), &CatchUp::progressChanged, this, [this](CatchUpProgress progress) {
            if (progress.completed() == 5)
                m_catchUp->cancel();
        });

        QCOMPARE(catchUp(paged), std::nullopt);
        QVERIFY(log().pageSummaries().isEmpty());
        QTest::qWait(300); // the answers in flight arrive and are dropped

        QVERIFY(log().pageSummaries().isEmpty());
        // Ten at first and one after each of the first four answers; the
        // fifth answer closed the drawer before its successor could start.
        QCOMPARE(m_api->requests().size(), 14);
        QCOMPARE(m_progress.constLast()->completed(), 5);
        QCOMPARE(m_progress.count(std::nullopt), 0);
    }

    // Closed while a tier's summaries are being stored: the one being
    // stored lands, nothing after it, and no higher tier is asked for.
    void closedWhileStoring()
    {
        const PagedBook paged = pagedBook(40);
        openLog(25, pageSummaries(1, 25));
        connect(m_readingLog.get(), &ReadingLogNotifier::logChanged, m_catchUp.get(), [this] {
            if (!log().getSummariesForTier(1).isEmpty())
                m_catchUp->cancel();
        });

        QCOMPARE(catchUp(paged), std::nullopt);

        QCOMPARE(log().getSummariesForTier(1).size(), 1);
        QVERIFY(log().getSummariesForTier(2).isEmpty());
        QCOMPARE(m_api->requests().size(), 5);
        QCOMPARE(m_progress.count(std::nullopt), 0);
    }

    // The drawer (and its catch-up object) goes away mid-run; the work ends
    // without touching it and stores nothing.
    void destroyedDuringRun()
    {
        const PagedBook paged = pagedBook(40);
        openLog(25, {});
        m_api->setLatency(100);
        connect(m_catchUp.get(), &CatchUp::progressChanged, this, [this](CatchUpProgress progress) {
            if (progress.completed() == 3)
                m_catchUp.release()->deleteLater();
        });
        QCOMPARE(catchUp(paged), std::nullopt);
        QVERIFY(!m_catchUp);
        QTest::qWait(250);
        QVERIFY(log().pageSummaries().isEmpty());
        QVERIFY(m_api->requests().size() < 25);
    }
};

QTEST_GUILESS_MAIN(TestCatchUp)
#include "tst_catchup.moc"
