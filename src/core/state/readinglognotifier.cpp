#include "readinglognotifier.h"

#include "models/textcoverage.h"
#include "storage/storageservice.h"

#include <algorithm>

ReadingLogNotifier::ReadingLogNotifier(StorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{}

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

QCoro::Task<void> ReadingLogNotifier::setPosition(int page, std::optional<qint64> firstChar)
{
    if (!m_held)
        co_return;
    m_held->setPosition(page, firstChar);
    co_await saveAndPublish(m_held);
}

QCoro::Task<void> ReadingLogNotifier::adoptLayout(QList<PageBounds> pages)
{
    if (!m_held)
        co_return;
    const int count = int(pages.size());
    const std::optional<int> recorded = m_held->totalPages();
    const bool unplaced = std::any_of(m_held->pageSummaries().cbegin(), m_held->pageSummaries().cend(),
                                      [](const PageSummary &summary) { return !summary.hasRange(); });
    if (unplaced && (!recorded || *recorded == count)) {
        // Bookkeeping, not something the reader did: the log keeps the time
        // it last changed.
        const ReadingLog &held = *m_held;
        *m_held = ReadingLog(ReadingLog::Fields{
            .id = held.id(),
            .bookId = held.bookId(),
            .pageSummaries = textcoverage::withRanges(held.pageSummaries(), pages),
            .chatMessages = held.chatMessages(),
            .currentPage = held.currentPage(),
            .currentChar = held.currentChar(),
            .totalPages = held.totalPages(),
            .createdAt = held.createdAt(),
            .updatedAt = held.updatedAt(),
        });
    } else if (recorded == std::optional<int>(count)) {
        co_return;
    }
    if (recorded != std::optional<int>(count))
        m_held->setTotalPages(count);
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
    // A summary replaces the one of its tier for the same text. Summaries
    // of the same page number made in another layout stand for other text
    // and are kept.
    summaries.removeIf([&](const PageSummary &existing) {
        if (existing.tier != summary.tier || existing.hasRange() != summary.hasRange())
            return false;
        return summary.hasRange()
                   ? existing.startChar == summary.startChar && existing.endChar == summary.endChar
                   : existing.pageNumber == summary.pageNumber;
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
