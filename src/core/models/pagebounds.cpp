/*
 * Serializes a page's character range, and finds the page holding an offset by binary search over
 * pages ordered by startChar.
 */
#include "pagebounds.h"

#include <algorithm>

Json PageBounds::toJson() const
{
    Json object = Json::object();
    object["startChar"] = startChar;
    object["endChar"] = endChar;
    return object;
}

PageBounds PageBounds::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "pageBounds");
    return PageBounds{
        .startChar = json::requireInt(object, "startChar"),
        .endChar = json::requireInt(object, "endChar"),
    };
}

qsizetype pageIndexAt(const QList<PageBounds> &pages, qint64 offset)
{
    if (pages.isEmpty() || offset >= pages.constLast().endChar)
        return -1;
    const auto after =
        std::upper_bound(pages.cbegin(), pages.cend(), offset,
                         [](qint64 value, const PageBounds &page) { return value < page.startChar; });
    // upper_bound finds the first page starting after the offset, and the page before it holds it.
    // With pages 0..100 and 100..200, offset 100 gives index 1; a negative offset gives 0.
    return after == pages.cbegin() ? 0 : qsizetype(after - pages.cbegin()) - 1;
}
