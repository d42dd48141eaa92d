#include "booksnotifier.h"

#include "libraryorder.h"
#include "storage/storageservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcState, "ambleleaf.state")

BooksNotifier::BooksNotifier(StorageService &storage, QObject *parent) : QObject(parent), m_storage(storage)
{
    try {
        m_books = loadInOrder();
    } catch (const Failure &) {
        // An unreadable library starts empty rather than failing the app.
    }
}

QList<Book> BooksNotifier::loadInOrder()
{
    const QStringList kept = m_storage.getLibraryOrder();
    // The cards need no text: books are read without it, and the reader
    // reads the text of the one it opens.
    QList<Book> books = orderLibrary(m_storage.getLibraryBooks(), kept, m_storage);
    // Books placed for the first time keep that place from now on, even
    // when they are read before the next start.
    if (bookIds(books) != kept) {
        [](StorageService &storage, QStringList ids) -> QCoro::Task<void> {
            try {
                co_await storage.saveLibraryOrder(ids);
            } catch (const Failure &failure) {
                qCWarning(lcState, "Could not keep the library's order: %s",
                          qUtf8Printable(failure.message()));
            }
        }(m_storage, bookIds(books));
    }
    return books;
}

void BooksNotifier::publish(QList<Book> books)
{
    m_books = std::move(books);
    Q_EMIT booksChanged();
}

QCoro::Task<void> BooksNotifier::keepOrder()
{
    try {
        co_await m_storage.saveLibraryOrder(bookIds(m_books));
    } catch (const Failure &failure) {
        qCWarning(lcState, "Could not keep the library's order: %s", qUtf8Printable(failure.message()));
    }
}

QCoro::Task<void> BooksNotifier::addBook(Book book)
{
    co_await m_storage.saveBook(book);
    QList<Book> books = m_books;
    // A book saved again under its id replaces its card rather than doubling it.
    books.removeIf([&](const Book &listed) { return listed.id == book.id; });
    books.prepend(std::move(book));
    publish(std::move(books));
    co_await keepOrder();
}

QCoro::Task<void> BooksNotifier::deleteBook(QString bookId)
{
    co_await m_storage.deleteBook(bookId);
    QList<Book> books = m_books;
    books.removeIf([&](const Book &book) { return book.id == bookId; });
    publish(std::move(books));
    co_await keepOrder();
}

QCoro::Task<void> BooksNotifier::markOpened(QString bookId)
{
    qsizetype at = 0;
    while (at < m_books.size() && m_books[at].id != bookId)
        ++at;
    if (at == 0 || at == m_books.size())
        co_return; // already first, or not listed
    QList<Book> books = m_books;
    books.move(at, 0);
    publish(std::move(books));
    co_await keepOrder();
}

void BooksNotifier::refresh()
{
    try {
        publish(loadInOrder());
    } catch (const Failure &) {
    }
}
