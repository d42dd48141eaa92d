#include "bookpagemodel.h"

#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"

BookPageModel::BookPageModel(QObject *parent) : QAbstractListModel(parent) {}

void BookPageModel::setPages(const QString &content, const QList<PageBounds> &pages)
{
    // Comparing the shared data first keeps the common case (same book)
    // from comparing megabytes of text.
    const bool sameContent = content.constData() == m_content.constData() || content == m_content;
    if (sameContent && pages == m_pages)
        return;
    const int before = count();
    beginResetModel();
    m_content = content;
    m_pages = pages;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int BookPageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant BookPageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const PageBounds &page = m_pages.at(index.row());
    switch (role) {
    case PageTextRole:
        return PageCalculator::getPageText(m_content, page);
    case IndentFirstParagraphRole:
        return startsAtParagraphBoundary(m_content, page.startChar);
    default:
        return {};
    }
}

QHash<int, QByteArray> BookPageModel::roleNames() const
{
    return {{PageTextRole, "pageText"}, {IndentFirstParagraphRole, "indentFirstParagraph"}};
}
