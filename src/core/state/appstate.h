#pragma once

#include "catalogue/gutenbergservice.h"
#include "companion/claudeservice.h"
#include "models/book.h"
#include "models/pagebounds.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class StorageService;
class BooksNotifier;
class SettingsNotifier;
class ReadingLogNotifier;
class BookParserService;
class GutenbergService;
class GutenbergSearchNotifier;
class PaginationNotifier;

// Where the outside services are reached, and how long the companion is
// waited for. Tests point them at local servers and shorten the waits.
struct ServiceAddresses
{
    QUrl catalogue;
    QUrl bookSite;
    QUrl messagesApi;
    ClaudeService::Timeouts companionTimeouts;
    GutenbergService::Timeouts catalogueTimeouts;

    [[nodiscard]] static ServiceAddresses defaults();
    // The defaults, with the Messages API at ANTHROPIC_BASE_URL when that is
    // set (the variable the official SDKs read), as the app starts with. An
    // address the key may not go to is kept, and every request to it is
    // refused with the reason.
    [[nodiscard]] static ServiceAddresses fromEnvironment();
};

// The one container of shared state for the whole run. Each notifier is
// made the first time something asks for it and lives until the end; none
// is ever replaced, because the storage service it depends on never is.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<PageBounds> pageLayout READ pageLayout WRITE setPageLayout NOTIFY pageLayoutChanged)
    Q_PROPERTY(
        std::optional<Book> currentBook READ currentBook WRITE setCurrentBook NOTIFY currentBookChanged)

public:
    // The container takes the opened storage service.
    explicit AppState(std::unique_ptr<StorageService> storage,
                      ServiceAddresses addresses = ServiceAddresses::defaults(), QObject *parent = nullptr);
    ~AppState() override;

    [[nodiscard]] StorageService &storage() const { return *m_storage; }
    [[nodiscard]] const ServiceAddresses &addresses() const { return m_addresses; }
    [[nodiscard]] BooksNotifier &books();
    [[nodiscard]] SettingsNotifier &settings();
    [[nodiscard]] ReadingLogNotifier &readingLog();
    [[nodiscard]] PaginationNotifier &pagination();
    [[nodiscard]] BookParserService &bookParser();
    // The catalogue client has a book parser of its own.
    [[nodiscard]] GutenbergService &gutenberg();
    [[nodiscard]] GutenbergSearchNotifier &gutenbergSearch();
    // One client per key text, each with its own network manager, kept for
    // the run; none for an absent or empty key.
    [[nodiscard]] ClaudeService *claudeService(const std::optional<QString> &apiKey);

    [[nodiscard]] const QList<PageBounds> &pageLayout() const { return m_pageLayout; }
    void setPageLayout(QList<PageBounds> pages);
    [[nodiscard]] const std::optional<Book> &currentBook() const { return m_currentBook; }
    void setCurrentBook(std::optional<Book> book);

Q_SIGNALS:
    void pageLayoutChanged();
    void currentBookChanged();

private:
    std::unique_ptr<StorageService> m_storage;
    ServiceAddresses m_addresses;
    std::unique_ptr<BookParserService> m_bookParser;
    QNetworkAccessManager *m_catalogueNetwork = nullptr;
    std::unique_ptr<GutenbergService> m_gutenberg;
    GutenbergSearchNotifier *m_gutenbergSearch = nullptr;
    struct ClaudeClient;
    QHash<QString, std::shared_ptr<ClaudeClient>> m_claudeClients;
    BooksNotifier *m_books = nullptr;
    SettingsNotifier *m_settings = nullptr;
    ReadingLogNotifier *m_readingLog = nullptr;
    PaginationNotifier *m_pagination = nullptr;
    QList<PageBounds> m_pageLayout;
    std::optional<Book> m_currentBook;
};
