#include "layoutconfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

QString toFixedPoint(double value, int decimals)
{
    decimals = std::max(0, decimals);
    if (std::isnan(value))
        return u"NaN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-Infinity"_s : u"Infinity"_s;

    // printf rounds the exact binary value to nearest, but breaks ties to
    // even. A tie at `decimals` places is a value m / 2^(decimals + 1) with m
    // odd (a double is a binary fraction, so no other value can end in a
    // lone 5 there); only then are the digits taken one place further, where
    // they are exact, and the last kept one raised.
    const double magnitude = std::fabs(value);
    const double scaled = std::ldexp(magnitude, decimals + 1);
    const bool tie = std::isfinite(scaled) && std::floor(scaled) == scaled && std::fmod(scaled, 2.0) == 1.0;
    std::string kept(size_t(decimals) + 340, '\0'); // up to 309 digits before the point
    const int written =
        std::snprintf(kept.data(), kept.size(), "%.*f", tie ? decimals + 1 : decimals, magnitude);
    kept.resize(size_t(written));
    if (tie) {
        kept.pop_back(); // the 5
        if (kept.back() == '.')
            kept.pop_back();
        // Add one in the last kept place, carrying leftwards.
        qsizetype i = qsizetype(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[size_t(i)] == '.')
                continue;
            if (kept[size_t(i)] == '9') {
                kept[size_t(i)] = '0';
            } else {
                ++kept[size_t(i)];
                break;
            }
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    if (value < 0)
        kept.insert(kept.begin(), '-');
    return QString::fromLatin1(kept.data(), qsizetype(kept.size()));
}

QString LayoutConfig::cacheKey() const
{
    return toFixedPoint(fontSize, 1) + u'_' + toFixedPoint(lineHeight, 2) + u'_' +
           toFixedPoint(paddingHorizontal, 0) + u'_' + toFixedPoint(paddingVertical, 0) + u'_' +
           toFixedPoint(viewportWidth, 0) + u'_' + toFixedPoint(viewportHeight, 0);
}

Json LayoutConfig::toJson() const
{
    Json object = Json::object();
    object["fontSize"] = fontSize;
    object["lineHeight"] = lineHeight;
    object["paddingHorizontal"] = paddingHorizontal;
    object["paddingVertical"] = paddingVertical;
    object["viewportWidth"] = viewportWidth;
    object["viewportHeight"] = viewportHeight;
    return object;
}
