#include "catchup.h"

#include "companion/apifailure.h"
#include "companion/claudeservice.h"
#include "companion/logwriter.h"
#include "companion/requestpacer.h"
#include "state/readinglognotifier.h"
#include "util/localdatetime.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <functional>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

CatchUpFailure::CatchUpFailure(int stored, int total, const QString &reason)
    : Failure(u"Catch-up stopped after %1 of %2 summaries: %3 Send again to go on from there."_s.arg(stored)
                  .arg(total)
                  .arg(reason.endsWith(u'.') ? reason : reason + u'.'))
{
}

// What a catch-up's work shares with the object that started it.
struct CatchUpState
{
    CatchUpState(ReadingLogNotifier &notifier, StorageService &store)
        : readingLog(notifier), storage(store), pacer(CatchUp::maxInFlight)
    {
    }

    ReadingLogNotifier &readingLog;
    StorageService &storage;
    RequestPacer pacer;
    std::optional<LogWriter> writer;
    QPointer<CatchUp> owner;
    bool cancelled = false;
    bool stopped = false;
    int done = 0;
    int total = 0;
    std::exception_ptr error; // the first failure that ended the catch-up

    // Progress reaches the drawer only while it is shown.
    void show() const
    {
        if (!cancelled && owner)
            Q_EMIT owner->progressChanged(CatchUpProgress(done, total));
    }
    void clear() const
    {
        if (!cancelled && owner)
            Q_EMIT owner->progressCleared();
    }
    void halt()
    {
        stopped = true;
        pacer.stop();
    }
    void fail(std::exception_ptr failure)
    {
        if (!error)
            error = std::move(failure);
        pacer.stop();
    }
};

namespace {

using SummaryRequest = std::function<QCoro::Task<std::optional<PageSummary>>()>;

// The wait before try `tries` + 1: doubling from the base up to the
// ceiling, of which a random part between half and all is taken, so that
// requests refused together do not come back together.
milliseconds backoff(const ClaudeService::Timeouts &timeouts, int tries)
{
    const double base = double(timeouts.retryBase.count());
    const double full = std::min(double(timeouts.retryCeiling.count()), base * double(1LL << std::min(tries - 1, 20)));
    return milliseconds(qint64(full * (0.5 + 0.5 * QRandomGenerator::global()->generateDouble())));
}

// A wait the service named, with a little added so that requests told the
// same time are spread.
milliseconds jittered(milliseconds named)
{
    const double spread = 1.0 + 0.1 * QRandomGenerator::global()->generateDouble();
    return milliseconds(qint64(double(named.count()) * spread) + 1);
}

// Counts the requests of a step still running; the step's end is awaited.
struct StepEnd
{
    int running = 0;
    std::coroutine_handle<> waiter;

