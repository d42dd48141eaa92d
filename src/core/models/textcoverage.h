#pragma once

#include "models/pagebounds.h"
#include "models/pagesummary.h"
#include "models/readinglog.h"

#include <QList>

#include <optional>

// Summaries placed in the text rather than on pages. Page numbers change
// with the window and the font; the stretch of text a summary stands for
// does not. So what is covered, what is due and what may be sent are all
// decided by character ranges, and page numbers are only read off the
// current layout to name things.
namespace textcoverage {

// A finished page's text that no page summary covers yet: the whole page,
// or the part of it no summary holds.
struct PagePiece
{
    int pageNumber = 0; // 1-based, in the current layout
    qint64 startChar = 0;
    qint64 endChar = 0;

    friend bool operator==(const PagePiece &, const PagePiece &) = default;
};

// A summary of a higher tier that is due: five summaries of the tier below,
// one after another in the text, folded into one.
struct Fold
{
    SummarySpan span; // named by the current layout's page numbers
    qint64 startChar = 0;
    qint64 endChar = 0;
    QList<PageSummary> inside; // the five, with current page numbers
};

// The summaries of a log that can be placed in the text: those stored with
// a range, and those stored without one while the log records no page
// count (nothing can have changed the layout under them), placed by their
// page numbers on `pages`. Others are kept in the log but not used: their
// layout is gone, so the text they stand for is not known.
[[nodiscard]] QList<PageSummary> placedSummaries(const ReadingLog &log, const QList<PageBounds> &pages);

// Every summary without a range given the range of its pages in `pages`;
// one whose pages `pages` does not hold is left as it is.
[[nodiscard]] QList<PageSummary> withRanges(QList<PageSummary> summaries, const QList<PageBounds> &pages);

// Where the text before the page at `index` ends: the page's first
// character, or the end of the last page when the pages stop before it.
[[nodiscard]] qint64 textBefore(const QList<PageBounds> &pages, int index);

// Summaries one after another from the start of the text, each beginning
// where the one before ended and all ending by `limit`: of one tier, or of
// any tier when none is given. Of several ways, the one reaching furthest,
// then the one with fewest summaries (the coarsest).
[[nodiscard]] QList<PageSummary> chainFrom(const QList<PageSummary> &placed, qint64 from, qint64 limit,
                                           std::optional<int> tier = std::nullopt);

// The text before page `currentPage` (0-based) that no page summary
// covers, page by page as `pages` lays it out: a page partly covered gives
// the parts no summary holds.
[[nodiscard]] QList<PagePiece> uncoveredPages(const QList<PageSummary> &placed,
                                              const QList<PageBounds> &pages, int currentPage);

// The summaries of `tier` (1 to 3) due before page `currentPage`: after
// the chain of that tier, every complete run of five summaries of the tier
// below.
[[nodiscard]] QList<Fold> dueFolds(const QList<PageSummary> &placed, const QList<PageBounds> &pages, int tier,
                                   int currentPage);

// The summaries that stand for the text before `limit`, coarsest first, with
// the page numbers of `pages`. Nothing in them ends after `limit`.
[[nodiscard]] QList<PageSummary> contextSummaries(const QList<PageSummary> &placed,
                                                  const QList<PageBounds> &pages, qint64 limit);

} // namespace textcoverage
