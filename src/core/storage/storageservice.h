#pragma once

#include "boxstore/setasidetail.h"
#include "credentialstore.h"
#include "models/appsettings.h"
#include "models/book.h"
#include "models/layoutconfig.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <future>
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

    // Starts opening the boxes, and reading the library's cards, on a
    // thread of its own, so that the screens can be prepared meanwhile;
    // init() waits for it and takes the boxes over. Nothing else may use
    // the service until init() has finished. Once only; nothing after init().
    void beginOpening();
    // Opens the boxes (or takes over those beginOpening() opened, with
    // their failure) and reads the API key. The credential store cannot
    // stop the library from opening: a failed read leaves no key in memory
    // and is kept in keyStoreProblem().
    QCoro::Task<void> init();
    [[nodiscard]] bool isOpen() const { return m_books != nullptr; }
    // The damaged records that opening this time moved out of box files
    // into side files, in the order the boxes were opened; empty when every
    // file was whole. Side files of earlier runs are found by SetAsideFiles.
    [[nodiscard]] QList<SetAsideTail> setAsideTails() const;
    [[nodiscard]] const QString &directory() const { return m_directory; }

    [[nodiscard]] QList<Book> getAllBooks() const;
    // The books as the library lists them: everything but their text, which
    // is read from a few bytes of each stored record rather than decoded.
    // A stored value that does not build is left out.
    [[nodiscard]] QList<Book> getLibraryBooks() const;
    // One book whole, its text decoded; nothing when it is not stored.
    // Throws when the stored value does not decode.
    [[nodiscard]] std::optional<Book> getBook(const QString &bookId) const;
    QCoro::Task<void> saveBook(const Book &book);
    // Deletes the book, then its reading logs and cached pages. A stored
    // log that does not decode is left alone (and logged once): it cannot
    // stop the deletion.
    QCoro::Task<void> deleteBook(const QString &bookId);

    // The library's order as last kept: book ids, most recent first. Kept
    // in the settings box under a key of its own, so neither the settings
    // record nor the export sees it; empty when none is stored or it does
    // not decode.
    [[nodiscard]] QStringList getLibraryOrder() const;
    QCoro::Task<void> saveLibraryOrder(const QStringList &bookIds);

    [[nodiscard]] std::optional<ReadingLog> getReadingLogForBook(const QString &bookId) const;
    [[nodiscard]] QList<ReadingLog> getAllReadingLogs() const;
    QCoro::Task<void> saveReadingLog(const ReadingLog &log);
    QCoro::Task<void> deleteReadingLog(const QString &logId);

    // A stored value that still carries the key (written by an older
    // version) has it moved to the credential store; once the store has
    // kept it, the value is rewritten without it and the settings box is
    // compacted at once, so no copy stays in the file. A store that does
    // not keep it leaves the value as it was, the only lasting copy.
    [[nodiscard]] AppSettings getSettings();
    // Saves the settings and writes a changed key to the credential store.
    // When the settings carry a key that ends up only in memory (no store,
    // or the store refused it), everything is saved and the key is in use,
    // and the task fails with KeyNotKeptError. A key not yet kept is
    // offered to the store again at the next save.
    QCoro::Task<void> saveSettings(const AppSettings &settings);
    // False when an API key would live only in memory for this run: there
    // is no system store, or it refused the last read or write.
    [[nodiscard]] bool isApiKeyPersistent() const;
    // What the credential store answered when it last refused a read or
    // write of the key; empty when it has not, or has since taken a write.
    [[nodiscard]] const QString &keyStoreProblem() const { return m_keyStoreProblem; }

    [[nodiscard]] std::optional<QList<PageBounds>> getCachedPagination(const QString &bookId,
                                                                       const LayoutConfig &layout) const;
    QCoro::Task<void> savePaginationCache(const QString &bookId, const LayoutConfig &layout,
                                          const QList<PageBounds> &pages);
    QCoro::Task<void> clearPaginationCacheForBook(const QString &bookId);

    QCoro::Task<void> clearAllData();
    QCoro::Task<QString> exportAllData();
    // Checks the whole document first: one with a fault anywhere saves
    // nothing. An "apiKey" in the document's settings is ignored: the key
    // in use stays.
    QCoro::Task<void> importData(const QString &text);

    // The book whose pages a pagination-cache key holds; nothing for a key
    // of another shape.
    [[nodiscard]] static std::optional<QString> bookIdOfCacheKey(const QString &key);

private:
    // What opening makes, wherever it runs.
    struct Opened
    {
        std::unique_ptr<Box> books;
        std::unique_ptr<Box> readingLogs;
        std::unique_ptr<Box> settings;
        std::unique_ptr<Box> paginationCache;
        std::optional<QList<Book>> library; // when read ahead
    };
    [[nodiscard]] static Opened openBoxes(const QString &directory);
    [[nodiscard]] static QList<Book> readLibraryBooks(const Box &books);

    static constexpr int layoutKeyParts = 6;
    [[nodiscard]] static QString paginationCacheKey(const QString &bookId, const LayoutConfig &layout);
    static QCoro::Task<void> moveKeyOutOfSettings(std::weak_ptr<const bool> alive, StorageService *self,
                                                  QString key);
    void requireOpen() const;
    // The decoded log stored under a key, or nullopt when it does not decode.
    [[nodiscard]] const std::optional<ReadingLog> &decodedLog(const QString &key) const;
    void forgetDecodedLog(const QString &key);
    void reportUndecodableLog(const QString &key) const;
    void rememberLog(const ReadingLog &log);

    QString m_directory;
    std::shared_ptr<CredentialStore> m_credentials;
    std::unique_ptr<Box> m_books;
    std::unique_ptr<Box> m_readingLogs;
    std::unique_ptr<Box> m_settings;
    std::unique_ptr<Box> m_paginationCache;
    // Started by beginOpening(), taken over by init().
    std::future<Opened> m_opening;
    // The cards read while opening, for the first listing if the books box
    // has not changed since.
    mutable std::optional<QList<Book>> m_libraryReadAhead;
    quint64 m_libraryReadAheadAt = 0; // the books box's changes then
    std::optional<QString> m_apiKey;
    // m_apiKey is in a store that outlives the run.
    bool m_apiKeyKept = false;
    QString m_keyStoreProblem;
    // Keys of stored logs already reported as undecodable.
    mutable QSet<QString> m_reportedLogs;

    // Library cards look up a log per book. Each stored log is decoded at
    // most once until it changes, and only when its book is asked for; the
    // book-to-logs index is rebuilt after a change from the logs' book ids
    // alone, so a screen of cards never decodes the whole box.
    mutable std::map<QString, std::optional<ReadingLog>> m_decodedLogs;
    mutable QHash<QString, QStringList> m_logKeysByBook;
    mutable bool m_logIndexValid = false;

    // A key found in the stored settings is being moved out of them.
    bool m_movingKey = false;
    // Gone with the service, so that work it started can tell.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
