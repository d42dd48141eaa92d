#pragma once

#include "models/pagebounds.h"
#include "pagebreaker.h"
#include "pagegeometry.h"
#include "readingstyle.h"

#include <QMarginsF>
#include <QSizeF>
#include <QStringView>

// The pages of a text one at a time, in order, by the production search:
// windows of twice the estimate, each page as long as PageBreaker finds,
// then ended where its lines keep together (see keepLinesTogether).
// The text must outlive the sequence. Usable on any thread.
class PageSequence
{
public:
    PageSequence(QStringView text, QMarginsF padding, const ReadingStyle &style, QSizeF viewport);

    [[nodiscard]] bool atEnd() const { return m_start >= m_text.size(); }
    // The next page; only while not at the end.
    [[nodiscard]] PageBounds next();

private:
    QStringView m_text;
    ReadingStyle m_style;
    PageGeometry m_geometry;
    PageBreaker m_breaker;
    qsizetype m_start = 0;
};
