/*
 * Keeps its own copy of the notifier's book list and, each time the notifier publishes a new one,
 * follow compares the ids before and after to report the change as one moved row, a set of
 * inserted rows, a set of removed rows, or a reset, trying them in that order. Rows are read
 * through data, whose progress role asks storage afresh each time; refreshProgress only tells the
 * views to ask again.
 */
#include "booklistmodel.h"

#include "state/booksnotifier.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

QStringList idsOf(const QList<Book> &books)
{
    QStringList ids;
    ids.reserve(books.size());
    for (const Book &book : books)
        ids.append(book.id);
    return ids;
}

} // namespace

BookListModel::BookListModel(BooksNotifier &books, StorageService &storage, QObject *parent)
    : QAbstractListModel(parent), m_books(books), m_storage(storage), m_rows(books.books())
{
    // After construction m_rows changes only in follow, so views learn of every change through a
    // model signal.
    connect(&m_books, &BooksNotifier::booksChanged, this, &BookListModel::follow);
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

const Book *BookListModel::bookAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

const Book *BookListModel::bookWithId(const QString &bookId) const
{
    for (const Book &book : m_rows) {
        if (book.id == bookId)
            return &book;
    }
    return nullptr;
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes from another model or out of range, so m_rows[index.row()] below stays in
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Book &book = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return book.title;
    case BookIdRole:
        return book.id;
    case AuthorRole:
        return book.author;
    case CoverUrlRole:
        return book.coverUrl.value_or(QString());
    case ProgressRole:
        return progressText(m_storage, book.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> BookListModel::roleNames() const
{
    return {
        {BookIdRole, "bookId"},     {TitleRole, "title"},       {AuthorRole, "author"},
        {CoverUrlRole, "coverUrl"}, {ProgressRole, "progress"},
    };
}

QString BookListModel::progressText(const StorageService &storage, const QString &bookId)
{
    std::optional<ReadingLog> log;
    try {
        log = storage.getReadingLogForBook(bookId);
    } catch (const Failure &) {
        // A log that storage cannot read shows as no progress rather than failing the row.
        return {};
    }
    if (!log || !log->totalPages() || *log->totalPages() <= 0)
        return {};
    // currentPage counts from 0: currentPage 12 with 240 pages shows "Page 13 of 240".
    return u"Page %1 of %2"_s.arg(log->currentPage() + 1).arg(*log->totalPages());
}

void BookListModel::refreshProgress()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {ProgressRole});
}

// Where `before` turns into `after` by moving one book: the row it leaves
// and the row it takes; nothing when it takes more than that.
std::optional<std::pair<int, int>> BookListModel::singleMove(const QStringList &before,
                                                             const QStringList &after)
{
    if (before.size() != after.size())
        return std::nullopt;
    int first = 0;
    while (first < before.size() && before[first] == after[first])
        ++first;
    // Identical lists are not a move.
    if (first == before.size())
        return std::nullopt;
    // The book at `first` came from further down, or went further down.
    for (const auto &[from, to] : {std::pair(int(before.indexOf(after[first])), first),
                                   std::pair(first, int(after.indexOf(before[first])))}) {
        if (from < 0 || to < 0)
            continue;
        // Before a,b,c,d and after c,a,b,d: first is 0, c came from row 2, moving 2 to 0
        // reproduces after, so (2, 0) is returned.
        QStringList moved = before;
        moved.move(from, to);
        if (moved == after)
            return std::pair(from, to);
    }
    return std::nullopt;
}

void BookListModel::follow()
{
    const QList<Book> &next = m_books.books();
    const QStringList before = idsOf(m_rows);
    const QStringList after = idsOf(next);

    // Same books in the same order: only their contents may differ, so every row is reported
    // changed.
    if (before == after) {
        m_rows = next;
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }

    // A book opened and moved to the front.
    if (const auto move = singleMove(before, after)) {
        const auto [from, to] = *move;
        // Qt's destination is the row before which the moved row lands in the old list, so a move
        // down needs to + 1: moving row 0 to row 2 passes 3.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_rows.move(from, to);
        endMoveRows();
        // Takes the notifier's books themselves, in case their fields changed along with the move.
        m_rows = next;
        return;
    }

    // Books added, the others in their order: the usual add, at the front.
    const QSet<QString> old(before.begin(), before.end());
    // kept is after without the new ids; equal to before means nothing was removed or reordered.
    QStringList kept;
    for (const QString &id : after) {
        if (old.contains(id))
            kept.append(id);
    }
    if (kept == before) {
        // Inserting in ascending row order keeps each row index right: every earlier row already
        // matches next.
        for (int row = 0; row < next.size(); ++row) {
            if (old.contains(next[row].id))
                continue;
            beginInsertRows({}, row, row);
            m_rows.insert(row, next[row]);
            endInsertRows();
        }
        m_rows = next;
        Q_EMIT countChanged();
        return;
    }

    // Books taken out, the others in their order: the usual delete.
    const QSet<QString> staying(after.begin(), after.end());
    QStringList remaining;
    for (const QString &id : before) {
        if (staying.contains(id))
            remaining.append(id);
    }
    if (remaining == after) {
        // Removing from the bottom up keeps the rows still to be checked at their indexes.
        for (int row = count() - 1; row >= 0; --row) {
            if (staying.contains(m_rows[row].id))
                continue;
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
        m_rows = next;
        Q_EMIT countChanged();
        return;
    }

    // Anything else (a reset, an import that brought books in): start afresh.
    beginResetModel();
    m_rows = next;
    endResetModel();
    Q_EMIT countChanged();
}
