#pragma once

#include "models/book.h"

#include <QList>
#include <QStringList>

class StorageService;

// The order the library shows its books in: most recently opened or added
// first. `kept` is the order as last stored, most recent first; books it
// does not name (new from an import, or from before the order was kept)
// follow, most recently read first by their reading log, then those never
// read, by title and id, so the same books always come out the same way.
[[nodiscard]] QList<Book> orderLibrary(QList<Book> books, const QStringList &kept,
                                       const StorageService &storage);

[[nodiscard]] QStringList bookIds(const QList<Book> &books);
