#include "bookopening.h"

#include "models/book.h"
#include "pagination/paginationnotifier.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"

void clearPaginationForNextBook(AppState &state)
{
    state.pagination().clear();
}

void openBook(AppState &state, const Book &book)
{
    clearPaginationForNextBook(state);
    state.setCurrentBook(book);
    state.readingLog().loadForBook(book.id);
}
