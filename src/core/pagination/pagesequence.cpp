#include "pagesequence.h"

#include "linekeeping.h"

#include <algorithm>

PageSequence::PageSequence(QStringView text, QMarginsF padding, const ReadingStyle &style, QSizeF viewport)
    : m_text(text), m_style(style), m_geometry(PageGeometry::of(padding, style, viewport)),
      m_breaker(text, style, m_geometry)
{}

PageBounds PageSequence::next()
{
    const qsizetype windowLength = std::min(m_text.size() - m_start, 2 * m_geometry.estimate);
    // Never below 1, so the sequence always advances: the search gives at
    // least one character even when none fits.
    const qsizetype length = std::max<qsizetype>(1, m_breaker.pageLength(m_start, windowLength));
    const qsizetype end = keepLinesTogether(m_text, m_start, m_start + length, m_style,
                                            m_geometry.contentWidth, m_geometry.contentHeight);
    const PageBounds page{m_start, end};
    m_start = end;
    return page;
}
