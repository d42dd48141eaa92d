/*
 * Places stored summaries on the text by character offsets, so that they outlive any one
 * pagination. Summaries without a range first get one from their page numbers in the given pages.
 * Every later question is then answered in offsets: which chain of summaries covers the text from
 * a point, which parts of finished pages no page summary covers, and which runs of lower-tier
 * summaries can be folded into one of the next tier. Page numbers in the results are worked out
 * again from the current pages.
 */
#include "textcoverage.h"

#include <QHash>

#include <algorithm>

namespace textcoverage {

namespace {

// The summary named by the pages of the current layout: the page holding
// its first character, and for a span the page holding its last. Where the
// pages do not reach, the stored numbers stay.
PageSummary named(PageSummary summary, const QList<PageBounds> &pages)
{
    if (!summary.hasRange())
        return summary;
    const qsizetype first = pageIndexAt(pages, *summary.startChar);
    // endChar is exclusive, so the last character is endChar - 1; a range of [100, 250) looks up
    // 249. The max keeps an empty range on its first page.
    const qsizetype last = pageIndexAt(pages, std::max(*summary.startChar, *summary.endChar - 1));
    // A negative index means the pages do not reach that offset.
    if (first < 0 || last < 0)
        return summary;
    summary.pageNumber = int(first + 1);
    // Tier 0 keeps endPage absent, as PageSummary expects.
    if (summary.tier != 0)
        summary.endPage = int(last + 1);
    return summary;
}

// The range of a summary's pages in `pages`, if they hold them.
std::optional<std::pair<qint64, qint64>> rangeOfPages(const PageSummary &summary,
                                                      const QList<PageBounds> &pages)
{
    // Page numbers are 1-based. A summary of pages 6 to 10 over 10 pages takes pages[5].startChar
    // to pages[9].endChar; over 9 pages it gets no range.
    const qsizetype first = summary.pageNumber;
    const qsizetype last = summary.coverageEnd();
    if (first < 1 || last < first || last > pages.size())
        return std::nullopt;
    return std::pair(pages[first - 1].startChar, pages[last - 1].endChar);
}

} // namespace

QList<PageSummary> withRanges(QList<PageSummary> summaries, const QList<PageBounds> &pages)
{
    for (PageSummary &summary : summaries) {
        // A range already kept is left as it is, since the page numbers may belong to another
        // layout.
        if (summary.hasRange())
            continue;
        if (const auto range = rangeOfPages(summary, pages)) {
            summary.startChar = range->first;
            summary.endChar = range->second;
        }
    }
    return summaries;
}

QList<PageSummary> placedSummaries(const ReadingLog &log, const QList<PageBounds> &pages)
{
    // Ranges are derived from page numbers only when the log holds no total page count. Otherwise
    // only summaries that already carry a range are kept.
    QList<PageSummary> placed =
        log.totalPages() ? log.pageSummaries() : withRanges(log.pageSummaries(), pages);
    // Everything after this works in offsets, so a summary still without a range is dropped.
    placed.removeIf([](const PageSummary &summary) { return !summary.hasRange(); });
    return placed;
}

qint64 textBefore(const QList<PageBounds> &pages, int index)
{
    if (pages.isEmpty() || index < 0)
        return pages.isEmpty() ? 0 : pages.constFirst().startChar;
    // An index at or past the last page gives the end of the text, so limits taken at the page
    // count reach the end.
    return index < pages.size() ? pages[index].startChar : pages.constLast().endChar;
}

QList<PageSummary> chainFrom(const QList<PageSummary> &placed, qint64 from, qint64 limit,
                             std::optional<int> tier)
{
    QList<const PageSummary *> candidates;
    for (const PageSummary &summary : placed) {
        // A summary is kept only if it is not empty, ends inside the limit and ends past `from`.
        // With no tier given, every tier takes part.
        if (summary.hasRange() && (!tier || summary.tier == *tier) && *summary.endChar > *summary.startChar &&
            *summary.endChar <= limit && *summary.endChar > from)
            candidates.append(&summary);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const PageSummary *a, const PageSummary *b) { return *a->startChar < *b->startChar; });

    // The fewest summaries that reach each position, and the last of them.
    // Every summary reaching a position starts before it, so in order of
    // their starts each position is settled before anything leaves it.
    struct Reach
    {
        int steps = 0;
        const PageSummary *last = nullptr;
    };
    QHash<qint64, Reach> reach;
    qint64 furthest = from;
    for (const PageSummary *summary : std::as_const(candidates)) {
        int steps = 1;
        // A summary starting at `from` is a first step. A later one counts only where some chain
        // already ends at its start; otherwise a gap lies before it.
        if (*summary->startChar > from) {
            const auto at = reach.constFind(*summary->startChar);
            if (at == reach.cend())
                continue;
            steps = at->steps + 1;
        } else if (*summary->startChar < from) {
            continue; // begins before the chain does
        }
        const auto there = reach.find(*summary->endChar);
        // On equal steps the coarser tier wins. From 0, [0,100) and [100,200) of tier 0 reach 200
        // in two steps, while [0,200) of tier 1 reaches it in one, so only the tier 1 summary is
        // kept.
        if (there == reach.end() || steps < there->steps ||
            (steps == there->steps && summary->tier > there->last->tier))
            reach.insert(*summary->endChar, Reach{steps, summary});
        furthest = std::max(furthest, *summary->endChar);
    }

