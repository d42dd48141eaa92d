#pragma once

#include "companion/catchupprogress.h"
#include "companion/concurrentrun.h"
#include "models/book.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>

class ClaudeService;
class ReadingLogNotifier;
struct CatchUpState;

// Brings a reading log's summaries up to date before a discussion request:
// a summary for every finished page that has none, then tier 1, 2 and 3
// summaries folding complete runs of five. Each step runs its requests at
// most ten at a time and stores its results, one at a time, only when all
// of them have finished; the tiers read the log again, so new summaries
// cascade upwards within one catch-up.
//
// The discussion drawer owns one while it is shown and cancels it (or
// destroys it) when it closes: from then on nothing more is stored, no
// further request is started, and no progress is reported. Requests
// already sent run to their end and their answers are dropped.
class CatchUp : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxInFlight = 10;

    // The notifier and every service passed to _catchUp must outlive the
    // catch-up's work; this object need not.
    explicit CatchUp(ReadingLogNotifier &readingLog, QObject *parent = nullptr);
    ~CatchUp() override;

    // The drawer has been closed.
    void cancel();
    [[nodiscard]] bool isCancelled() const;

    // Runs the four steps for the log as the send step read it. Ends
    // quietly when cancelled; throws the first failure of a step, whose
    // results are then not stored (earlier steps' stay).
    QCoro::Task<void> _catchUp(Book book, const ClaudeService &service, QList<PageBounds> pages,
                               ReadingLog log);

    // Requests a catch-up of `log` up to `finishedPages` may make: the
    // finished pages without a summary and every aligned span of tiers 1 to
    // 3 that ends on or before the last finished page.
    [[nodiscard]] static int _estimateTotalSummaries(const ReadingLog &log, int finishedPages);

    // The tasks' results in the order they finished, at most maxInFlight
    // running at once; `onProgress` gets the number finished after each.
    template <typename T>
    static QCoro::Task<QList<T>> _runWithConcurrency(QList<std::function<QCoro::Task<T>()>> tasks,
                                                     std::function<void(int)> onProgress)
    {
        return ConcurrentRun<T>::run(std::move(tasks), maxInFlight, std::move(onProgress));
    }

Q_SIGNALS:
    void progressChanged(CatchUpProgress progress);
    void progressCleared();

private:
    // The work holds the shared state, never this object, so a drawer may
    // go away while its catch-up still waits for answers.
    static QCoro::Task<void> run(std::shared_ptr<CatchUpState> state, Book book, const ClaudeService &service,
                                 QList<PageBounds> pages, ReadingLog log);
    static QCoro::Task<void> _createHigherTierSummaries(std::shared_ptr<CatchUpState> state,
                                                        const ClaudeService &service, int done, int total,
                                                        int finishedPages);

    std::shared_ptr<CatchUpState> m_state;
};
