/*
 * Draws one named icon from the shared table into a QML item. The setters store the name, colour
 * and stroke width, emit change signals and schedule a repaint. paint fits the 24-unit grid into
 * the largest centred square, sets a round-capped pen and hands the painter to the table's
 * drawing. An unknown name is kept and only warned about, and then nothing is drawn.
 */
#include "iconitem.h"

#include "icondrawings.h"

#include <QLoggingCategory>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
// The app's warnings share one category name; each file defines it for itself.
Q_LOGGING_CATEGORY(lcApp, "ambleleaf.app")
} // namespace

IconItem::IconItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(24, 24);
}

void IconItem::setName(const QString &name)
{
    if (m_name == name)
        return;
    // An empty name clears the icon without a warning.
    if (!name.isEmpty() && !isKnown(name))
        qCWarning(lcApp, "Icon: no icon is called \"%s\"", qPrintable(name));
    m_name = name;
    Q_EMIT nameChanged();
    update();
}

void IconItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void IconItem::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(m_strokeWidth, width))
        return;
    m_strokeWidth = width;
    Q_EMIT strokeWidthChanged();
    update();
}

bool IconItem::isKnown(const QString &name)
{
    return iconDrawings().contains(name);
}

bool IconItem::draw(QPainter &painter, const QString &name, const QColor &color)
{
    const auto found = iconDrawings().find(name);
    if (found == iconDrawings().end())
        return false;
    found->second(painter, color);
    return true;
}

void IconItem::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0 || m_name.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The square is centred and then scaled, so the pen width scales too. For a 48×32 item, the
    // side is 32, x shifts by 8, the scale is 32/24 ≈ 1.33, and the 1.8-unit stroke comes out 2.4
    // pixels wide.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24.0, side / 24.0);
    QPen pen(m_color, m_strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    // No brush is set, so outlines stay hollow unless a drawing fills shapes itself.
    painter->setBrush(Qt::NoBrush);
    draw(*painter, m_name, m_color);
}
