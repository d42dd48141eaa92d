/*
 * Builds, once, the name-to-drawing table that every icon lookup goes through. Each entry is a
 * lambda that draws lines, polylines and paths on a 24 by 24 grid with whatever pen the caller has
 * set; in this table the colour argument is used only for the filled dots. Small helpers wrap
 * QPainter calls and hold the shapes that several icons share: the folded page, the eye and the
 * tray. The table is a function-local static built on the first call and returned by reference
 * afterwards. Once the entries here are in place, addMessageIcons adds its own to the same map
 * before it is returned.
 */
#include "icondrawings.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void polyline(QPainter &p, std::initializer_list<QPointF> points)
{
    // An initializer_list keeps its points in one array, so begin() serves as the pointer
    // drawPolyline needs. The points are drawn as an open line, not closed back to the start.
    p.drawPolyline(points.begin(), static_cast<int>(points.size()));
}

void circle(QPainter &p, qreal cx, qreal cy, qreal r)
{
    p.drawEllipse(QPointF(cx, cy), r, r);
}

void dot(QPainter &p, const QColor &color, qreal cx, qreal cy, qreal r)
{
    // Saving and restoring keeps the empty pen and the colour brush from leaking into the strokes
    // drawn after the dot. With no pen, the dot is exactly `r` wide with no outline added.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.restore();
}

// A page with its top right corner folded, as documents are drawn.
void document(QPainter &p)
{
    QPainterPath page;
    // The path starts at the fold point, runs left and round three corners with radius-2 curves,
    // and stops at (19, 8.5). closeSubpath then draws the diagonal back to (13.5, 3), which is the
    // fold's outer edge.
    page.moveTo(13.5, 3);
    page.lineTo(7, 3);
    page.quadTo(5, 3, 5, 5);
    page.lineTo(5, 19);
    page.quadTo(5, 21, 7, 21);
    page.lineTo(17, 21);
    page.quadTo(19, 21, 19, 19);
    page.lineTo(19, 8.5);
    page.closeSubpath();
    p.drawPath(page);
    // These are the inner edges of the folded flap, drawn separately because the page path skips
    // them.
    polyline(p, {{13.5, 3}, {13.5, 8.5}, {19, 8.5}});
}

QPointF polar(qreal radius, qreal degrees)
{
    // Angles are measured around the grid centre (12, 12). The y axis grows downward, so positive
    // degrees turn clockwise on screen; for example, polar(9.8, -90) is (12, 2.2), straight above
    // the centre.
    const qreal a = qDegreesToRadians(degrees);
    return {12 + radius * qCos(a), 12 + radius * qSin(a)};
}

void eye(QPainter &p)
{
    QPainterPath outline;
    // Two quadratic curves meet at the eye's corners (2.5, 12) and (21.5, 12). A quadratic's
    // midpoint is (start + 2·control + end)/4, so the lids peak at y (12 + 3 + 12)/4 = 6.75 and y
    // (12 + 45 + 12)/4 = 17.25.
    outline.moveTo(2.5, 12);
    outline.quadTo(12, 1.5, 21.5, 12);
    outline.quadTo(12, 22.5, 2.5, 12);
    p.drawPath(outline);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

// The open tray under the arrows of download and upload.
void tray(QPainter &p)
{
    // The tray's sides rise 3.5 units from its floor at y 19 and are left open at the top.
    polyline(p, {{4, 15.5}, {4, 19}, {20, 19}, {20, 15.5}});
}

} // namespace

