#pragma once

#include "displaytext.h"
#include "pagegeometry.h"
#include "readingstyle.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <memory>
#include <vector>

class ReadingTextLayout;

// Finds page breaks with the same search as PageCalculator::_findPageBreak,
// over the same prefixes, to the same page breaks, without laying out a page
// and a half of text for every step of the search.
//
// In the display form every paragraph starts on a new line and is set on its
// own (see ReadingTextLayout), so the line count of a prefix is the sum of its
// paragraphs' line counts. Each paragraph is laid out once, in stretches only
// as long as the page's questions need, and its line starts are kept; lines
// past the most a page holds are never asked for, since no prefix reaching
// them fits. A prefix that ends inside a paragraph has the paragraph's lines
// up to the line holding the cut, except that the cut word may still fit at
// the end of the line before, and that a cut right at the end of a line's
// text may overflow that line; only when that can change the answer is the
// layout engine asked, about a line or two, and not even then inside the
// first word of the line that no longer fits, where every answer leads to
// the same page break. The first paragraph of a page that continues from the
// previous page is indented in measurement, so its lines differ from the
// paragraph's own: it is laid out as a paragraph of its own, from the page's
// start, and the lines of the whole paragraph are not laid out further.
//
// These rest on how the layout engine sets text (a line starting after a
// space and a letter is set alike whatever precedes it), which the equality
// test of both paths over real books and awkward texts keeps checking.
//
// Pages must be asked for in order, each starting where the previous ended.
class PageBreaker
{
public:
    PageBreaker(QStringView text, const ReadingStyle &style, const PageGeometry &geometry);
    ~PageBreaker();
    PageBreaker(const PageBreaker &) = delete;
    PageBreaker &operator=(const PageBreaker &) = delete;

    // The length of the page that starts at `start`, given its window (the
    // text from `start` over `windowLength`).
    [[nodiscard]] qsizetype pageLength(qsizetype start, qsizetype windowLength);

private:
    // Line starts of a paragraph laid out as display text: the indent, then
    // the source from `base` to `end`. A line start is kept as a source
    // position: the indent takes the four positions before `base`, so the
    // first line starts at base - 4. Lines are laid out a segment at a time.
    struct ParagraphLines
    {
        qsizetype base = 0;
        qsizetype end = 0;
        QList<qsizetype> starts; // final
        bool complete = false;
        qsizetype segmentStart = 0; // where the next segment's text begins
        // The shortest next segment: grows when a segment found no line to
        // carry on from.
        qsizetype fewest = 0;
    };

    // Which lines a piece of a prefix is made of.
    struct Piece
    {
        int paragraph;
        bool tail;
    };

    void beginPage(qsizetype start);
    [[nodiscard]] bool fitsPrefix(qsizetype length);
    [[nodiscard]] bool fits(qsizetype lines) const;
    [[nodiscard]] qsizetype headLines(Piece piece, qsizetype end, qsizetype linesBefore);
    [[nodiscard]] bool cutEndsLineText(Piece piece, int line, qsizetype end);
    [[nodiscard]] bool cutWordLeavesBreak(Piece piece, int line, qsizetype end);
    // Whether a character following on a line makes the line wider than
    // any loss of context at a cut could.
    [[nodiscard]] static bool addsWidth(QChar c);
    // Whether `c` may be narrower or wider when `next` follows it (kerning);
    // asked of the layout engine for a space or line feed, assumed otherwise.
    [[nodiscard]] bool widthDependsOnNext(QChar c, QChar next);
    [[nodiscard]] bool lineMayTakeMore(Piece piece, int line, qsizetype end);
    // Whether the layout engine must allow a line break right before
    // `position`: after a line feed, or after spaces between a word and a
    // word, looking no further back than `lowest`.
    [[nodiscard]] bool breakIsCertainAt(qsizetype position, qsizetype lowest) const;
    // Whether a layout of the text from `position` sets the lines that start
    // there as a layout from further back does: after a line feed, or a
    // space followed by a letter of a script of its own.
    [[nodiscard]] bool startsFreshly(qsizetype position) const;

    // Whether the text has a paragraph of this index, reading the text as
    // far as needed to know.
    [[nodiscard]] bool hasParagraph(int paragraph);
    ParagraphLines &linesOf(Piece piece);
    // Lays out the next segment, far enough for the lines up to the source
    // position `reach` to be final; false when the paragraph is done.
    bool layOutSegment(ParagraphLines &lines, qsizetype reach);
    // Lays out until a line starts after `position`, or none is left.
    void layOutPast(ParagraphLines &lines, qsizetype position);
    void layOutLines(ParagraphLines &lines, qsizetype count);
    // The piece's line count, or most + 1 when it has more lines than that.
    [[nodiscard]] qsizetype pieceLineCount(Piece piece, qsizetype most);
    [[nodiscard]] int lineContaining(Piece piece, qsizetype position);
    [[nodiscard]] qsizetype lineStart(Piece piece, int line);
    [[nodiscard]] qsizetype pieceBase(Piece piece) const;

    QStringView m_text;
    ReadingStyle m_style;
    PageGeometry m_geometry;
    double m_pitch;
    // The paragraphs found so far; the rest of the text is not looked at
    // before a page reaches it.
    DisplayParagraphReader m_reader;
    QList<DisplayParagraph> m_paragraphs;
    std::vector<std::unique_ptr<ParagraphLines>> m_lines;
    qsizetype m_start = 0;
    qsizetype m_windowEnd = 0;
    // The most lines a page holds.
    qsizetype m_capacity = 0;
    // The average length of the lines laid out so far, in characters.
    double m_charsPerLine;
    int m_first = 0; // first paragraph that ends after m_start
    // The first paragraph of the page, when the page begins inside it, and
    // its lines from the page's start.
    int m_tailParagraph = -1;
    ParagraphLines m_tail;
    QHash<char32_t, bool> m_contextSensitive;
};
