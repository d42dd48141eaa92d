#pragma once

#include "models/pagebounds.h"
#include "readingstyle.h"

#include <QList>
#include <QStringView>

// Lines a finished pagination leaves alone: pages that end with the first
// line of a paragraph that goes on over the page, and pages that start with
// the last line of one that began before. Judged on the pages as they are
// set: each page's text in display form at `width`.
struct StrandedLines
{
    QList<qsizetype> firstLineAtFoot; // indexes of pages ending so
    QList<qsizetype> lastLineAtHead;  // indexes of pages starting so
};

[[nodiscard]] StrandedLines findStrandedLines(QStringView text, const QList<PageBounds> &pages,
                                              const ReadingStyle &style, double width);
