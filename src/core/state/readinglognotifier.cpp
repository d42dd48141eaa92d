#include "readinglognotifier.h"

#include "storage/storageservice.h"

#include <algorithm>

ReadingLogNotifier::ReadingLogNotifier(StorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

void ReadingLogNotifier::publish(std::optional<ReadingLog> log)
{
    m_published = std::move(log);
    Q_EMIT logChanged();
}

void ReadingLogNotifier::loadForBook(const QString &bookId)
{
    if (auto stored = m_storage.getReadingLogForBook(bookId)) {
        m_held = std::make_shared<ReadingLog>(std::move(*stored));
    } else {
        m_held = std::make_shared<ReadingLog>(bookId);
        // Started, not awaited: the reader opens at once.
        [](StorageService &storage, ReadingLog log) -> QCoro::Task<void> {
            co_await storage.saveReadingLog(log);
        }(m_storage, *m_held);
    }
    publish(m_held->copyWith());
}

QCoro::Task<void> ReadingLogNotifier::saveAndPublish(std::shared_ptr<ReadingLog> log)
{
    co_await m_storage.saveReadingLog(*log);
    // Another book may have been opened while the save ran; its log must not
    // be replaced by this one's copy.
    if (log == m_held)
        publish(log->copyWith());
}

QCoro::Task<void> ReadingLogNotifier::setCurrentPage(int page)
{
    if (!m_held)
        co_return;
    m_held->setCurrentPage(page);
    co_await saveAndPublish(m_held);
}

QCoro::Task<void> ReadingLogNotifier::setTotalPages(int total)
{
    if (!m_held)
        co_return;
    m_held->setTotalPages(total);
    co_await saveAndPublish(m_held);
}

QCoro::Task<void> ReadingLogNotifier::addMessage(ChatMessage message)
{
    if (!m_held)
        co_return;
    m_held->addMessage(message);
    co_await saveAndPublish(m_held);
}

QCoro::Task<void> ReadingLogNotifier::addSummary(PageSummary summary)
{
    if (!m_held)
        co_return;
    QList<PageSummary> summaries = m_held->pageSummaries();
    summaries.removeIf([&](const PageSummary &existing) {
        return existing.pageNumber == summary.pageNumber && existing.tier == summary.tier;
    });
    summaries.append(std::move(summary));
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const PageSummary &a, const PageSummary &b) { return a.pageNumber < b.pageNumber; });
    // The summaries change on the held log itself, like page turns do, so a
    // page turned while a catch-up runs is not undone by this save.
    *m_held = m_held->copyWith(std::move(summaries));
    co_await saveAndPublish(m_held);
}

QCoro::Task<void> ReadingLogNotifier::restart()
{
    if (!m_held)
        co_return;
    const std::shared_ptr<ReadingLog> old = m_held;
    co_await m_storage.deleteReadingLog(old->id());
    auto fresh = std::make_shared<ReadingLog>(old->bookId());
    co_await m_storage.saveReadingLog(*fresh);
    if (m_held != old)
        co_return; // another book was opened meanwhile
    m_held = fresh;
    publish(fresh->copyWith());
}

void ReadingLogNotifier::clear()
{
    m_held.reset();
    publish(std::nullopt);
}
