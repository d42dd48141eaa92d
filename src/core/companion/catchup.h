#pragma once

#include "companion/catchupprogress.h"
#include "models/book.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"
#include "util/failure.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

#include <memory>

class ClaudeService;
class ReadingLogNotifier;
class StorageService;
struct CatchUpState;

// How a catch-up ended when it did not fail.
struct CatchUpResult
{
    int stored = 0;       // summaries stored by this catch-up
    bool stopped = false; // stopped before it was done
};

// A catch-up that could not finish. Every summary that had arrived is
// stored; the message says how far it got and what stopped it, and the
// next catch-up starts from there.
class CatchUpFailure : public Failure
{
public:
    CatchUpFailure(int stored, int total, const QString &reason);
};

// Brings a reading log's summaries up to date before a discussion request:
// a summary of the finished text no page summary covers yet (placed by
// character ranges, so a change of layout does not make the reader pay for
// pages summarised in the old one), then tier 1, 2 and 3 summaries folding
// complete runs of five. Each summary is stored the
// moment its request succeeds; the tiers run one after another and read the
// log again, so new summaries cascade upwards within one catch-up.
//
// A request refused for the rate, for an overloaded or failing service, or
// lost to a time-out or a dropped connection is tried again after a wait
// that grows each time (the service's own retry-after when it names one),
// and a rate limit slows the whole catch-up down (RequestPacer). Never
// more than ten requests are in flight.
//
// Stopping (the reader's Stop, or the drawer closing) starts no further
// request; the answers of requests already sent are still stored when they
// arrive, since they are paid for. Only a catch-up whose drawer is shown
// reports progress.
class CatchUp : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxInFlight = 10;
    // Tries of one request failing for a passing reason, and of one refused
    // for the rate, before the catch-up gives up.
    static constexpr int maxTries = 6;
    static constexpr int maxRateLimitedTries = 20;

    // The notifier, the storage and every service passed to _catchUp must
    // outlive the catch-up's work; this object need not.
    CatchUp(ReadingLogNotifier &readingLog, StorageService &storage, QObject *parent = nullptr);
    ~CatchUp() override;

    // The reader asked to stop: no new request; what arrives is stored.
    void stop();
    // The drawer has closed: as stop, and no more progress is reported.
    void cancel();
    [[nodiscard]] bool isStopped() const;
    [[nodiscard]] bool isCancelled() const;

    // Runs the four steps for the log as the send step read it. Ends when
    // done or stopped, once the requests in flight have been answered and
    // stored; throws CatchUpFailure when a request failed for good.
    QCoro::Task<CatchUpResult> _catchUp(Book book, const ClaudeService &service, QList<PageBounds> pages,
                                        ReadingLog log);

    // Requests a catch-up of `log` up to `finishedPages` may make: the
    // finished pages without a summary and every aligned span of tiers 1 to
    // 3 that ends on or before the last finished page.
    [[nodiscard]] static int _estimateTotalSummaries(const ReadingLog &log, int finishedPages);
    // The same, given how many pages (or parts of pages) are still to be
    // summarised.
    [[nodiscard]] static int estimateTotal(int missingPages, int finishedPages);

    // The most requests this catch-up has had in flight at once.
    [[nodiscard]] int mostInFlight() const;

Q_SIGNALS:
    void progressChanged(CatchUpProgress progress);
    void progressCleared();

private:
    // The work holds the shared state, never this object, so a drawer may
    // go away while its catch-up still waits for answers.
    static QCoro::Task<CatchUpResult> run(std::shared_ptr<CatchUpState> state, Book book,
                                          const ClaudeService &service, QList<PageBounds> pages,
                                          ReadingLog log);

    std::shared_ptr<CatchUpState> m_state;
};
