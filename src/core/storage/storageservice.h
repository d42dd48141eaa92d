#pragma once

#include "credentialstore.h"
#include "models/appsettings.h"
#include "models/book.h"
#include "models/layoutconfig.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class Box;

// The only door to the reader's data: books, reading logs, settings and
// computed page boundaries in four boxes of JSON texts, the API key in the
// credential store, and the export document. Reads answer from memory at
// once; writes finish when the change is in the box file.
class StorageService
{
public:
    // A service whose boxes are not open: every operation fails.
    StorageService();
    StorageService(QString directory, std::shared_ptr<CredentialStore> credentials);
    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // The per-user application data folder, e.g. ~/.local/share/Ambleleaf.
    [[nodiscard]] static QString defaultDirectory();

    QCoro::Task<void> init();
    [[nodiscard]] bool isOpen() const { return m_books != nullptr; }
    [[nodiscard]] const QString &directory() const { return m_directory; }

    [[nodiscard]] QList<Book> getAllBooks() const;
    QCoro::Task<void> saveBook(const Book &book);
    QCoro::Task<void> deleteBook(const QString &bookId);

    [[nodiscard]] std::optional<ReadingLog> getReadingLogForBook(const QString &bookId) const;
    [[nodiscard]] QList<ReadingLog> getAllReadingLogs() const;
    QCoro::Task<void> saveReadingLog(const ReadingLog &log);
    QCoro::Task<void> deleteReadingLog(const QString &logId);

    [[nodiscard]] AppSettings getSettings();
    QCoro::Task<void> saveSettings(const AppSettings &settings);
    // False when the API key lives only in memory for this run.
    [[nodiscard]] bool isApiKeyPersistent() const;

    [[nodiscard]] std::optional<QList<PageBounds>> getCachedPagination(const QString &bookId,
                                                                       const LayoutConfig &layout) const;
    QCoro::Task<void> savePaginationCache(const QString &bookId, const LayoutConfig &layout,
                                          const QList<PageBounds> &pages);
    QCoro::Task<void> clearPaginationCacheForBook(const QString &bookId);

    QCoro::Task<void> clearAllData();
    QCoro::Task<QString> exportAllData();
    QCoro::Task<void> importData(const QString &text);

private:
    [[nodiscard]] static QString paginationCacheKey(const QString &bookId, const LayoutConfig &layout);
    void requireOpen() const;
    // The decoded log stored under a key, or nullopt when it does not decode.
    [[nodiscard]] const std::optional<ReadingLog> &decodedLog(const QString &key) const;
    void forgetDecodedLog(const QString &key);
    void rememberLog(const ReadingLog &log);

    QString m_directory;
    std::shared_ptr<CredentialStore> m_credentials;
    std::unique_ptr<Box> m_books;
    std::unique_ptr<Box> m_readingLogs;
    std::unique_ptr<Box> m_settings;
    std::unique_ptr<Box> m_paginationCache;
    std::optional<QString> m_apiKey;

    // Library cards look up a log per book. Each stored log is decoded at
    // most once until it changes, and only when its book is asked for; the
    // book-to-logs index is rebuilt after a change from the logs' book ids
    // alone, so a screen of cards never decodes the whole box.
    mutable std::map<QString, std::optional<ReadingLog>> m_decodedLogs;
    mutable QHash<QString, QStringList> m_logKeysByBook;
    mutable bool m_logIndexValid = false;
};
