/*
 * Writes what a send brings back into one reading log, named by its book and log ids. When the
 * notifier holds that log, writes go through the notifier; otherwise they go to the book's stored
 * log, but only while its id still matches. If the log is gone, each write does nothing.
 */
#include "logwriter.h"

#include "state/readinglognotifier.h"
#include "storage/storageservice.h"

#include <algorithm>

LogWriter::LogWriter(ReadingLogNotifier &notifier, StorageService &storage, QString bookId, QString logId)
    : m_notifier(notifier), m_storage(storage), m_bookId(std::move(bookId)), m_logId(std::move(logId))
{}

bool LogWriter::isOpen() const
{
    const std::optional<ReadingLog> &open = m_notifier.log();
    return open && open->id() == m_logId;
}

std::optional<ReadingLog> LogWriter::current() const
{
    if (isOpen())
        return m_notifier.log();
    // A stored log with a different id means the book's log was started afresh, so nothing is
    // returned.
    std::optional<ReadingLog> stored = m_storage.getReadingLogForBook(m_bookId);
    if (stored && stored->id() == m_logId)
        return stored;
    return std::nullopt;
}

QCoro::Task<void> LogWriter::addSummary(PageSummary summary)
{
    if (isOpen()) {
        co_await m_notifier.addSummary(std::move(summary));
        co_return;
    }
    // Read and changed before the first wait, so that writes overlapping
    // this one each start from the other's result.
    std::optional<ReadingLog> log = current();
    if (!log)
        co_return;
    QList<PageSummary> summaries = log->pageSummaries();
    // Dropping an entry with the same page and tier lets the new summary replace it rather than
    // sit beside it.
    summaries.removeIf([&](const PageSummary &existing) {
        return existing.pageNumber == summary.pageNumber && existing.tier == summary.tier;
    });
    summaries.append(std::move(summary));
    // The sort is stable, so summaries of one page keep their order, with the new one after the
    // others.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const PageSummary &a, const PageSummary &b) { return a.pageNumber < b.pageNumber; });
    const ReadingLog changed = log->copyWith(std::move(summaries));
    co_await m_storage.saveReadingLog(changed);
}

QCoro::Task<void> LogWriter::addMessages(QList<ChatMessage> messages)
{
    if (isOpen()) {
        for (const ChatMessage &message : messages)
            co_await m_notifier.addMessage(message);
        co_return;
    }
    std::optional<ReadingLog> log = current();
    if (!log)
        co_return;
    for (const ChatMessage &message : messages)
        log->addMessage(message);
    co_await m_storage.saveReadingLog(*log);
}
