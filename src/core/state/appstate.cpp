/*
 * Holds the application's services and notifiers; each is created on its first request and then
 * kept for later calls. The notifiers share the storage passed in. The catalogue service gets its
 * own network manager, and companion clients are kept one per API key. Notifiers are QObject
 * children of the state, while services sit in smart pointers, which is why the destructor tears
 * them down in a set order.
 */
#include "appstate.h"

#include "booksnotifier.h"
#include "catalogue/gutenbergsearchnotifier.h"
#include "catalogue/gutenbergservice.h"
#include "companion/claudeservice.h"
#include "pagination/paginationnotifier.h"
#include "parsing/bookparserservice.h"
#include "readinglognotifier.h"
#include "settingsnotifier.h"
#include "storage/storageservice.h"

#include <QNetworkAccessManager>

ServiceAddresses ServiceAddresses::defaults()
{
    return {GutenbergService::defaultCatalogue(), GutenbergBook::defaultBookSite(),
            ClaudeService::defaultBaseAddress(), ClaudeService::Timeouts{}};
}

ServiceAddresses ServiceAddresses::fromEnvironment()
{
    ServiceAddresses addresses = defaults();
    // Only the companion address can come from the environment; a blank or whitespace-only value
    // keeps the default.
    const QString base = qEnvironmentVariable("ANTHROPIC_BASE_URL").trimmed();
    if (!base.isEmpty())
        addresses.messagesApi = QUrl(base, QUrl::StrictMode);
    return addresses;
}

struct AppState::ClaudeClient
{
    // The network manager is declared before the service, so it is built first and destroyed after
    // the service that uses it.
    QNetworkAccessManager network;
    ClaudeService service;

    ClaudeClient(const QString &key, const QUrl &address, ClaudeService::Timeouts timeouts)
        : service(network, key, address, timeouts)
    {}
};

AppState::AppState(std::unique_ptr<StorageService> storage, ServiceAddresses addresses, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_addresses(std::move(addresses))
{}

// The search notifier and network manager are children and go with the
// QObject; the services that use them must go first.
AppState::~AppState()
{
    // Deleting a child detaches it from its parent, so QObject cleanup does not delete it a second
    // time.
    delete m_gutenbergSearch;
    m_gutenberg.reset();
    m_claudeClients.clear();
}

BookParserService &AppState::bookParser()
{
    if (!m_bookParser)
        m_bookParser = std::make_unique<BookParserService>();
    return *m_bookParser;
}

GutenbergService &AppState::gutenberg()
{
    if (!m_gutenberg) {
        // The network manager is parented to the state, so it outlives the service until the
        // destructor resets the service.
        m_catalogueNetwork = new QNetworkAccessManager(this);
        m_gutenberg = std::make_unique<GutenbergService>(*m_catalogueNetwork, m_addresses.catalogue,
                                                         m_addresses.bookSite, m_addresses.catalogueTimeouts);
    }
    return *m_gutenberg;
}

GutenbergSearchNotifier &AppState::gutenbergSearch()
{
    if (!m_gutenbergSearch)
        m_gutenbergSearch = new GutenbergSearchNotifier(gutenberg(), this);
    return *m_gutenbergSearch;
}

ClaudeService *AppState::claudeService(const std::optional<QString> &apiKey)
{
    // An absent or empty key yields null, which callers must handle.
    if (!apiKey || apiKey->isEmpty())
        return nullptr;
    // The first use of a key inserts an empty pointer, which is then filled. Later calls with the
    // same key return the same service, which lives on the heap and stays valid until the clients
    // are cleared.
    auto &client = m_claudeClients[*apiKey];
    if (!client)
        client =
            std::make_shared<ClaudeClient>(*apiKey, m_addresses.messagesApi, m_addresses.companionTimeouts);
    return &client->service;
}

BooksNotifier &AppState::books()
{
    if (!m_books)
        m_books = new BooksNotifier(*m_storage, this);
    return *m_books;
}

SettingsNotifier &AppState::settings()
{
    if (!m_settings)
        m_settings = new SettingsNotifier(*m_storage, this);
    return *m_settings;
}

PaginationNotifier &AppState::pagination()
{
    if (!m_pagination)
        m_pagination = new PaginationNotifier(
            *m_storage, readingLog(), [this](QList<PageBounds> pages) { setPageLayout(std::move(pages)); },
            this);
    return *m_pagination;
}

ReadingLogNotifier &AppState::readingLog()
{
    if (!m_readingLog)
        m_readingLog = new ReadingLogNotifier(*m_storage, this);
    return *m_readingLog;
}

void AppState::setPageLayout(QList<PageBounds> pages)
{
    m_pageLayout = std::move(pages);
    // The signal is emitted even when the layout is unchanged.
    Q_EMIT pageLayoutChanged();
}

void AppState::setCurrentBook(std::optional<Book> book)
{
    m_currentBook = std::move(book);
    Q_EMIT currentBookChanged();
}
