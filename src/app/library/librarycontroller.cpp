#include "librarycontroller.h"

#include "library/booklistmodel.h"
#include "library/bookopening.h"
#include "reader/readersession.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

LibraryController::LibraryController(QObject *parent) : ScreenController(parent)
{}

void LibraryController::attach()
{
    m_state = &services().state();
    m_books = new BookListModel(m_state->books(), m_state->storage(), this);
    SettingsNotifier &settings = m_state->settings();
    m_hasApiKey = settings.settings().hasApiKey();
    connect(&settings, &SettingsNotifier::settingsChanged, this, [this, &settings] {
        const bool has = settings.settings().hasApiKey();
        if (has != m_hasApiKey) {
            m_hasApiKey = has;
            Q_EMIT hasApiKeyChanged();
        }
        // The cards are drawn again when the settings change.
        m_books->refreshProgress();
    });
    if (const QString notice = services().takeStartupNotice(); !notice.isEmpty())
        NoticeCenter::of(this).show(notice);
    if (std::optional<QString> bookId = services().takeBookToReopen()) {
        // Once the library is made, so that the reader opens over it.
        QMetaObject::invokeMethod(
            this, [this, id = std::move(*bookId)] { reopenBook(id); }, Qt::QueuedConnection);
    }
}

void LibraryController::reopenBook(const QString &bookId)
{
    // The reader notes the book again as it opens; a book that is gone (deleted,
    // or with a reset or an import) or cannot be read leaves the library.
    ReaderSession(m_state->storage().directory()).clearOpenBook();
    openBook(bookId);
}

bool LibraryController::hasApiKey() const
{
    return m_hasApiKey;
}

void LibraryController::openBook(const QString &bookId)
{
    const Book *book = m_books ? m_books->bookWithId(bookId) : nullptr;
    if (!book)
        return;
    try {
        ::openBook(*m_state, *book);
    } catch (const Failure &failure) {
        // The stored text could not be read: the library stays.
        NoticeCenter::of(this).show(failure.text());
        return;
    }
    Q_EMIT readerRequested();
}

QString LibraryController::deleteQuestionFor(const QString &title)
{
    return u"This will delete \""_s + title + u"\" and all your reading progress. This cannot be undone."_s;
}

void LibraryController::deleteBook(const QString &bookId)
{
    const Book *book = m_books ? m_books->bookWithId(bookId) : nullptr;
    if (!book)
        return;
    // Not awaited: the screen goes on, and the card leaves when the list is
    // published after storage has deleted the book.
    [](BooksNotifier &books, QString bookId) -> QCoro::Task<void> {
        try {
            co_await books.deleteBook(bookId);
        } catch (...) {
            // Not reported here; the card stays.
        }
    }(m_state->books(), book->id);
}