    QList<PageSummary> chain;
    // The chain is walked back from the furthest end through each step's summary. Every reached
    // end above `from` has an entry, and every start lies below its end, so the loop comes down to
    // `from`.
    for (qint64 at = furthest; at > from;) {
        const PageSummary *last = reach.value(at).last;
        chain.prepend(*last);
        at = *last->startChar;
    }
    return chain;
}

QList<PagePiece> uncoveredPages(const QList<PageSummary> &placed, const QList<PageBounds> &pages,
                                int currentPage)
{
    const qint64 origin = textBefore(pages, 0);
    // currentPage is the 0-based page being read, so the limit is where the finished pages end.
    const qint64 limit = textBefore(pages, currentPage);
    QList<std::pair<qint64, qint64>> covered;
    for (const PageSummary &summary : placed) {
        if (summary.tier == 0 && summary.hasRange() && *summary.endChar > origin &&
            *summary.startChar < limit)
            covered.append({*summary.startChar, *summary.endChar});
    }
    std::sort(covered.begin(), covered.end());

    // The gaps between the covered stretches, each cut at the page breaks:
    // a summary stored after a failed one still counts, and only the text
    // between is asked for.
    QList<PagePiece> pieces;
    const auto addGap = [&](qint64 start, qint64 end) {
        // A gap is clipped to each page it crosses, stopping at the current page. For the gap
        // [150,420) over pages [0,200), [200,400) and [400,600), with the current page 3, this
        // gives pieces on pages 1, 2 and 3: [150,200), [200,400) and [400,420).
        for (qsizetype index = pageIndexAt(pages, start);
             index >= 0 && index < std::min<qsizetype>(currentPage, pages.size()) &&
             pages[index].startChar < end;
             ++index) {
            const qint64 from = std::max(pages[index].startChar, start);
            const qint64 to = std::min(pages[index].endChar, end);
            if (from < to)
                pieces.append(PagePiece{int(index + 1), from, to});
        }
    };
    qint64 at = origin;
    for (const auto &[start, end] : std::as_const(covered)) {
        if (start > at)
            addGap(at, start);
        // The max keeps overlapping stretches from moving the position back.
        at = std::max(at, end);
    }
    if (at < limit)
        addGap(at, limit);
    return pieces;
}

QList<Fold> dueFolds(const QList<PageSummary> &placed, const QList<PageBounds> &pages, int tier,
                     int currentPage)
{
    QList<Fold> folds;
    if (tier < 1 || tier > PageSummary::highestTier)
        return folds;
    const qint64 origin = textBefore(pages, 0);
    const qint64 limit = textBefore(pages, currentPage);
    // The tier's own summaries already chain from the start of the text, so folding carries on
    // where they end.
    const QList<PageSummary> done = chainFrom(placed, origin, limit, tier);
    const qint64 foldedEnd = done.isEmpty() ? origin : *done.constLast().endChar;
    const QList<PageSummary> below = chainFrom(placed, foldedEnd, limit, tier - 1);
    // This is the number of lower summaries in one fold: for tier 2 it is 25 / 5 = 5.
    const qsizetype run = PageSummary::spanSizes[size_t(tier)] / PageSummary::spanSizes[size_t(tier - 1)];
    // Only whole runs fold. With 12 lower summaries and runs of 5, two folds are made and the last
    // 2 summaries wait.
    for (qsizetype at = 0; at + run <= below.size(); at += run) {
        Fold fold;
        for (qsizetype i = at; i < at + run; ++i)
            fold.inside.append(named(below[i], pages));
        fold.startChar = *below[at].startChar;
        fold.endChar = *below[at + run - 1].endChar;
        fold.span =
            SummarySpan{fold.inside.constFirst().pageNumber, fold.inside.constLast().coverageEnd(), tier};
        folds.append(std::move(fold));
    }
    return folds;
}

QList<PageSummary> contextSummaries(const QList<PageSummary> &placed, const QList<PageBounds> &pages,
                                    qint64 limit)
{
    QList<PageSummary> context;
    // No tier is given, and ties go to coarser summaries, so the context is the chain with the
    // fewest summaries reaching the limit.
    for (const PageSummary &summary : chainFrom(placed, textBefore(pages, 0), limit))
        context.append(named(summary, pages));
    return context;
}

} // namespace textcoverage
