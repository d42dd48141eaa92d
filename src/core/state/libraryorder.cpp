/*
 * Sorts the library's books into display order. It looks up each book's place in the stored id
 * list, and reads the last change of the reading log from storage only for books that have no
 * place, once per book, before any comparison. A stable sort then compares by stored place, then
 * by last read (newest first), then by title ignoring case, then by id.
 */
#include "libraryorder.h"

#include "storage/storageservice.h"
#include "util/localdatetime.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// When the book's reading log last changed; nothing without a log.
std::optional<LocalDateTime> lastRead(const StorageService &storage, const QString &bookId)
{
    // A log that cannot be read counts as no log, so its book sorts among the unread instead of
    // failing the whole order.
    try {
        if (const auto log = storage.getReadingLogForBook(bookId))
            return log->updatedAt();
    } catch (const Failure &) {
    }
    return std::nullopt;
}

} // namespace

QStringList bookIds(const QList<Book> &books)
{
    QStringList ids;
    ids.reserve(books.size());
    for (const Book &book : books)
        ids.append(book.id);
    return ids;
}

QList<Book> orderLibrary(QList<Book> books, const QStringList &kept, const StorageService &storage)
{
    // When an id appears twice in kept, insert replaces the earlier entry, so the later place
    // wins.
    QHash<QString, qsizetype> rank;
    for (qsizetype i = 0; i < kept.size(); ++i)
        rank.insert(kept[i], i);

    struct Key
    {
        std::optional<qsizetype> rank;
        std::optional<LocalDateTime> lastRead;
    };
    QHash<QString, Key> keys;
    for (const Book &book : std::as_const(books)) {
        Key key{rank.contains(book.id) ? std::optional(rank.value(book.id)) : std::nullopt, std::nullopt};
        if (!key.rank)
            key.lastRead = lastRead(storage, book.id);
        keys.insert(book.id, key);
    }

    std::stable_sort(books.begin(), books.end(), [&](const Book &a, const Book &b) {
        const Key &ka = keys[a.id];
        const Key &kb = keys[b.id];
        if (ka.rank || kb.rank) {
            if (ka.rank && kb.rank)
                return *ka.rank < *kb.rank;
            return bool(ka.rank); // kept ones first
        }
        if (ka.lastRead != kb.lastRead) {
            if (ka.lastRead && kb.lastRead)
                return *ka.lastRead > *kb.lastRead;
            return bool(ka.lastRead); // read ones before unread
        }
        if (const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive); byTitle != 0)
            return byTitle < 0;
        // Ids break ties between books with the same title, so the result depends only on which
        // books there are, not on the order storage returned them in.
        return a.id < b.id;
    });
    return books;
}
