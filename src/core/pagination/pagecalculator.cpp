/*
 * Computes page bounds by two routes that should give the same pages. calculatePages steps a
 * PageSequence, which uses the PageBreaker search and then keepLinesTogether.
 * calculatePagesReference feeds the shared paginate loop with _findPageBreak, whose binary search
 * lays out the display form of a whole prefix at each step, and then applies keepLinesTogether.
 * Both routes report the page count and give the event loop a turn after every fifth page.
 */
#include "pagecalculator.h"

#include "displaytext.h"
#include "linekeeping.h"
#include "pagebreaker.h"
#include "pagegeometry.h"
#include "pagesequence.h"
#include "readingtextlayout.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

using FindBreak = std::function<qsizetype(qsizetype start, qsizetype windowLength)>;

// The page loop both paths share: windows of twice the estimate, one page
// per step, a turn for the event loop after every fifth page.
QCoro::Task<QList<PageBounds>> paginate(qsizetype textLength, qsizetype estimate, FindBreak findBreak,
                                        PageCalculator::YieldObserver onYield)
{
    QList<PageBounds> pages;
    qsizetype start = 0;
    int sinceYield = 0;
    while (start < textLength) {
        // The window is the rest of the text, capped at twice the estimate; with estimate 1000 and
        // 300 characters left, the window is 300.
        const qsizetype windowLength = std::min(textLength - start, 2 * estimate);
        // Never below 1, so the loop always advances: the search gives at
        // least one character even when none fits.
        const qsizetype length = std::max<qsizetype>(1, findBreak(start, windowLength));
        pages.append(PageBounds{start, start + length});
        start += length;
        if (++sinceYield == 5) {
            sinceYield = 0;
            if (onYield)
                onYield(pages.size());
            // A zero-length sleep resumes on a later event-loop turn, so other events run between
            // batches of pages.
            co_await QCoro::sleepFor(0ms);
        }
    }
    co_return pages;
}

} // namespace

QCoro::Task<QList<PageBounds>> PageCalculator::calculatePages(QString text, QMarginsF padding,
                                                              ReadingStyle style, QSizeF viewportSize,
                                                              YieldObserver onYield)
{
    QList<PageBounds> pages;
    PageSequence sequence(text, padding, style, viewportSize);
    int sinceYield = 0;
    // next() is only called while the sequence is not at its end, as PageSequence requires.
    while (!sequence.atEnd()) {
        pages.append(sequence.next());
        if (++sinceYield == 5) {
            sinceYield = 0;
            if (onYield)
                onYield(pages.size());
            co_await QCoro::sleepFor(0ms);
        }
    }
    co_return pages;
}

QCoro::Task<QList<PageBounds>> PageCalculator::calculatePagesReference(QString text, QMarginsF padding,
                                                                       ReadingStyle style,
                                                                       QSizeF viewportSize,
                                                                       YieldObserver onYield)
{
    if (text.isEmpty())
        co_return {};
    // The lambda captures text, style and geometry by reference; awaiting paginate here keeps this
    // frame, and so those objects, alive while it runs.
    const PageGeometry geometry = PageGeometry::of(padding, style, viewportSize);
    co_return co_await paginate(
        text.size(), geometry.estimate,
        [&](qsizetype start, qsizetype windowLength) {
            const qsizetype found = std::max<qsizetype>(
                1, _findPageBreak(QStringView(text).sliced(start, windowLength), style, geometry.estimate,
                                  geometry.contentWidth, geometry.contentHeight));
            // keepLinesTogether gets an end at least one past start and may move it back;
            // subtracting start turns the absolute end into a page length.
            return keepLinesTogether(text, start, start + found, style, geometry.contentWidth,
                                     geometry.contentHeight) -
                   start;
        },
        std::move(onYield));
}

qsizetype PageCalculator::_findPageBreak(QStringView window, const ReadingStyle &style, qsizetype estimate,
                                         double maxWidth, double maxHeight)
{
    if (window.isEmpty())
        return 0;
    // The rest of the book, when it fits, is the last page.
    if (window.size() <= estimate && fitsHeight(_measureTextHeight(window, style, maxWidth), maxHeight))
        return window.size();
    qsizetype low = 1;
    // The search assumes fitting only gets harder as the prefix grows. Because best starts at 1, a
    // page whose first character does not fit still advances by one.
    qsizetype high = std::clamp<qsizetype>(window.size(), 1, 2 * estimate);
    qsizetype best = 1;
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        if (fitsHeight(_measureTextHeight(window.first(middle), style, maxWidth), maxHeight)) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // For example, with window "ab cd" and best 4, the scan back meets the space at index 2 and
    // returns 3.
    return _backupToWordBoundary(window, best);
}

qsizetype PageCalculator::_backupToWordBoundary(QStringView text, qsizetype n)
{
    if (n >= text.size())
        return text.size();
    // A length of 0 or 1 is returned as it is, so the backup never shortens a one-character page
    // to nothing.
    if (n <= 1)
        return n;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (text[i] == u' ' || text[i] == u'\n')
            return i + 1;
    }
    return n;
}

double PageCalculator::_measureTextHeight(QStringView text, const ReadingStyle &style, double maxWidth)
{
    // Heights are measured on the display form, converted as the reader shows it, not on the raw
    // source.
    ReadingTextLayout layout(processTextForDisplay(text), style, maxWidth);
    layout.addAllLines();
    return layout.height();
}

QString PageCalculator::getPageText(QStringView text, const PageBounds &page)
{
    // Clamping keeps the slice inside the text: bounds past the end are cut to the text's length,
    // and an end before the start gives empty text.
    const qsizetype start = std::clamp<qsizetype>(page.startChar, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(page.endChar, start, text.size());
    return text.sliced(start, end - start).toString();
}
