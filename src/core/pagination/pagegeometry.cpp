#include "pagegeometry.h"

#include "readingstyle.h"

#include <algorithm>
#include <cmath>

namespace {

// Text wider than this is never laid out in one line; it is far beyond any
// screen and well inside the range of the layout engine's fixed-point units.
constexpr double maxContentWidth = 1e6;
// Each factor of the estimate stays below this, so doubling the estimate
// never overflows.
constexpr double maxFactor = double(1 << 20);

double atLeast(double value, double minimum, double maximum)
{
    if (std::isnan(value))
        return minimum;
    return std::clamp(value, minimum, maximum);
}

qsizetype floorFactor(double value)
{
    return qsizetype(std::clamp(std::floor(value), 1.0, maxFactor));
}

} // namespace

PageGeometry PageGeometry::of(const QMarginsF &padding, const ReadingStyle &style, const QSizeF &viewport)
{
    const double fontSize = style.effectiveFontSize();
    const double pitch = style.linePitch();
    const double charWidth = fontSize * 0.5;
    PageGeometry geometry;
    geometry.contentWidth =
        atLeast(viewport.width() - (padding.left() + padding.right()), charWidth, maxContentWidth);
    geometry.contentHeight = atLeast(viewport.height() - (padding.top() + padding.bottom()), pitch, HUGE_VAL);
    geometry.charsPerLine = floorFactor(geometry.contentWidth / charWidth);
    geometry.linesPerPage = floorFactor(geometry.contentHeight / pitch);
    geometry.estimate = geometry.charsPerLine * geometry.linesPerPage;
    return geometry;
}
