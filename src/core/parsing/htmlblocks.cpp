#include "htmlblocks.h"

namespace htmlblocks {

void BlockBuilder::text(QStringView data, bool pre)
{
    for (const QChar c : data) {
        if (pre) {
            m_buffer += c;
            m_pendingSpace = false;
        } else if (isHtmlSpace(c.unicode())) {
            m_pendingSpace = true;
        } else {
            if (m_pendingSpace && !m_buffer.isEmpty() && !m_buffer.endsWith(u'\n'))
                m_buffer += u' ';
            m_pendingSpace = false;
            m_buffer += c;
        }
    }
}

void BlockBuilder::closeStyle()
{
    if (m_open.empty())
        return;
    const OpenStyle open = m_open.back();
    m_open.pop_back();
    if (m_buffer.size() > open.start)
        m_ranges.append({open.style, open.start, m_buffer.size(), 0});
}

void BlockBuilder::flush(QStringList &into, QList<StyledParagraph> *styled, const BlockContext &context)
{
    // A style open across the block's end goes on in the next block.
    for (OpenStyle &open : m_open) {
        if (m_buffer.size() > open.start)
            m_ranges.append({open.style, open.start, m_buffer.size(), 0});
        open.start = 0;
    }
    // Lines trimmed, blank lines at either end dropped; `moved` maps
    // each position of the buffer to the block's text.
    std::vector<qsizetype> moved(size_t(m_buffer.size()) + 1, 0);
    QString out;
    QList<std::pair<qsizetype, qsizetype>> lines;
    qsizetype lineBegin = 0;
    while (lineBegin <= m_buffer.size()) {
        qsizetype lineEnd = m_buffer.indexOf(u'\n', lineBegin);
        if (lineEnd < 0)
            lineEnd = m_buffer.size();
        lines.append({lineBegin, lineEnd});
        lineBegin = lineEnd + 1;
    }
    auto trimmedOf = [this](std::pair<qsizetype, qsizetype> line) {
        while (line.first < line.second && textclasses::isTrimSpace(m_buffer[line.first].unicode()))
            ++line.first;
        while (line.second > line.first && textclasses::isTrimSpace(m_buffer[line.second - 1].unicode()))
            --line.second;
        return line;
    };
    qsizetype first = 0;
    qsizetype last = lines.size();
    while (first < last && trimmedOf(lines[first]).first == trimmedOf(lines[first]).second)
        ++first;
    while (last > first && trimmedOf(lines[last - 1]).first == trimmedOf(lines[last - 1]).second)
        --last;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const auto [begin, end] = lines[l];
        const auto [textBegin, textEnd] = trimmedOf(lines[l]);
        if (l > first && l < last)
            out += u'\n';
        for (qsizetype i = begin; i < end; ++i) {
            moved[size_t(i)] = out.size();
            if (l >= first && l < last && i >= textBegin && i < textEnd)
                out += m_buffer[i];
        }
        if (end < m_buffer.size())
            moved[size_t(end)] = out.size();
    }
    moved[size_t(m_buffer.size())] = out.size();
    if (!out.isEmpty()) {
        into.append(out);
        if (styled) {
            StyledParagraph paragraph{out};
            for (StyleRange range : std::as_const(m_ranges)) {
                range.start = moved[size_t(range.start)];
                range.end = moved[size_t(range.end)];
                // Spaces at a range's ends are not styled text.
                while (range.start < range.end && out[range.start].isSpace())
                    ++range.start;
                while (range.end > range.start && out[range.end - 1].isSpace())
                    --range.end;
                if (range.end > range.start)
                    paragraph.styles.append(range);
            }
            if (context.headingLevel > 0)
                paragraph.styleWhole(StyleKind::heading, context.headingLevel);
            if (context.quote)
                paragraph.styleWhole(StyleKind::blockQuote);
            // Lines broken on purpose (pre, or line-break elements in a
            // poem) are set as they are.
            if (context.pre || out.contains(u'\n'))
                paragraph.styleWhole(StyleKind::verse);
            sortStyleRanges(paragraph.styles);
            styled->append(std::move(paragraph));
        }
    }
    m_buffer.clear();
    m_ranges.clear();
    m_pendingSpace = false;
}

} // namespace htmlblocks
