#pragma once

#include "models/book.h"
#include "models/layoutconfig.h"
#include "models/pagebounds.h"
#include "paginationrun.h"
#include "paginationstate.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

class ReadingLogNotifier;
class StorageService;

// The pages of the open book for the current layout. A book is measured at
// most once per layout: a stored pagination is used when there is one, and
// otherwise the book is measured on a worker thread. Its pages are shown as
// they come, the first as soon as it is measured, and stored once the whole
// book is measured. The pages go to this notifier's state, which the reader
// watches, and to the page layout that the discussion drawer reads; the
// reading log's total follows their count once it is known.
class PaginationNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PaginationState state READ state NOTIFY stateChanged)

public:
    // Receives each published page list (the page layout of the app state).
    using PageLayoutSetter = std::function<void(QList<PageBounds>)>;

    PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                       PageLayoutSetter setPageLayout, QObject *parent = nullptr);
    // Stops a run still measuring and waits for its worker to let go.
    ~PaginationNotifier() override;

    [[nodiscard]] const PaginationState &state() const { return m_state; }
    // How many times pages have been measured (not taken from storage)
    // since this notifier was made.
    [[nodiscard]] int measuringRuns() const { return m_measuringRuns; }
    // The run measuring now, if any.
    [[nodiscard]] const PaginationRun *currentRun() const { return m_run; }
    // Called on the worker before every page it measures (tests).
    void setPacer(PaginationRun::Pacer pacer) { m_pacer = std::move(pacer); }

    // The pages of `book` for `layout`, from storage or measured. Finishes
    // when the whole list is published, at once when it already is, and
    // early, publishing nothing more, when a later request or `clear` or
    // `cancel` stops its run. A failure (storage, measuring) publishes
    // nothing more and leaves the state calculating.
    //
    // A request for another layout (or book) stops a run still measuring
    // at once: nothing of it is stored. The pages left in place are those of
    // the layout asked for last. A request for the layout being measured
    // waits for that run.
    QCoro::Task<void> calculateForBook(Book book, LayoutConfig layout);

    // Back to no pages, not calculating, no layout, and an empty page
    // layout. A run still measuring stops.
    void clear();
    // The book was closed: a run still measuring stops, its pages so far
    // stay as they are, known to be partial, and nothing is stored.
    void cancel();

Q_SIGNALS:
    void stateChanged();

private:
    struct Request
    {
        QString bookId;
        QString layoutKey;
        friend bool operator==(const Request &, const Request &) = default;
    };

    // Stops the run still measuring, if any.
    void stopRun();
    void setState(PaginationState state);
    void publish(QList<PageBounds> pages, const LayoutConfig &layout);
    void publishPartial(const PaginationRun &run);
    void _updateReadingLogTotalPages(const QList<PageBounds> &pages);

    StorageService &m_storage;
    ReadingLogNotifier &m_readingLog;
    PageLayoutSetter m_setPageLayout;
    PaginationState m_state;
    std::optional<Request> m_latest;
    int m_measuringRuns = 0;
    // One worker: a stopped run leaves it within a page, and a book is
    // never measured twice at once.
    QThreadPool m_workers;
    PaginationRun::Pacer m_pacer;
    QPointer<PaginationRun> m_run;
    Request m_runRequest;
};
