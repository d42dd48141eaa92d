#include "catchup.h"

#include "companion/claudeservice.h"
#include "state/readinglognotifier.h"
#include "util/localdatetime.h"

#include <QPointer>

#include <algorithm>

// What a catch-up's work shares with the object that started it.
struct CatchUpState
{
    explicit CatchUpState(ReadingLogNotifier &notifier) : readingLog(notifier) {}

    ReadingLogNotifier &readingLog;
    QPointer<CatchUp> owner;
    bool cancelled = false;

    // Progress reaches the drawer only while it is shown.
    void show(int completed, int total) const
    {
        if (!cancelled && owner)
            Q_EMIT owner->progressChanged(CatchUpProgress(completed, total));
    }
    void clear() const
    {
        if (!cancelled && owner)
            Q_EMIT owner->progressCleared();
    }
};

namespace {

// Thrown by a task that was due to start after the drawer closed, so that
// its run ends without starting any further request.
struct Abandoned
{
};

QCoro::Task<PageSummary> summarizePageTask(std::shared_ptr<CatchUpState> state, const ClaudeService &service,
                                           Book book, QString text, int pageNumber)
{
    if (state->cancelled)
        throw Abandoned{};
    const QString summary = co_await service.summarizePage(std::move(book), std::move(text), pageNumber);
    PageSummary result{pageNumber, std::nullopt, 0, summary, LocalDateTime::now()};
    co_return result;
}

// Folds the summaries of the tier below that lie in the span; a span with
// none yields nothing, which is not a failure.
QCoro::Task<std::optional<PageSummary>> summarizeSpanTask(std::shared_ptr<CatchUpState> state,
                                                          const ClaudeService &service, SummarySpan span,
                                                          QList<PageSummary> lowerTier)
{
    if (state->cancelled)
        throw Abandoned{};
    QList<PageSummary> inside;
    for (const PageSummary &summary : lowerTier) {
        if (summary.pageNumber >= span.startPage && summary.coverageEnd() <= span.endPage)
            inside.append(summary);
    }
    std::optional<PageSummary> result;
    if (inside.isEmpty())
        co_return result;
    const QString summary =
        co_await service.summarizeSummaries(span.startPage, span.endPage, std::move(inside));
    result = PageSummary{span.startPage, span.endPage, span.tier, summary, LocalDateTime::now()};
    co_return result;
}

// One step's run; nullopt when the drawer closed meanwhile, whatever the
// run's outcome, since nothing of it may be stored or shown then.
template <typename T>
QCoro::Task<std::optional<QList<T>>> runStep(std::shared_ptr<CatchUpState> state,
                                             QList<std::function<QCoro::Task<T>()>> tasks,
                                             std::function<void(int)> onProgress)
{
    std::optional<QList<T>> results;
    bool abandoned = false;
    try {
        results = co_await CatchUp::_runWithConcurrency<T>(std::move(tasks), std::move(onProgress));
    } catch (const Abandoned &) {
        abandoned = true;
    } catch (...) {
        if (!state->cancelled)
            throw;
        abandoned = true;
    }
    if (abandoned || state->cancelled)
        results.reset();
    co_return results;
}

} // namespace

CatchUp::CatchUp(ReadingLogNotifier &readingLog, QObject *parent)
    : QObject(parent), m_state(std::make_shared<CatchUpState>(readingLog))
{
    m_state->owner = this;
}

CatchUp::~CatchUp()
{
    // Work still waiting for answers must not store them for a closed drawer.
    m_state->cancelled = true;
}

void CatchUp::cancel()
{
    m_state->cancelled = true;
}

bool CatchUp::isCancelled() const
{
    return m_state->cancelled;
}

int CatchUp::_estimateTotalSummaries(const ReadingLog &log, int finishedPages)
{
    const int c = std::max(0, finishedPages);
    return int(log.getMissingPageSummaries(c).size()) + c / PageSummary::spanSizes[1] +
           c / PageSummary::spanSizes[2] + c / PageSummary::spanSizes[3];
}

QCoro::Task<void> CatchUp::_catchUp(Book book, const ClaudeService &service, QList<PageBounds> pages,
                                    ReadingLog log)
{
    return run(m_state, std::move(book), service, std::move(pages), std::move(log));
}

QCoro::Task<void> CatchUp::run(std::shared_ptr<CatchUpState> state, Book book, const ClaudeService &service,
                               QList<PageBounds> pages, ReadingLog log)
{
    const int finishedPages = log.currentPage();
    const QList<int> missing = log.getMissingPageSummaries(finishedPages);
    const int total = _estimateTotalSummaries(log, finishedPages);
    int done = 0;

    if (!missing.isEmpty()) {
        state->show(0, total);
        // Pages past the end of the page bounds cannot be read; they are
        // not asked for, though the estimate counts them.
        QList<std::function<QCoro::Task<PageSummary>()>> tasks;
        for (const int page : missing) {
            if (page > pages.size())
                break;
            const QString text = ReadingLog::getPageText(book, pages, page - 1);
            tasks.append([state, &service, book, text, page] {
                return summarizePageTask(state, service, book, text, page);
            });
        }
        std::function<void(int)> onProgress = [state, total](int finished) { state->show(finished, total); };
        QCoro::Task<std::optional<QList<PageSummary>>> step =
            runStep<PageSummary>(state, std::move(tasks), std::move(onProgress));
        const std::optional<QList<PageSummary>> results = co_await step;
        if (!results)
            co_return;
        for (const PageSummary &summary : *results) {
            if (state->cancelled)
                co_return;
            co_await state->readingLog.addSummary(summary);
        }
        done = int(results->size());
    }

    co_await _createHigherTierSummaries(state, service, done, total, finishedPages);
    state->clear();
}

QCoro::Task<void> CatchUp::_createHigherTierSummaries(std::shared_ptr<CatchUpState> state,
                                                      const ClaudeService &service, int done, int total,
                                                      int finishedPages)
{
    for (int tier = 1; tier <= PageSummary::highestTier; ++tier) {
        // Read again for every tier: the summaries stored by the tier below
        // may complete spans of this one.
        if (state->cancelled || !state->readingLog.log())
            co_return;
        const ReadingLog log = *state->readingLog.log();

        QList<SummarySpan> spans;
        for (const SummarySpan &span : log.getMissingHigherTierSummaries(finishedPages)) {
            if (span.tier == tier)
                spans.append(span);
        }
        if (spans.isEmpty())
            continue;

        state->show(done, total);
        const QList<PageSummary> lowerTier = log.getSummariesForTier(tier - 1);
        QList<std::function<QCoro::Task<std::optional<PageSummary>>()>> tasks;
        for (const SummarySpan &span : spans) {
            tasks.append([state, &service, span, lowerTier] {
                return summarizeSpanTask(state, service, span, lowerTier);
            });
        }
        std::function<void(int)> onProgress = [state, done, total](int finished) {
            state->show(done + finished, total);
        };
        QCoro::Task<std::optional<QList<std::optional<PageSummary>>>> step =
            runStep<std::optional<PageSummary>>(state, std::move(tasks), std::move(onProgress));
        const std::optional<QList<std::optional<PageSummary>>> results = co_await step;
        if (!results)
            co_return;
        for (const std::optional<PageSummary> &summary : *results) {
            if (!summary)
                continue;
            if (state->cancelled)
                co_return;
            co_await state->readingLog.addSummary(*summary);
        }
        done += int(spans.size());
    }
}
