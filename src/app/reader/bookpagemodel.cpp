/*
 * Keeps the book's text and page bounds and shows them as list rows, plus one row for the page
 * still being measured while counting. setPages either resets every row or, when the same text
 * gets pages that only extend the old ones, inserts or removes rows at the end and marks the rows
 * whose contents changed. data cuts a page's text from the content only when that row is asked
 * for.
 */
#include "bookpagemodel.h"

#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"

#include <algorithm>

BookPageModel::BookPageModel(QObject *parent) : QAbstractListModel(parent)
{}

void BookPageModel::setPages(const QString &content, const QList<PageBounds> &pages, bool counting)
{
    // Comparing the shared data first keeps the common case (same book)
    // from comparing megabytes of text.
    const bool sameContent = content.constData() == m_content.constData() || content == m_content;
    if (sameContent && counting == m_counting && pages == m_pages)
        return;
    const int before = count();
    // Extending needs the same text and the old pages as an unchanged prefix of the new ones;
    // anything else, such as a new layout, resets the model.
    const bool extends = sameContent && pages.size() >= m_pages.size() &&
                         std::equal(m_pages.cbegin(), m_pages.cend(), pages.cbegin());
    if (!extends) {
        beginResetModel();
        m_content = content;
        m_pages = pages;
        m_counting = counting;
        endResetModel();
    } else {
        // Rows before the first new page stay as they are; the row of the
        // page to come, if there was one, now holds a measured page.
        const int firstChanged = int(m_pages.size());
        const int after = int(pages.size()) + (counting ? 1 : 0);
        if (after > before) {
            beginInsertRows(QModelIndex(), before, after - 1);
            m_pages = pages;
            m_counting = counting;
            endInsertRows();
        } else if (after < before) {
            beginRemoveRows(QModelIndex(), after, before - 1);
            m_pages = pages;
            m_counting = counting;
            endRemoveRows();
        } else {
            m_pages = pages;
            m_counting = counting;
        }
        // Example: 3 pages while counting (4 rows) growing to 5 pages still counting gives 6 rows:
        // rows 4 and 5 are inserted, and row 3, the page to come until now, is marked changed.
        const int lastChanged = std::min(before, after) - 1;
        if (firstChanged <= lastChanged)
            Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int BookPageModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : count();
}

QVariant BookPageModel::data(const QModelIndex &index, int role) const
{
    // Rows asked for after a shrink, or with a stale index, get an empty value.
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    if (index.row() >= m_pages.size()) {
        // The page to come: nothing to draw yet.
        switch (role) {
        case PageTextRole:
            return QString();
        case IndentFirstParagraphRole:
            return false;
        case MeasuredRole:
            return false;
        default:
            return {};
        }
    }
    const PageBounds &page = m_pages.at(index.row());
    switch (role) {
    case PageTextRole:
        return PageCalculator::getPageText(m_content, page);
    case IndentFirstParagraphRole:
        // Decides from the content itself whether the page opens a paragraph, rather than reading
        // it from the page bounds.
        return startsAtParagraphBoundary(m_content, page.startChar);
    case MeasuredRole:
        return true;
    default:
        return {};
    }
}

QHash<int, QByteArray> BookPageModel::roleNames() const
{
    return {{PageTextRole, "pageText"},
            {IndentFirstParagraphRole, "indentFirstParagraph"},
            {MeasuredRole, "measured"}};
}
