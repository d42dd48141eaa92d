#pragma once

#include "models/chatmessage.h"
#include "models/pagesummary.h"
#include "models/readinglog.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class ReadingLogNotifier;
class StorageService;

// Stores what a send brings back into the reading log it was made for,
// wherever that log is by then: through the notifier while its book is the
// open one, so the screens follow; straight into storage once another book
// has been opened. A log that has been started afresh (or removed)
// meanwhile is not written to: what was asked about it no longer applies.
class LogWriter
{
public:
    LogWriter(ReadingLogNotifier &notifier, StorageService &storage, QString bookId, QString logId);

    // The log as it stands now, or nothing when it is gone.
    [[nodiscard]] std::optional<ReadingLog> current() const;
    // Whether the log is the one the notifier holds.
    [[nodiscard]] bool isOpen() const;

    // Replaces a stored summary of the same page and tier.
    QCoro::Task<void> addSummary(PageSummary summary);
    QCoro::Task<void> addMessages(QList<ChatMessage> messages);

private:
    ReadingLogNotifier &m_notifier;
    StorageService &m_storage;
    QString m_bookId;
    QString m_logId;
};
