#include "paginationnotifier.h"

#include "state/readinglognotifier.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <QCoroSignal>

PaginationNotifier::PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                                       PageLayoutSetter setPageLayout, QObject *parent)
    : QObject(parent), m_storage(storage), m_readingLog(readingLog), m_setPageLayout(std::move(setPageLayout))
{
    m_workers.setMaxThreadCount(1);
}

PaginationNotifier::~PaginationNotifier()
{
    stopRun();
    // The worker uses fonts and the text layout engine, which must not
    // outlive the application: it is waited for, at most one page.
    m_workers.waitForDone();
}

QCoro::Task<void> PaginationNotifier::calculateForBook(Book book, LayoutConfig layout)
{
    const Request request{book.id, layout.cacheKey()};
    if (m_run && m_runRequest == request) {
        // This very layout is being measured: its run answers both.
        m_latest = request;
        const QPointer<PaginationRun> run = m_run;
        co_await qCoro(run.data(), &PaginationRun::ended);
        co_return;
    }
    if (m_state.layoutConfig && m_state.layoutConfig->matches(layout) && !m_state.pages.isEmpty() &&
        !m_state.isPartial) {
        m_latest = request;
        // The pages are those of this layout already. A run for another
        // layout is no longer wanted, and the state must not stay
        // calculating on its account.
        stopRun();
        if (m_state.isCalculating)
            setState(PaginationState{m_state.pages, false, m_state.layoutConfig});
        co_return;
    }
    m_latest = request;
    stopRun();

    if (std::optional<QList<PageBounds>> stored = m_storage.getCachedPagination(book.id, layout)) {
        const QList<PageBounds> pages = *stored;
        publish(std::move(*stored), layout);
        _updateReadingLogTotalPages(pages);
        co_return;
    }

    setState(m_state.calculating());
    ++m_measuringRuns;
    auto *run = new PaginationRun(book.content, layout, this);
    m_run = run;
    m_runRequest = request;
    connect(run, &PaginationRun::pagesArrived, this, [this, run] {
        if (m_run == run)
            publishPartial(*run);
    });
    run->start(m_workers, m_pacer);
    co_await qCoro(run, &PaginationRun::ended);

    const PaginationRun::Outcome outcome = run->outcome();
    QList<PageBounds> pages = run->pages();
    const QString failure = run->failure();
    if (m_run == run)
        m_run = nullptr;
    run->deleteLater();
    if (outcome == PaginationRun::Outcome::cancelled)
        co_return; // a later request, clear or cancel decides what is shown
    if (outcome == PaginationRun::Outcome::failed)
        throw Failure(failure);
    co_await m_storage.savePaginationCache(book.id, layout, pages);
    if (m_latest != request)
        co_return;
    publish(pages, layout);
    _updateReadingLogTotalPages(pages);
}

void PaginationNotifier::stopRun()
{
    if (PaginationRun *run = m_run.data()) {
        m_run = nullptr;
        run->cancel();
    }
}

void PaginationNotifier::clear()
{
    m_latest.reset();
    stopRun();
    setState(PaginationState{});
    m_setPageLayout(QList<PageBounds>{});
}

void PaginationNotifier::cancel()
{
    if (!m_run)
        return;
    stopRun();
    // Asked for again, the layout is measured anew: the pages are partial.
    m_latest.reset();
    setState(PaginationState{m_state.pages, false, m_state.layoutConfig, m_state.isPartial});
}

void PaginationNotifier::setState(PaginationState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void PaginationNotifier::publish(QList<PageBounds> pages, const LayoutConfig &layout)
{
    setState(PaginationState{pages, false, layout});
    m_setPageLayout(std::move(pages));
}

void PaginationNotifier::publishPartial(const PaginationRun &run)
{
    setState(PaginationState{run.pages(), true, run.layout(), true});
    m_setPageLayout(run.pages());
}

void PaginationNotifier::_updateReadingLogTotalPages(const QList<PageBounds> &pages)
{
    if (!m_readingLog.log())
        return;
    // Started, not awaited: the pages are already shown, the total follows.
    m_readingLog.adoptLayout(pages);
}