    void finishOne()
    {
        if (--running == 0) {
            if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
                handle.resume();
        }
    }
    struct Wait
    {
        StepEnd *end;
        [[nodiscard]] bool await_ready() const noexcept { return end->running == 0; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { end->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// One summary: its request, tried again while the failure passes, then
// stored at once.
QCoro::Task<void> summarise(std::shared_ptr<CatchUpState> state, std::shared_ptr<StepEnd> end,
                            const ClaudeService &service, SummaryRequest request)
{
    int tries = 0;
    int rateLimitedTries = 0;
    std::optional<PageSummary> summary;
    bool answered = false;
    while (!answered) {
        const bool retry = tries + rateLimitedTries > 0;
        QCoro::Task<bool> turn = state->pacer.acquire(retry);
        if (!co_await std::move(turn))
            break; // stopped, or failed elsewhere
        std::optional<ApiFailure> failure;
        std::exception_ptr other;
        try {
            QCoro::Task<std::optional<PageSummary>> asking = request();
            summary = co_await std::move(asking);
            answered = true;
        } catch (const ApiFailure &apiFailure) {
            failure = apiFailure;
        } catch (...) {
            other = std::current_exception();
        }
        if (answered) {
            state->pacer.succeeded();
            break;
        }
        if (other) {
            state->pacer.failed();
            state->fail(other);
            break;
        }
        std::optional<milliseconds> wait;
        if (failure->rateLimited()) {
            ++rateLimitedTries;
            const milliseconds pause =
                failure->retryAfter() ? jittered(*failure->retryAfter()) : backoff(service.timeouts(), rateLimitedTries);
            state->pacer.rateLimited(pause);
            if (rateLimitedTries >= CatchUp::maxRateLimitedTries) {
                state->fail(std::make_exception_ptr(*failure));
                break;
            }
            // The pacer holds every start, this one's too, until the pause ends.
        } else {
            ++tries;
            if (failure->status() >= 500 || failure->cause() == ApiFailure::Cause::stream)
                state->pacer.strained(failure->retryAfter());
            else
                state->pacer.failed();
            if (!failure->retryable() || tries >= CatchUp::maxTries) {
                state->fail(std::make_exception_ptr(*failure));
                break;
            }
            wait = failure->retryAfter() ? jittered(*failure->retryAfter()) : backoff(service.timeouts(), tries);
        }
        if (wait) {
            co_await QCoro::sleepFor(*wait);
            if (state->pacer.stopped())
                break;
        }
    }
    if (answered && summary) {
        try {
            QCoro::Task<void> storing = state->writer->addSummary(*summary);
            co_await std::move(storing);
            ++state->done;
            state->show();
        } catch (...) {
            state->fail(std::current_exception());
        }
    } else if (answered) {
        ++state->done; // a span with nothing to fold is done without a request
        state->show();
    }
    end->finishOne();
}

// Runs the requests of one step, in list order as the pacer allows, and
// ends once every one of them has ended.
QCoro::Task<void> runStep(std::shared_ptr<CatchUpState> state, const ClaudeService &service,
                          QList<SummaryRequest> requests)
{
    auto end = std::make_shared<StepEnd>();
    end->running = int(requests.size()) + 1;
    for (const SummaryRequest &request : requests)
        summarise(state, end, service, request); // started, not awaited: it reports to `end`
    end->finishOne();
    co_await StepEnd::Wait{end.get()};
}

// Folds the summaries of the tier below that lie in the span; a span with
// none yields nothing, which is not a failure.
QCoro::Task<std::optional<PageSummary>> summarizeSpan(const ClaudeService &service, SummarySpan span,
                                                      QList<PageSummary> lowerTier)
{
    QList<PageSummary> inside;
    for (const PageSummary &summary : lowerTier) {
        if (summary.pageNumber >= span.startPage && summary.coverageEnd() <= span.endPage)
            inside.append(summary);
    }
    std::optional<PageSummary> result;
    if (inside.isEmpty())
        co_return result;
    const QString summary = co_await service.summarizeSummaries(span.startPage, span.endPage, std::move(inside));
    result = PageSummary{span.startPage, span.endPage, span.tier, summary, LocalDateTime::now()};
    co_return result;
}

QCoro::Task<std::optional<PageSummary>> summarizePage(const ClaudeService &service, Book book, QString text,
                                                      int pageNumber)
{
    const QString summary = co_await service.summarizePage(std::move(book), std::move(text), pageNumber);
    std::optional<PageSummary> result = PageSummary{pageNumber, std::nullopt, 0, summary, LocalDateTime::now()};
    co_return result;
}

} // namespace

CatchUp::CatchUp(ReadingLogNotifier &readingLog, StorageService &storage, QObject *parent)
    : QObject(parent), m_state(std::make_shared<CatchUpState>(readingLog, storage))
{
    m_state->owner = this;
}

CatchUp::~CatchUp()
{
    // Nobody is left to hear of the work still under way.
    m_state->cancelled = true;
    m_state->halt();
}

void CatchUp::stop()
{
    m_state->halt();
}

void CatchUp::cancel()
{
    m_state->cancelled = true;
    m_state->halt();
}

bool CatchUp::isStopped() const
{
    return m_state->stopped;
}

bool CatchUp::isCancelled() const
{
    return m_state->cancelled;
}

int CatchUp::mostInFlight() const
{
    return m_state->pacer.mostInFlight();
}

int CatchUp::_estimateTotalSummaries(const ReadingLog &log, int finishedPages)
{
    const int c = std::max(0, finishedPages);
    return int(log.getMissingPageSummaries(c).size()) + c / PageSummary::spanSizes[1] +
           c / PageSummary::spanSizes[2] + c / PageSummary::spanSizes[3];
}

QCoro::Task<CatchUpResult> CatchUp::_catchUp(Book book, const ClaudeService &service, QList<PageBounds> pages,
                                             ReadingLog log)
{
    return run(m_state, std::move(book), service, std::move(pages), std::move(log));
}

QCoro::Task<CatchUpResult> CatchUp::run(std::shared_ptr<CatchUpState> state, Book book,
                                        const ClaudeService &service, QList<PageBounds> pages, ReadingLog log)
{
    state->writer.emplace(state->readingLog, state->storage, log.bookId(), log.id());
    const int finishedPages = log.currentPage();
    const QList<int> missing = log.getMissingPageSummaries(finishedPages);
    state->total = _estimateTotalSummaries(log, finishedPages);
    state->done = 0;

    const auto ended = [state]() -> std::optional<CatchUpResult> {
        if (state->error) {
            try {
                std::rethrow_exception(state->error);
            } catch (const Failure &failure) {
                throw CatchUpFailure(state->done, state->total, failure.message());
            }
        }
        if (state->stopped)
            return CatchUpResult{state->done, true};
        return std::nullopt;
    };

    if (!missing.isEmpty() && !state->stopped) {
        state->show();
        // Pages past the end of the page bounds cannot be read; they are
        // not asked for, though the estimate counts them.
        QList<SummaryRequest> requests;
        for (const int page : missing) {
            if (page > pages.size())
                break;
            const QString text = ReadingLog::getPageText(book, pages, page - 1);
            requests.append([&service, book, text, page] { return summarizePage(service, book, text, page); });
        }
        QCoro::Task<void> step = runStep(state, service, std::move(requests));
        co_await std::move(step);
        if (const std::optional<CatchUpResult> result = ended())
            co_return *result;
    }

    for (int tier = 1; tier <= PageSummary::highestTier; ++tier) {
        // Read again for every tier: the summaries stored by the tier below
        // may complete spans of this one.
        const std::optional<ReadingLog> current = state->writer->current();
        if (!current)
            break;
        QList<SummarySpan> spans;
        for (const SummarySpan &span : current->getMissingHigherTierSummaries(finishedPages)) {
            if (span.tier == tier)
                spans.append(span);
        }
        if (spans.isEmpty())
            continue;
        state->show();
        const QList<PageSummary> lowerTier = current->getSummariesForTier(tier - 1);
        QList<SummaryRequest> requests;
        for (const SummarySpan &span : spans)
            requests.append([&service, span, lowerTier] { return summarizeSpan(service, span, lowerTier); });
        QCoro::Task<void> step = runStep(state, service, std::move(requests));
        co_await std::move(step);
        if (const std::optional<CatchUpResult> result = ended())
            co_return *result;
    }
    state->clear();
    co_return CatchUpResult{state->done, false};
}
