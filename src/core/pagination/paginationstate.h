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

    // The same pages and layout while a calculation runs, so the previous
    // pages stay in place meanwhile.
    [[nodiscard]] PaginationState calculating() const { return {pages, true, layoutConfig}; }
};