const std::map<QString, IconDrawing> &iconDrawings()
{
    // The lambda is called at once, so the map is filled only when the static is first
    // initialised.
    static const std::map<QString, IconDrawing> table = [] {
        std::map<QString, IconDrawing> all{
            {u"add"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 12, 5, 12, 19);
                 line(p, 5, 12, 19, 12);
             }},
            {u"arrowBack"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 19.5, 12, 4.5, 12);
                 polyline(p, {{11, 5.5}, {4.5, 12}, {11, 18.5}});
             }},
            {u"chevronRight"_s,
             [](QPainter &p, const QColor &) {
                 polyline(p, {{9, 5.5}, {15.5, 12}, {9, 18.5}});
             }},
            {u"chevronUp"_s,
             [](QPainter &p, const QColor &) {
                 polyline(p, {{5.5, 15}, {12, 8.5}, {18.5, 15}});
             }},
            {u"close"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 6, 6, 18, 18);
                 line(p, 18, 6, 6, 18);
             }},
            {u"moreVert"_s,
             [](QPainter &p, const QColor &c) {
                 dot(p, c, 12, 5.5, 2);
                 dot(p, c, 12, 12, 2);
                 dot(p, c, 12, 18.5, 2);
             }},
            {u"delete"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 4.5, 6.5, 19.5, 6.5);
                 QPainterPath handle;
                 handle.moveTo(9.5, 6.5);
                 handle.lineTo(9.5, 4.8);
                 handle.quadTo(9.5, 3.8, 10.5, 3.8);
                 handle.lineTo(13.5, 3.8);
                 handle.quadTo(14.5, 3.8, 14.5, 4.8);
                 handle.lineTo(14.5, 6.5);
                 p.drawPath(handle);
                 QPainterPath body;
                 body.moveTo(6.5, 6.5);
                 body.lineTo(7.3, 19);
                 body.quadTo(7.4, 20.5, 8.9, 20.5);
                 body.lineTo(15.1, 20.5);
                 body.quadTo(16.6, 20.5, 16.7, 19);
                 body.lineTo(17.5, 6.5);
                 p.drawPath(body);
                 line(p, 10.2, 10, 10.2, 17);
                 line(p, 13.8, 10, 13.8, 17);
             }},
            {u"settings"_s,
             [](QPainter &p, const QColor &) {
                 // Eight teeth around a ring.
                 QPolygonF gear;
                 for (int tooth = 0; tooth < 8; ++tooth) {
                     // The first tooth's centre is at -90 degrees, the top of the ring, and each
                     // later tooth is 45 degrees further round. Each tooth adds four points: its
                     // roots at ±15 degrees on radius 7.4 and its tip at ±9 degrees on radius 9.8.
                     // That makes 32 vertices, with 15-degree gaps between teeth.
                     const qreal centre = tooth * 45.0 - 90.0;
                     gear << polar(7.4, centre - 15) << polar(9.8, centre - 9) << polar(9.8, centre + 9)
                          << polar(7.4, centre + 15);
                 }
                 // drawPolygon joins the last root back to the first, which closes the gap left of
                 // the top tooth.
                 p.drawPolygon(gear);
                 circle(p, 12, 12, 3);
             }},
            {u"key"_s,
             [](QPainter &p, const QColor &) {
                 circle(p, 7.5, 12, 4.2);
                 line(p, 11.7, 12, 21, 12);
                 line(p, 17.5, 12, 17.5, 15.2);
                 line(p, 20.5, 12, 20.5, 14.5);
             }},
            {u"book"_s,
             [](QPainter &p, const QColor &) {
                 QPainterPath pages;
                 pages.moveTo(12, 7);
                 // The path goes from the spine's top round the left page to the spine's foot,
                 // round the right page back to the top, and ends with the spine itself drawn down
                 // to (12, 20).
                 pages.cubicTo(10, 5.4, 6.5, 4.9, 3, 5.5);
                 pages.lineTo(3, 18.5);
                 pages.cubicTo(6.5, 17.9, 10, 18.4, 12, 20);
                 pages.cubicTo(14, 18.4, 17.5, 17.9, 21, 18.5);
                 pages.lineTo(21, 5.5);
                 pages.cubicTo(17.5, 4.9, 14, 5.4, 12, 7);
                 pages.lineTo(12, 20);
                 p.drawPath(pages);
             }},
            {u"globe"_s,
             [](QPainter &p, const QColor &) {
                 circle(p, 12, 12, 9);
                 // The meridian ellipse runs from y 3 to y 21, so it touches the outline circle at
                 // its top and bottom.
                 p.drawEllipse(QRectF(8, 3, 8, 18));
                 line(p, 3, 12, 21, 12);
                 // At y 7.5, which is 4.5 above the centre, the radius-9 circle spans x from about
                 // 4.21 to 19.79. Lines from 4.8 to 19.2 therefore stop just inside it.
                 line(p, 4.8, 7.5, 19.2, 7.5);
                 line(p, 4.8, 16.5, 19.2, 16.5);
             }},
            {u"uploadFile"_s,
             [](QPainter &p, const QColor &) {
                 document(p);
                 // The upload arrow points up inside the page drawn by document().
                 line(p, 12, 18, 12, 11.5);
                 polyline(p, {{9.3, 14.2}, {12, 11.5}, {14.7, 14.2}});
             }},
            {u"textSnippet"_s,
             [](QPainter &p, const QColor &) {
                 document(p);
                 line(p, 8.5, 12.5, 15.5, 12.5);
                 line(p, 8.5, 16, 15.5, 16);
             }},
            {u"folder"_s,
             [](QPainter &p, const QColor &) {
                 QPainterPath folder;
                 folder.moveTo(3, 7);
                 folder.quadTo(3, 5, 5, 5);
                 folder.lineTo(9.5, 5);
                 folder.lineTo(11.5, 7.5);
                 folder.lineTo(19, 7.5);
                 folder.quadTo(21, 7.5, 21, 9.5);
                 folder.lineTo(21, 17);
                 folder.quadTo(21, 19, 19, 19);
                 folder.lineTo(5, 19);
                 folder.quadTo(3, 19, 3, 17);
                 folder.closeSubpath();
                 p.drawPath(folder);
                 line(p, 3, 10, 21, 10);
             }},
            {u"error"_s,
             [](QPainter &p, const QColor &c) {
                 circle(p, 12, 12, 9);
                 line(p, 12, 7.5, 12, 12.8);
                 // The exclamation mark's point is a filled dot in the icon colour, not a stroke.
                 dot(p, c, 12, 16.3, 1.2);
             }},
            {u"code"_s,
             [](QPainter &p, const QColor &) {
                 polyline(p, {{8.5, 7}, {3.5, 12}, {8.5, 17}});
                 polyline(p, {{15.5, 7}, {20.5, 12}, {15.5, 17}});
             }},
            {u"search"_s,
             [](QPainter &p, const QColor &) {
                 circle(p, 10.5, 10.5, 6.2);
                 // The handle starts at (15, 15), about 6.36 units from the lens centre, just
                 // outside the lens's 6.2 radius.
                 line(p, 15, 15, 20.5, 20.5);
             }},
            {u"download"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 12, 4, 12, 14.5);
                 polyline(p, {{7.5, 10}, {12, 14.5}, {16.5, 10}});
                 tray(p);
             }},
            {u"upload"_s,
             [](QPainter &p, const QColor &) {
                 line(p, 12, 14.5, 12, 4);
                 polyline(p, {{7.5, 8.5}, {12, 4}, {16.5, 8.5}});
                 tray(p);
             }},
            {u"info"_s,
             [](QPainter &p, const QColor &c) {
                 p.drawEllipse(QPointF(12, 12), 9, 9);
                 line(p, 12, 11, 12, 16.5);
                 dot(p, c, 12, 7.7, 1.2);
             }},
            {u"visibility"_s, [](QPainter &p, const QColor &) { eye(p); }},
            {u"visibilityOff"_s,
             [](QPainter &p, const QColor &) {
                 eye(p);
                 // The diagonal slash across the eye marks it as off.
                 line(p, 4, 4, 20, 20);
             }},
            {u"save"_s,
             [](QPainter &p, const QColor &) {
                 QPainterPath disk;
                 disk.moveTo(16.5, 4);
                 disk.lineTo(6, 4);
                 disk.quadTo(4, 4, 4, 6);
                 disk.lineTo(4, 18);
                 disk.quadTo(4, 20, 6, 20);
                 disk.lineTo(18, 20);
                 disk.quadTo(20, 20, 20, 18);
                 disk.lineTo(20, 7.5);
                 disk.closeSubpath();
                 p.drawPath(disk);
                 // The shutter hangs from the disk's top edge, and the rounded rectangle below it
                 // is the label.
                 polyline(p, {{8, 4}, {8, 8.5}, {15, 8.5}, {15, 4}});
                 p.drawRoundedRect(QRectF(7.5, 13, 9, 7), 1, 1);
             }},
            {u"searchOff"_s,
             [](QPainter &p, const QColor &) {
                 p.drawEllipse(QPointF(10.5, 10.5), 6.2, 6.2);
                 line(p, 15, 15, 20.5, 20.5);
                 // A cross in the lens: nothing found.
                 line(p, 8.3, 8.3, 12.7, 12.7);
                 line(p, 12.7, 8.3, 8.3, 12.7);
             }},
            {u"refresh"_s,
             [](QPainter &p, const QColor &) {
                 // Most of a circle, open at the top right, with the arrow
                 // head at its end pointing on round.
                 QPainterPath arc;
                 const QRectF circle(4.5, 4.5, 15, 15);
                 // arcMoveTo moves to the 40-degree point without drawing. arcTo then sweeps 290
                 // degrees counter-clockwise and ends at 330 degrees, which leaves a 70-degree gap
                 // on the right side.
                 arc.arcMoveTo(circle, 40);
                 arc.arcTo(circle, 40, 290);
                 p.drawPath(arc);
                 // The head's two strokes lean back from the end along the path's way.
                 const QPointF end = arc.currentPosition();
                 // angleAtPercent returns the tangent's direction in degrees, counter-clockwise
                 // with y pointing up. That is why the sine below is negated for the painter's
                 // downward y axis.
                 const qreal heading = qDegreesToRadians(arc.angleAtPercent(1));
                 const auto back = [&](qreal turn) {
                     // Adding π turns the heading back along the path, and ±0.6 radians (about 34
                     // degrees) splits it into the two 4-unit strokes of the arrow head.
                     const qreal a = heading + M_PI + turn;
                     return end + QPointF(4 * std::cos(a), -4 * std::sin(a));
                 };
                 p.drawPolyline(QPolygonF{back(-0.6), end, back(0.6)});
             }},
        };
        // std::map::insert skips names already in the table, so an icon defined here keeps this
        // definition if a message icon uses the same name.
        addMessageIcons(all);
        return all;
    }();
    return table;
}
