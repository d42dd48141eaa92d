#pragma once

#include "util/json.h"

#include <QList>
#include <QtGlobal>

// One page as a range of positions in Book.content, counted in UTF-16 code
// units: from startChar up to, not including, endChar.
struct PageBounds
{
    qint64 startChar = 0;
    qint64 endChar = 0;

    [[nodiscard]] Json toJson() const;
    // Throws TypeError when either key is missing or not an integer.
    [[nodiscard]] static PageBounds fromJson(const Json &object);

    friend bool operator==(const PageBounds &, const PageBounds &) = default;
};

// The index of the page holding the character at `offset`, or -1 when the
// pages (in text order) do not reach it. An offset before the first page
// belongs to the first page.
[[nodiscard]] qsizetype pageIndexAt(const QList<PageBounds> &pages, qint64 offset);
