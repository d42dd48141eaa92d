#include "booksnotifier.h"

#include "storage/storageservice.h"

BooksNotifier::BooksNotifier(StorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
    try {
        m_books = m_storage.getAllBooks();
    } catch (const Failure &) {
        // An unreadable library starts empty rather than failing the app.
    }
}

void BooksNotifier::publish(QList<Book> books)
{
    m_books = std::move(books);
    Q_EMIT booksChanged();
}

QCoro::Task<void> BooksNotifier::addBook(Book book)
{
    co_await m_storage.saveBook(book);
    QList<Book> books = m_books;
    books.append(std::move(book));
    publish(std::move(books));
}

QCoro::Task<void> BooksNotifier::deleteBook(QString bookId)
{
    co_await m_storage.deleteBook(bookId);
    QList<Book> books = m_books;
    books.removeIf([&](const Book &book) { return book.id == bookId; });
    publish(std::move(books));
}

void BooksNotifier::refresh()
{
    try {
        publish(m_storage.getAllBooks());
    } catch (const Failure &) {
    }
}
