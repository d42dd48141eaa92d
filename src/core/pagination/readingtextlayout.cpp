/*
 * Sets reading text one line at a time. Each stretch between line feeds gets its own QTextLayout
 * (a block), and a flat list of laid-out lines points back to a block and the line's index in it.
 * Every line is placed at its index times the pitch, so a row follows from the line list alone.
 * Queries that need the whole text (drawing, hit-testing, ranges) first lay out every remaining
 * line. The line-numbered accessors expect that line to be laid out already. Each block's start
 * offset turns block-local positions into display-text positions.
 */
#include "readingtextlayout.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

ReadingTextLayout::ReadingTextLayout(QString displayText, const ReadingStyle &style, qreal width)
    : m_text(std::move(displayText)), m_font(style.font()), m_width(width), m_pitch(style.linePitch()),
      m_justify(style.justify)
{
    // The first addLine expects a current block, so one is opened before any line is asked for.
    openBlock(0);
}

ReadingTextLayout::~ReadingTextLayout()
{
    // A block whose lines were not all laid out is still between beginLayout and endLayout; this
    // closes the pair that openBlock opened.
    if (!m_blocks.empty() && !m_blocks.back().done)
        m_blocks.back().layout->endLayout();
}

void ReadingTextLayout::openBlock(int start)
{
    // The block ends before the next line feed, or at the end of the text; the line feed itself
    // belongs to no block.
    qsizetype end = m_text.indexOf(u'\n', start);
    if (end < 0)
        end = m_text.size();
    auto layout = std::make_unique<QTextLayout>(m_text.sliced(start, end - start), m_font);
    // Justifying spreads the spaces of a laid-out line, after its breaks are
    // found; the last line of each block (a paragraph, or a verse line) stays
    // as it is set.
    QTextOption option(m_justify ? Qt::AlignJustify : Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    m_blocks.push_back(Block{start, std::move(layout), false});
}

bool ReadingTextLayout::addLine()
{
    while (!m_complete) {
        Block &block = m_blocks.back();
        QTextLine line = block.layout->createLine();
        if (line.isValid()) {
            line.setLineWidth(m_width);
            // The pitch is taller than the font; the extra space is shared
            // above and below the glyphs in proportion to ascent and descent.
            const qreal glyphHeight = line.ascent() + line.descent();
            // The baseline sits at the pitch times ascent over glyph height. For pitch 24, ascent
            // 12 and descent 4, the baseline falls 18 into the row. The glyph top is then 6 below
            // the row top and its bottom 2 above the next row.
            const qreal baseline = glyphHeight > 0 ? m_pitch * line.ascent() / glyphHeight : 0;
            line.setPosition(QPointF(0, qreal(m_lines.size()) * m_pitch + baseline - line.ascent()));
            m_lines.push_back(Line{int(m_blocks.size()) - 1, line.lineNumber()});
            return true;
        }
        block.layout->endLayout();
        block.done = true;
        // The block's start plus its length is the position of its line feed. For "ab\ncd", block
        // 0 gives 2, and the next block opens at 3. A text ending in a line feed opens one last,
        // empty block.
        const qsizetype next = block.start + block.layout->text().size();
        if (next >= m_text.size()) {
            m_complete = true;
            return false;
        }
        openBlock(int(next) + 1); // past the line feed
    }
    return false;
}

void ReadingTextLayout::addAllLines()
{
    while (addLine()) {
    }
}

QTextLine ReadingTextLayout::textLine(int line) const
{
    const Line &at = m_lines[size_t(line)];
    return m_blocks[size_t(at.block)].layout->lineAt(at.index);
}

int ReadingTextLayout::lineStart(int line) const
{
    return m_blocks[size_t(m_lines[size_t(line)].block)].start + textLine(line).textStart();
}

qreal ReadingTextLayout::advanceTo(int line, int position) const
{
    return textLine(line).cursorToX(position - m_blocks[size_t(m_lines[size_t(line)].block)].start);
}

int ReadingTextLayout::countLines(const QString &displayText, const ReadingStyle &style, qreal width)
{
    ReadingTextLayout layout(displayText, style, width);
    layout.addAllLines();
    return layout.lineCount();
}

void ReadingTextLayout::draw(QPainter *painter, QPointF topLeft)
{
    addAllLines();
    for (const Block &block : m_blocks)
        block.layout->draw(painter, topLeft);
}

int ReadingTextLayout::positionAt(QPointF point)
{
    addAllLines();
    const double row = std::floor(point.y() / m_pitch);
    // A NaN y picks the first line; other rows are held to the laid-out lines.
    const int line = std::isnan(row) ? 0 : int(std::clamp(row, 0.0, double(lineCount() - 1)));
    return m_blocks[size_t(m_lines[size_t(line)].block)].start + textLine(line).xToCursor(point.x());
}

std::pair<int, int> ReadingTextLayout::lineRangeAt(int position)
{
    addAllLines();
    position = std::clamp(position, 0, int(m_text.size()));
    // Searching from the last line picks the latest line starting at or before the position. A
    // position equal to one line's end and the next one's start therefore falls on the later line.
    for (int line = lineCount() - 1; line >= 0; --line) {
        const int start = lineStart(line);
        if (start <= position) {
            const QTextLine text = textLine(line);
            return {start, start + text.textLength()};
        }
    }
    return {0, 0};
}

int ReadingTextLayout::lineAt(qreal y)
{
    addAllLines();
    if (lineCount() == 0)
        return -1;
    const double row = std::floor(y / m_pitch);
    return std::isnan(row) ? 0 : int(std::clamp(row, 0.0, double(lineCount() - 1)));
}

std::pair<int, int> ReadingTextLayout::lineRange(int line) const
{
    const int start = lineStart(line);
    return {start, start + textLine(line).textLength()};
}

QList<QRectF> ReadingTextLayout::rangeRects(int start, int end)
{
    addAllLines();
    QList<QRectF> rects;
    for (int line = 0; line < lineCount(); ++line) {
        const auto [lineFirst, lineEnd] = lineRange(line);
        const int from = std::max(start, lineFirst);
        const int to = std::min(end, lineEnd);
        // Lines the range does not reach, and any empty range, give no rectangle.
        if (from >= to)
            continue;
        const qreal left = advanceTo(line, from);
        const qreal right = advanceTo(line, to);
        rects.append(QRectF(left, line * m_pitch, right - left, m_pitch));
    }
    return rects;
}
