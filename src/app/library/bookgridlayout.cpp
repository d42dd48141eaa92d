/*
 * Turns a page width into the grid's column count, card width and card positions; setWidth works
 * them out once and emits changed.
 */
#include "bookgridlayout.h"

#include <algorithm>
#include <cmath>

BookGridLayout::BookGridLayout(QObject *parent) : QObject(parent)
{}

int BookGridLayout::columnsFor(qreal availableWidth)
{
    return std::max(1, static_cast<int>(std::ceil(availableWidth / (maxCardWidth + gap))));
}

void BookGridLayout::setWidth(qreal width)
{
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    const qreal available = std::max<qreal>(0, width - 2 * padding());
    m_columns = columnsFor(available);
    // Width 500: 468 left, three columns, (468 − 32) / 3 ≈ 145.3 each.
    m_cardWidth = std::max<qreal>(0, (available - (m_columns - 1) * gap) / m_columns);
    Q_EMIT changed();
}

qreal BookGridLayout::cardX(int column) const
{
    return padding() + column * (m_cardWidth + gap);
}
