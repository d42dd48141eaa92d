#pragma once

#include "models/layoutconfig.h"
#include "models/pagebounds.h"

#include <QList>

#include <optional>

// The open book's pages for one layout, and whether pages are being
// calculated. It does not say which book the pages belong to: opening a book
// clears it first.
struct PaginationState
{
    QList<PageBounds> pages; // empty when there are none yet
    bool isCalculating = false;
    std::optional<LayoutConfig> layoutConfig; // the layout `pages` were made for
    // `pages` are the first pages of the book for `layoutConfig`, as far as
    // they have been measured; the rest are still to come, or (once the
    // calculation has stopped) were never measured.
    bool isPartial = false;

    // The same pages and layout while a calculation runs, so the previous
    // pages stay in place meanwhile.
    [[nodiscard]] PaginationState calculating() const { return {pages, true, layoutConfig, isPartial}; }
    // Whether the pages are still being counted: more are on their way.
    [[nodiscard]] bool isCounting() const { return isCalculating && isPartial; }
};
