#include "placeholderfill.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

PlaceholderFill::PlaceholderFill(QQuickItem *parent) : RoundedItem(parent) {}

void PlaceholderFill::setStartColor(const QColor &color)
{
    if (m_start == color)
        return;
    m_start = color;
    Q_EMIT colorsChanged();
    update();
}

void PlaceholderFill::setEndColor(const QColor &color)
{
    if (m_end == color)
        return;
    m_end = color;
    Q_EMIT colorsChanged();
    update();
}

void PlaceholderFill::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

QString PlaceholderFill::letterFor(const QString &title)
{
    if (title.isEmpty())
        return u"?"_s;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = graphemes.toNextBoundary();
    return title.left(end > 0 ? end : 1).toUpper();
}

void PlaceholderFill::paint(QPainter *painter)
{
    const QRectF box = boundingRect();
    if (box.isEmpty())
        return;
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(corners().path(box), gradient);
}
