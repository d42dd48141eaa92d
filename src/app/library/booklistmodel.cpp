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
        {BookIdRole, "bookId"}, {TitleRole, "title"}, {AuthorRole, "author"},
        {CoverUrlRole, "coverUrl"}, {ProgressRole, "progress"},
    };
}

QString BookListModel::progressText(const StorageService &storage, const QString &bookId)
{
    std::optional<ReadingLog> log;
    try {
        log = storage.getReadingLogForBook(bookId);
    } catch (const Failure &) {
        return {};
    }
    if (!log || !log->totalPages() || *log->totalPages() <= 0)
        return {};
    return u"Page %1 of %2"_s.arg(log->currentPage() + 1).arg(*log->totalPages());
}

void BookListModel::refreshProgress()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {ProgressRole});
}

void BookListModel::follow()
{
    const QList<Book> &next = m_books.books();
    const QStringList before = idsOf(m_rows);
    const QStringList after = idsOf(next);

    if (before == after) {
        m_rows = next;
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }

    // Books appended at the end: the usual add.
    if (after.size() > before.size() && after.mid(0, before.size()) == before) {
        beginInsertRows({}, count(), static_cast<int>(next.size()) - 1);
        m_rows = next;
        endInsertRows();
        Q_EMIT countChanged();
        return;
    }

    // Books taken out, the others in their order: the usual delete.
    const QSet<QString> kept(after.begin(), after.end());
    QStringList remaining;
    for (const QString &id : before) {
        if (kept.contains(id))
            remaining.append(id);
    }
    if (remaining == after) {
        for (int row = count() - 1; row >= 0; --row) {
            if (kept.contains(m_rows[row].id))
                continue;
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
        m_rows = next;
        Q_EMIT countChanged();
        return;
    }

    // Anything else (a reload in another order, an import): start afresh.
    beginResetModel();
    m_rows = next;
    endResetModel();
    Q_EMIT countChanged();
}
