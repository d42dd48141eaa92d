#pragma once

#include <QPainterPath>
#include <QRectF>

#include <algorithm>

// The corner radii of a cover: each corner on its own, so a cover at the
// top of a card can follow the card's rounded top.
struct CornerRadii
{
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    [[nodiscard]] bool isSquare() const
    {
        return topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0;
    }

    // The outline of `rect` with these corners, each radius limited to half
    // the shorter side.
    [[nodiscard]] QPainterPath path(const QRectF &rect) const
    {
        const qreal limit = std::min(rect.width(), rect.height()) / 2;
        auto clamp = [limit](qreal r) { return std::clamp(r, qreal(0), limit); };
        const qreal tl = clamp(topLeft), tr = clamp(topRight), br = clamp(bottomRight),
                    bl = clamp(bottomLeft);
        QPainterPath path;
        path.moveTo(rect.left() + tl, rect.top());
        path.lineTo(rect.right() - tr, rect.top());
        path.arcTo(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr, 90, -90);
        path.lineTo(rect.right(), rect.bottom() - br);
        path.arcTo(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
        path.lineTo(rect.left() + bl, rect.bottom());
        path.arcTo(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
        path.lineTo(rect.left(), rect.top() + tl);
        path.arcTo(rect.left(), rect.top(), 2 * tl, 2 * tl, 180, -90);
        path.closeSubpath();
        return path;
    }
};
