/*
 * Turns the open book's headings into go-to rows, each paired with the page that holds it. setBook
 * takes the headings from the book's own contents list, or else searches the text. It does this
 * only when the text differs from the one last given. It then places every heading on the current
 * pages and resets the model only if the rows changed. indexOfPage maps a page-view position back
 * to a row.
 */
#include "contentsmodel.h"

#include <cmath>

ContentsModel::ContentsModel(QObject *parent) : QAbstractListModel(parent)
{}

void ContentsModel::setBook(const QString &content, const QList<PageBounds> &pages,
                            const QList<StyleRange> &styles, const QList<ContentsItem> &contents)
{
    // Shared data compared first: the same book is not compared character
    // by character every time the dialog opens.
    const bool sameContent = content.constData() == m_content.constData() || content == m_content;
    if (!sameContent) {
        m_content = content;
        if (contents.isEmpty()) {
            m_headings = BookContents::headings(content, styles);
        } else {
            m_headings.clear();
            // Each nested level adds one wide space before the title, so deeper entries show
            // indented.
            for (const ContentsItem &item : contents)
                m_headings.append({QString(item.depth, QChar(0x2003)) + item.title, item.position});
        }
    }
    QList<Row> rows;
    rows.reserve(m_headings.size());
    for (const ContentsEntry &heading : std::as_const(m_headings)) {
        const int page = BookContents::pageHolding(pages, heading.position);
        // A heading at a position no current page holds gets no row.
        if (page >= 0)
            rows.append({heading.title, page});
    }
    // Identical rows cause no reset and no signals.
    if (rows == m_rows)
        return;
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // countChanged fires only when the number of rows differs, not for a change of titles or pages
    // alone.
    if (count() != before)
        Q_EMIT countChanged();
}

int ContentsModel::indexOfPage(qreal position) const
{
    if (m_rows.isEmpty())
        return -1;
    const int page = int(std::lround(position));
    int found = 0;
    // This relies on the rows running in page order. With rows on pages 0, 3 and 7, position 4.4
    // rounds to 4 and gives row 1. Position -0.6 rounds to -1, the loop never runs, and the result
    // is row 0.
    for (int row = 0; row < count() && m_rows[row].pageIndex <= page; ++row)
        found = row;
    return found;
}

int ContentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ContentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case PageIndexRole:
        return row.pageIndex;
    case PageNumberRole:
        return row.pageIndex + 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContentsModel::roleNames() const
{
    return {{TitleRole, "title"}, {PageIndexRole, "pageIndex"}, {PageNumberRole, "pageNumber"}};
}
