#pragma once

#include "models/pagebounds.h"
#include "readingstyle.h"

#include <QCoroTask>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <cmath>
#include <functional>

// Splits a book's content into pages that fill the page area: for each page
// the longest prefix of the rest whose display form, laid out in the reading
// style at the content width, is no taller than the content height, moved
// back to the end of a word, and further back where a paragraph's first or
// last line would be left alone (see keepLinesTogether). Holds no state.
class PageCalculator
{
public:
    // Told, with the number of pages made so far, each time a calculation
    // is about to give the event loop its turn (after every fifth page).
    using YieldObserver = std::function<void(qsizetype pagesSoFar)>;

    // The pages of `text`, contiguous from 0 to its length, none empty; an
    // empty text has none. Gives the event loop a turn after every fifth page.
    [[nodiscard]] static QCoro::Task<QList<PageBounds>> calculatePages(QString text, QMarginsF padding,
                                                                       ReadingStyle style,
                                                                       QSizeF viewportSize,
                                                                       YieldObserver onYield = {});

    // The same pages by the plain search: every step of it lays out the
    // display form of a prefix of the window. Far slower; the production
    // path is checked against it.
    [[nodiscard]] static QCoro::Task<QList<PageBounds>>
    calculatePagesReference(QString text, QMarginsF padding, ReadingStyle style, QSizeF viewportSize,
                            YieldObserver onYield = {});

    // The length of the first page of `window`: the whole window when it is
    // no longer than the estimate and fits; otherwise the longest fitting
    // prefix found by binary search between 1 and twice the estimate (at
    // least 1, even when nothing fits), moved back to a word's end.
    [[nodiscard]] static qsizetype _findPageBreak(QStringView window, const ReadingStyle &style,
                                                  qsizetype estimate, double maxWidth, double maxHeight);
    // `n` moved back to just after the last space or line feed before it;
    // unchanged when n ≥ the text's length, n ≤ 1, or there is none.
    [[nodiscard]] static qsizetype _backupToWordBoundary(QStringView text, qsizetype n);
    // Height of the display form of `text` laid out at `maxWidth`.
    [[nodiscard]] static double _measureTextHeight(QStringView text, const ReadingStyle &style,
                                                   double maxWidth);

    // The text of one page: from startChar up to, not including, endChar.
    [[nodiscard]] static QString getPageText(QStringView text, const PageBounds &page);
};

// Whether a text of `height` fits in `maxHeight`; a height that is not a
// number does not.
[[nodiscard]] inline bool fitsHeight(double height, double maxHeight)
{
    return !(height > maxHeight || std::isnan(height));
}
