#pragma once

#include "models/book.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

class StorageService;

// The library's books, most recently opened or added first. Books read
// from storage come without their text (StorageService::getBook reads a
// book whole); a book added in this run keeps the text it came with. Saves first and
// publishes after the save, so the list never shows a book that is not on
// disk. The order is kept in storage beside the books, so it is the same
// after a restart, and books it does not know yet (an import) take a fixed
// place after the others the first time they are listed.
class BooksNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Book> books READ books NOTIFY booksChanged)

public:
    explicit BooksNotifier(StorageService &storage, QObject *parent = nullptr);

    [[nodiscard]] const QList<Book> &books() const { return m_books; }

    // The new book comes first.
    QCoro::Task<void> addBook(Book book);
    QCoro::Task<void> deleteBook(QString bookId);
    // The opened book comes first; published at once, the order saved
    // after. A book that is not listed changes nothing.
    QCoro::Task<void> markOpened(QString bookId);
    // Reloads from storage; on failure the current list stays.
    void refresh();

Q_SIGNALS:
    void booksChanged();

private:
    [[nodiscard]] QList<Book> loadInOrder();
    void publish(QList<Book> books);
    // Stores the published order. The books themselves are already saved,
    // so a failure here is logged and not passed on: the order is only
    // rebuilt a little differently at the next start.
    QCoro::Task<void> keepOrder();

    StorageService &m_storage;
    QList<Book> m_books;
};
