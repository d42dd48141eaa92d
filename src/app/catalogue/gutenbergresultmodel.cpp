/*
 * Serves the entries of the last catalogue answer to QML as list rows, one per entry and in stored
 * order, with each row's fields read through the roles that roleNames exposes by name. setEntries
 * swaps in a whole new list behind a model reset, and raises countChanged only when the number of
 * rows differs.
 */
#include "gutenbergresultmodel.h"

GutenbergResultModel::GutenbergResultModel(QObject *parent) : QAbstractListModel(parent)
{}

int GutenbergResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : count();
}

const GutenbergBook *GutenbergResultModel::entryAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

QVariant GutenbergResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GutenbergBook &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return entry.title;
    case EntryIdRole:
        return entry.id;
    case AuthorRole:
        return entry.author;
    case CoverUrlRole:
        return entry.coverUrlOrEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> GutenbergResultModel::roleNames() const
{
    return {
        {EntryIdRole, "entryId"}, {TitleRole, "title"}, {AuthorRole, "author"}, {CoverUrlRole, "coverUrl"}};
}

void GutenbergResultModel::setEntries(const QList<GutenbergBook> &entries)
{
    if (entries == m_entries)
        return;
    // Taken before the assignment, since m_entries holds the new list afterwards.
    const bool countChanges = entries.size() != m_entries.size();
    beginResetModel();
    m_entries = entries;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}
