#include "bookopening.h"

#include "models/book.h"
#include "pagination/paginationnotifier.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "storage/storageservice.h"

#include <QCoroTask>

void clearPaginationForNextBook(AppState &state)
{
    state.pagination().clear();
}

void openBook(AppState &state, const Book &listed)
{
    Book book = listed;
    if (book.content.isEmpty()) {
        if (std::optional<Book> stored = state.storage().getBook(listed.id))
            book = std::move(*stored);
    }
    const QString bookId = book.id;
    clearPaginationForNextBook(state);
    state.setCurrentBook(std::move(book));
    state.readingLog().loadForBook(bookId);
    // Last: moving the book to the front of the library changes the list
    // that `book` may belong to. Not awaited; the order is published at
    // once, and a failure to store it is the notifier's to log.
    [](BooksNotifier &books, QString id) -> QCoro::Task<void> {
        co_await books.markOpened(std::move(id));
    }(state.books(), bookId);
}
