#pragma once

#include "util/json.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

// Every number that decides where a book's pages break. Two layouts with
// the same cacheKey are the same layout: their stored pagination is shared.
struct LayoutConfig
{
    double fontSize = 0;
    double lineHeight = 0;        // a factor of the font size, not pixels
    double paddingHorizontal = 0; // each side
    double paddingVertical = 0;   // each side
    double viewportWidth = 0;
    double viewportHeight = 0;

    [[nodiscard]] QMarginsF padding() const
    {
        return {paddingHorizontal, paddingVertical, paddingHorizontal, paddingVertical};
    }
    [[nodiscard]] QSizeF viewportSize() const { return {viewportWidth, viewportHeight}; }

    // "18.0_1.70_24_24_800_601": font size to one decimal, line height to
    // two, paddings and viewport to none, in fixed-point notation.
    [[nodiscard]] QString cacheKey() const;
    [[nodiscard]] bool matches(const LayoutConfig &other) const { return cacheKey() == other.cacheKey(); }

    [[nodiscard]] Json toJson() const;
};

// `value` in fixed-point notation with `decimals` digits after the point:
// rounded to nearest with halves away from zero, judged on the exact binary
// value; no exponent and no grouping, "-" in front of any negative value.
[[nodiscard]] QString toFixedPoint(double value, int decimals);
