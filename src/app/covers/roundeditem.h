/*
 * Holds four independent corner radii for a painted item. Every setter goes through setCorner,
 * which emits the one cornersChanged signal shared by all four and schedules a repaint.
 */
#pragma once

#include "covers/roundedpath.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A painted item with its own corner radii, the base of the two layers of
// a book cover.
class RoundedItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal topLeftRadius READ topLeftRadius WRITE setTopLeftRadius NOTIFY cornersChanged)
    Q_PROPERTY(qreal topRightRadius READ topRightRadius WRITE setTopRightRadius NOTIFY cornersChanged)
    Q_PROPERTY(
        qreal bottomRightRadius READ bottomRightRadius WRITE setBottomRightRadius NOTIFY cornersChanged)
    Q_PROPERTY(qreal bottomLeftRadius READ bottomLeftRadius WRITE setBottomLeftRadius NOTIFY cornersChanged)

public:
    // Antialiasing is on from the start so that rounded edges are drawn smooth.
    explicit RoundedItem(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) { setAntialiasing(true); }

    [[nodiscard]] qreal topLeftRadius() const { return m_corners.topLeft; }
    [[nodiscard]] qreal topRightRadius() const { return m_corners.topRight; }
    [[nodiscard]] qreal bottomRightRadius() const { return m_corners.bottomRight; }
    [[nodiscard]] qreal bottomLeftRadius() const { return m_corners.bottomLeft; }
    void setTopLeftRadius(qreal r) { setCorner(m_corners.topLeft, r); }
    void setTopRightRadius(qreal r) { setCorner(m_corners.topRight, r); }
    void setBottomRightRadius(qreal r) { setCorner(m_corners.bottomRight, r); }
    void setBottomLeftRadius(qreal r) { setCorner(m_corners.bottomLeft, r); }

    [[nodiscard]] const CornerRadii &corners() const { return m_corners; }

Q_SIGNALS:
    void cornersChanged();

private:
    void setCorner(qreal &corner, qreal radius)
    {
        // A radius equal to the current one within relative precision changes nothing and emits
        // nothing; against zero only an exact zero counts as equal.
        if (qFuzzyCompare(corner, radius))
            return;
        corner = radius;
        Q_EMIT cornersChanged();
        // The radii shape what is painted, and for a PlaceholderFill they are part of the picture
        // key, so the next paint node update picks up a new picture.
        update();
    }

    // All four radii start at 0, which gives square corners.
    CornerRadii m_corners;
};
