#pragma once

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
    QCoro::Task<void> setTotalPages(int total);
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
