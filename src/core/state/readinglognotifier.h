#pragma once

#include "models/pagebounds.h"
#include "models/readinglog.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class StorageService;

// The reading log of the open book. Page turns and messages change the held
// log itself, save it, and then publish a copy, so overlapping changes all
// reach the disk and the last copy carries every one of them.
class ReadingLogNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<ReadingLog> log READ log NOTIFY logChanged)

public:
    explicit ReadingLogNotifier(StorageService &storage, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<ReadingLog> &log() const { return m_published; }

    // Publishes at once; a new log's save is started, not awaited.
    void loadForBook(const QString &bookId);
    QCoro::Task<void> setCurrentPage(int page);
    // The page being read and the first character shown on it.
    QCoro::Task<void> setPosition(int page, std::optional<qint64> firstChar);
    QCoro::Task<void> setTotalPages(int total);
    // The book's pages were measured anew, complete. The total follows
    // their count. Summaries stored without a character range are placed
    // on these pages when they are the layout the log last recorded (the
    // same count, or none recorded): from then on they hold in any layout.
    // Otherwise they stay unplaced and unused, as their layout is gone.
    QCoro::Task<void> adoptLayout(QList<PageBounds> pages);
    QCoro::Task<void> addMessage(ChatMessage message);
    QCoro::Task<void> addSummary(PageSummary summary);
    QCoro::Task<void> restart();
    void clear();

Q_SIGNALS:
    void logChanged();

private:
    QCoro::Task<void> saveAndPublish(std::shared_ptr<ReadingLog> log);
    void publish(std::optional<ReadingLog> log);

    StorageService &m_storage;
    std::shared_ptr<ReadingLog> m_held;
    std::optional<ReadingLog> m_published;
};
