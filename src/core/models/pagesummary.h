#pragma once

#include "util/json.h"
#include "util/localdatetime.h"

#include <QString>

#include <array>
#include <optional>

// A summary of one page (tier 0) or of an aligned span of pages: tier 1
// covers 5 pages, tier 2 25, tier 3 125. Page numbers are 1-based.
struct PageSummary
{
    int pageNumber = 0;              // the page, or the first page of the span
    std::optional<int> endPage = {}; // last page of the span; absent for tier 0
    int tier = 0;
    QString summary = {};
    LocalDateTime createdAt = LocalDateTime::now();
    // The stretch of Book.content the summary stands for, from startChar up
    // to, not including, endChar. Page numbers belong to the layout a
    // summary was made in; the text it covers does not change with the
    // window or the font. Absent in summaries stored before ranges were
    // kept (see ReadingLogNotifier::adoptLayout).
    std::optional<qint64> startChar = {};
    std::optional<qint64> endChar = {};

    // Pages covered by one summary of each tier, index = tier.
    static constexpr std::array<int, 4> spanSizes{1, 5, 25, 125};
    static constexpr int highestTier = 3;

    // The last page this summary stands for.
    [[nodiscard]] int coverageEnd() const { return endPage.value_or(pageNumber); }

    [[nodiscard]] bool hasRange() const { return startChar && endChar; }

    // "endPage" only when present, "tier" only when not 0, and the range
    // ("startChar", "endChar") after the rest, only when known.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when pageNumber, summary or createdAt is missing or of
    // the wrong kind, when endPage or tier is neither an integer nor null, or
    // when createdAt is not a date-time, or when a range is given by halves,
    // backwards or below 0.
    [[nodiscard]] static PageSummary fromJson(const Json &object);

    friend bool operator==(const PageSummary &, const PageSummary &) = default;
};
