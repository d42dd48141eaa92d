#pragma once

#include "models/book.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

class StorageService;

// The library's books. Saves first and publishes after the save, so the
// list never shows a book that is not on disk.
class BooksNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Book> books READ books NOTIFY booksChanged)

public:
    explicit BooksNotifier(StorageService &storage, QObject *parent = nullptr);

    [[nodiscard]] const QList<Book> &books() const { return m_books; }

    QCoro::Task<void> addBook(Book book);
    QCoro::Task<void> deleteBook(QString bookId);
    // Reloads from storage; on failure the current list stays.
    void refresh();

Q_SIGNALS:
    void booksChanged();

private:
    void publish(QList<Book> books);

    StorageService &m_storage;
    QList<Book> m_books;
};
