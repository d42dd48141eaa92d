#include "catchup.h"

#include "companion/apifailure.h"
#include "companion/claudeservice.h"
#include "companion/logwriter.h"
#include "companion/requestpacer.h"
#include "models/textcoverage.h"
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
{}

// What a catch-up's work shares with the object that started it.
struct CatchUpState
{
    CatchUpState(ReadingLogNotifier &notifier, StorageService &store)
        : readingLog(notifier), storage(store), pacer(CatchUp::maxInFlight)
    {}

    ReadingLogNotifier &readingLog;
    StorageService &storage;
    RequestPacer pacer;
    std::optional<LogWriter> writer;
    QPointer<CatchUp> owner;
    bool cancelled = false;
    bool stopped = false;
    int done = 0;
    int total = 0;
    QString trouble;          // the failure a request waits to be tried again after
    std::exception_ptr error; // the first failure that ended the catch-up

    // Progress reaches the drawer only while it is shown.
    void show() const
    {
        if (!cancelled && owner)
            Q_EMIT owner->progressChanged(CatchUpProgress(done, total, trouble));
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
    const double full =
        std::min(double(timeouts.retryCeiling.count()), base * double(1LL << std::min(tries - 1, 20)));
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
            const milliseconds pause = failure->retryAfter() ? jittered(*failure->retryAfter())
                                                             : backoff(service.timeouts(), rateLimitedTries);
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
            wait =
                failure->retryAfter() ? jittered(*failure->retryAfter()) : backoff(service.timeouts(), tries);
        }
        // Said at once, while the request waits its turn again.
        state->trouble = failure->message();
        state->show();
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
            state->trouble.clear();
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

// Folds five summaries of the tier below into one of the span's tier.
QCoro::Task<std::optional<PageSummary>> summarizeFold(const ClaudeService &service, textcoverage::Fold fold)
{
    const QString summary =
        co_await service.summarizeSummaries(fold.span.startPage, fold.span.endPage, fold.inside);
    std::optional<PageSummary> result =
        PageSummary{fold.span.startPage,  fold.span.endPage, fold.span.tier, summary,
                    LocalDateTime::now(), fold.startChar,    fold.endChar};
    co_return result;
}

QCoro::Task<std::optional<PageSummary>> summarizePage(const ClaudeService &service, Book book,
                                                      textcoverage::PagePiece piece)
{
    QString text = book.content.mid(piece.startChar, piece.endChar - piece.startChar);
    const QString summary =
        co_await service.summarizePage(std::move(book), std::move(text), piece.pageNumber);
    std::optional<PageSummary> result = PageSummary{
        piece.pageNumber, std::nullopt, 0, summary, LocalDateTime::now(), piece.startChar, piece.endChar};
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
    return estimateTotal(int(log.getMissingPageSummaries(std::max(0, finishedPages)).size()), finishedPages);
}

int CatchUp::estimateTotal(int missingPages, int finishedPages)
{
    const int c = std::max(0, finishedPages);
    return missingPages + c / PageSummary::spanSizes[1] + c / PageSummary::spanSizes[2] +
           c / PageSummary::spanSizes[3];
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
    // Only text no summary covers yet is asked for: after a change of
    // layout, what was summarised in the old one still counts.
    const QList<textcoverage::PagePiece> missing =
        textcoverage::uncoveredPages(textcoverage::placedSummaries(log, pages), pages, finishedPages);
    // Finished pages not measured yet cannot be asked for, but count.
    state->total =
        estimateTotal(int(missing.size()) + std::max(0, finishedPages - int(pages.size())), finishedPages);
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
        // not asked for.
        QList<SummaryRequest> requests;
        for (const textcoverage::PagePiece &piece : missing)
            requests.append([&service, book, piece] { return summarizePage(service, book, piece); });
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
        const QList<textcoverage::Fold> folds = textcoverage::dueFolds(
            textcoverage::placedSummaries(*current, pages), pages, tier, finishedPages);
        if (folds.isEmpty())
            continue;
        state->show();
        QList<SummaryRequest> requests;
        for (const textcoverage::Fold &fold : folds)
            requests.append([&service, fold] { return summarizeFold(service, fold); });
        QCoro::Task<void> step = runStep(state, service, std::move(requests));
        co_await std::move(step);
        if (const std::optional<CatchUpResult> result = ended())
            co_return *result;
    }
    state->clear();
    co_return CatchUpResult{state->done, false};
}
