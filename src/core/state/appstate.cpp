#include "appstate.h"

#include "booksnotifier.h"
#include "readinglognotifier.h"
#include "settingsnotifier.h"
#include "storage/storageservice.h"

AppState::AppState(std::unique_ptr<StorageService> storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

AppState::~AppState() = default;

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

ReadingLogNotifier &AppState::readingLog()
{
    if (!m_readingLog)
        m_readingLog = new ReadingLogNotifier(*m_storage, this);
    return *m_readingLog;
}

void AppState::setPageLayout(QList<PageBounds> pages)
{
    m_pageLayout = std::move(pages);
    Q_EMIT pageLayoutChanged();
}

void AppState::setCurrentBook(std::optional<Book> book)
{
    m_currentBook = std::move(book);
    Q_EMIT currentBookChanged();
}
