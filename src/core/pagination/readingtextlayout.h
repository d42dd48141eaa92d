#pragma once

#include "readingstyle.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

// Reading text set line by line: the one place that decides how a page's
// display text is laid out, so the page calculator measures exactly what the
// page painter draws. Left to right, aligned left or justified (which moves
// no break), wrapped at the width
// (inside a word only when a word is wider than a line), as many lines as
// the text needs. Every line is `style.linePitch()` tall, so the height is
// the line count times the pitch.
//
// A line feed is a forced break, and the text between two line feeds is set
// on its own: nothing before a line feed (such as the script that digits
// and punctuation take from the words around them, which decides their
// font) changes how the text after it is set.
//
// Lines are laid out on demand: addLine() lays out one more, so a long text
// can be measured only as far as a question needs.
class ReadingTextLayout
{
public:
    ReadingTextLayout(QString displayText, const ReadingStyle &style, qreal width);
    ~ReadingTextLayout();
    ReadingTextLayout(const ReadingTextLayout &) = delete;
    ReadingTextLayout &operator=(const ReadingTextLayout &) = delete;

    // Lays out the next line; false when every line already is.
    bool addLine();
    void addAllLines();
    [[nodiscard]] bool isComplete() const { return m_complete; }

    // Lines laid out so far.
    [[nodiscard]] int lineCount() const { return int(m_lines.size()); }
    // Position of the line's first character in the display text.
    [[nodiscard]] int lineStart(int line) const;
    // The x position of a text position on a laid-out line.
    [[nodiscard]] qreal advanceTo(int line, int position) const;
    // Height of the lines laid out so far.
    [[nodiscard]] qreal height() const { return lineCount() * m_pitch; }

    // The line count of the whole text.
    [[nodiscard]] static int countLines(const QString &displayText, const ReadingStyle &style, qreal width);

    // Drawing and hit-testing see the whole text; they lay out what is left.
    // draw puts the top-left corner of the first line at `topLeft`, in the
    // painter's pen.
    void draw(QPainter *painter, QPointF topLeft);
    // The text position nearest to a point relative to the top-left corner.
    [[nodiscard]] int positionAt(QPointF point);
    // The range [first, second) of the line holding `position`.
    [[nodiscard]] std::pair<int, int> lineRangeAt(int position);
    // The line whose row holds the height `y` below the top: the first line
    // for a point above the text, the last for one below it; -1 for a text
    // without lines. Pointing picks a line by its row alone, whatever the x.
    [[nodiscard]] int lineAt(qreal y);
    // The range [first, second) of a laid-out line, its trailing spaces
    // included, its line feed not.
    [[nodiscard]] std::pair<int, int> lineRange(int line) const;
    // Rectangles covering the positions [start, end), relative to the
    // top-left corner: one for each line the range has characters on, the
    // full line pitch tall, from the x of the range's first position on that
    // line to the x of its end there.
    [[nodiscard]] QList<QRectF> rangeRects(int start, int end);

private:
    // The text between two line feeds, in its own layout.
    struct Block
    {
        int start = 0;
        std::unique_ptr<QTextLayout> layout;
        bool done = false;
    };
    // A laid-out line: its block and its index there.
    struct Line
    {
        int block;
        int index;
    };

    void openBlock(int start);
    [[nodiscard]] QTextLine textLine(int line) const;

    QString m_text;
    QFont m_font;
    qreal m_width;
    qreal m_pitch;
    bool m_justify;
    std::vector<Block> m_blocks;
    std::vector<Line> m_lines;
    bool m_complete = false;
};
