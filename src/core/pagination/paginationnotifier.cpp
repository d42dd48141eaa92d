#include "paginationnotifier.h"

#include "pagecalculator.h"
#include "readingstyle.h"
#include "state/readinglognotifier.h"
#include "storage/storageservice.h"

#include <QCoroTimer>

#include <chrono>

using namespace std::chrono_literals;

PaginationNotifier::PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                                       PageLayoutSetter setPageLayout, QObject *parent)
    : PaginationNotifier(storage, readingLog, std::move(setPageLayout), &calculateWithPageCalculator, parent)
{}

PaginationNotifier::PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                                       PageLayoutSetter setPageLayout, PageSource calculate, QObject *parent)
    : QObject(parent), m_storage(storage), m_readingLog(readingLog),
      m_setPageLayout(std::move(setPageLayout)), m_calculate(std::move(calculate))
{}

QCoro::Task<QList<PageBounds>> PaginationNotifier::calculateWithPageCalculator(QString content,
                                                                               LayoutConfig layout)
{
    co_return co_await PageCalculator::calculatePages(std::move(content), layout.padding(),
                                                      ReadingStyle::forLayout(layout), layout.viewportSize());
}

QCoro::Task<void> PaginationNotifier::calculateForBook(Book book, LayoutConfig layout)
{
    const Request request{book.id, layout.cacheKey()};
    if (m_state.layoutConfig && m_state.layoutConfig->matches(layout) && !m_state.pages.isEmpty()) {
        m_latest = request;
        // The pages are those of this layout already. A run for another
        // layout may still be calculating; it will not publish now, so the
        // state must not stay calculating on its account.
        if (m_state.isCalculating)
            setState(PaginationState{m_state.pages, false, m_state.layoutConfig});
        co_return;
    }
    m_latest = request;

    if (std::optional<QList<PageBounds>> stored = m_storage.getCachedPagination(book.id, layout)) {
        const qsizetype count = stored->size();
        publish(std::move(*stored), layout);
        _updateReadingLogTotalPages(count);
        co_return;
    }

    setState(m_state.calculating());
    // Lets the loading view be drawn before the measuring starts.
    co_await QCoro::sleepFor(16ms);
    ++m_measuringRuns;
    QList<PageBounds> pages = co_await m_calculate(book.content, layout);
    co_await m_storage.savePaginationCache(book.id, layout, pages);
    if (m_latest != request)
        co_return; // a later request, or clear, decides what is shown
    const qsizetype count = pages.size();
    publish(std::move(pages), layout);
    _updateReadingLogTotalPages(count);
}

void PaginationNotifier::clear()
{
    m_latest.reset();
    setState(PaginationState{});
    m_setPageLayout(QList<PageBounds>{});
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

void PaginationNotifier::_updateReadingLogTotalPages(qsizetype count)
{
    const std::optional<ReadingLog> &log = m_readingLog.log();
    if (!log || log->totalPages() == std::optional<int>(int(count)))
        return;
    // Started, not awaited: the pages are already shown, the total follows.
    m_readingLog.setTotalPages(int(count));
}
