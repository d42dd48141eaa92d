/*
 * Adds the discussion's icons to the shared icon table, drawn on the same 24-unit grid with the
 * caller's pen. filled paints a path in the given colour with no outline and restores the painter
 * afterwards. star builds a four-pointed star path. The sparkle and quote icons are the only ones
 * here that use the colour for fills.
 */
#include "icondrawings.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

void filled(QPainter &p, const QColor &color, const QPainterPath &path)
{
    // Save and restore stop the empty pen and colour brush from reaching the stroked tail drawn
    // after the fill.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

// A four-pointed star centred on (cx, cy), its points `r` from the centre.
QPainterPath star(qreal cx, qreal cy, qreal r)
{
    // The control points sit `w` from the centre on both axes, so each side bows in toward the
    // centre. For r 8, w is 2.24, and the top point (cx, cy−8) curves through the control
    // (cx+2.24, cy−2.24) to the right point (cx+8, cy).
    const qreal w = r * 0.28;
    QPainterPath path;
    path.moveTo(cx, cy - r);
    path.quadTo(cx + w, cy - w, cx + r, cy);
    path.quadTo(cx + w, cy + w, cx, cy + r);
    path.quadTo(cx - w, cy + w, cx - r, cy);
    path.quadTo(cx - w, cy - w, cx, cy - r);
    path.closeSubpath();
    return path;
}

} // namespace

// The discussion's icons: the debug bug, the empty chat, the avatars, the
// quotation mark and the send arrow.
void addMessageIcons(std::map<QString, IconDrawing> &table)
{
    // Names that are already in the table keep their existing drawing, because insert does not
    // overwrite them.
    table.insert({
        {u"bug"_s,
         [](QPainter &p, const QColor &) {
             p.drawEllipse(QRectF(7, 8, 10, 13));
             p.drawLine(QPointF(7, 13), QPointF(17, 13));
             p.drawLine(QPointF(12, 13), QPointF(12, 21));
             // drawArc takes angles in sixteenths of a degree, so 0 to 180·16 is the upper half
             // circle. This head spans y 4 to 10 and overlaps the body, which starts at y 8.
             p.drawArc(QRectF(9, 4, 6, 6), 0, 180 * 16);
             for (const qreal y : {11.0, 15.0, 19.0}) {
                 // There are three legs a side, each slanting 1.5 units upward as it leaves the
                 // body.
                 p.drawLine(QPointF(7, y), QPointF(3.5, y - 1.5));
                 p.drawLine(QPointF(17, y), QPointF(20.5, y - 1.5));
             }
         }},
        {u"chatBubble"_s,
         [](QPainter &p, const QColor &) {
             QPainterPath bubble;
             bubble.moveTo(6, 4);
             bubble.lineTo(18, 4);
             bubble.quadTo(21, 4, 21, 7);
             bubble.lineTo(21, 14);
             bubble.quadTo(21, 17, 18, 17);
             bubble.lineTo(10, 17);
             // The tail leaves the bottom edge at x 10, drops to (5.5, 20.5) and rises straight
             // back to (5.5, 17) before the lower left corner.
             bubble.lineTo(5.5, 20.5);
             bubble.lineTo(5.5, 17);
             bubble.quadTo(3, 16.5, 3, 14);
             bubble.lineTo(3, 7);
             bubble.quadTo(3, 4, 6, 4);
             bubble.closeSubpath();
             p.drawPath(bubble);
             p.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
             p.drawLine(QPointF(7.5, 12.5), QPointF(13.5, 12.5));
         }},
        {u"person"_s,
         [](QPainter &p, const QColor &) {
             p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
             QPainterPath body;
             body.moveTo(4.5, 20.5);
             body.cubicTo(4.5, 15.5, 8, 13.8, 12, 13.8);
             body.cubicTo(16, 13.8, 19.5, 15.5, 19.5, 20.5);
             p.drawPath(body);
         }},
        {u"sparkle"_s,
         [](QPainter &p, const QColor &c) {
             // A large radius-8 star sits left of centre, and a small radius-3.5 one sits in the
             // top right corner.
             filled(p, c, star(10, 13, 8));
             filled(p, c, star(18.5, 5.5, 3.5));
         }},
        {u"quote"_s,
         [](QPainter &p, const QColor &c) {
             // Two closing quotation marks: a filled dot with a tail each.
             for (const qreal x : {7.0, 16.0}) {
                 QPainterPath mark;
                 mark.addEllipse(QPointF(x, 10), 3, 3);
                 filled(p, c, mark);
                 QPainterPath tail;
                 tail.moveTo(x + 3, 10);
                 // Each tail starts on the dot's right edge at (x+3, 10) and curves down to end
                 // 2.5 left of the dot's centre, at y 18.
                 tail.quadTo(x + 3, 16, x - 2.5, 18);
                 p.drawPath(tail);
             }
         }},
        {u"send"_s,
         [](QPainter &p, const QColor &) {
             QPainterPath plane;
             plane.moveTo(3.5, 4);
             plane.lineTo(21, 12);
             plane.lineTo(3.5, 20);
             // Returning to (6, 12) instead of the tip's height puts a notch in the back edge. The
             // line drawn next runs from that notch toward the nose.
             plane.lineTo(6, 12);
             plane.closeSubpath();
             p.drawPath(plane);
             p.drawLine(QPointF(6, 12), QPointF(13, 12));
         }},
    });
}
