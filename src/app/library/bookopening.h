#pragma once

struct Book;
class AppState;

// Makes `book` the open book, in this order: its text is read from storage
// when the book comes without it (as the library lists it), the pagination
// state is emptied, the book becomes the current book, its reading log (or
// a new one) becomes the reading-log state at once, and the book moves to
// the front of the library. The reader shows it next. Throws, changing
// nothing, when the stored book cannot be read.
void openBook(AppState &state, const Book &book);

// The first step of opening a book: no pages and no page layout of the
// previous book are left for the next one.
void clearPaginationForNextBook(AppState &state);
