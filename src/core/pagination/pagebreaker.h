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
// paragraphs' line counts. Each paragraph is laid out once, in segments when
// it is very long, and its line starts are kept. A prefix that ends inside a
// paragraph has the paragraph's lines up to the line holding the cut, except
// that the cut word may still fit at the end of the line before, and that a
// cut right at the end of a line's text may overflow that line; only when
// that can change the answer is the layout engine asked, about a line or
// two, and not even then inside the first word of the line that no longer
// fits, where every answer leads to the same page break. The first paragraph
// of a page that continues from the previous page is indented in
// measurement, so its lines differ from the paragraph's own: it is laid out
// afresh until one of its lines starts where a line of the whole paragraph
// starts, at a place where what precedes cannot matter; from there on the
// two are the same.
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
        qsizetype segmentLength = 0;
    };

    // The first paragraph of a page that begins inside it: its own lines up
    // to the one where it meets a line of the whole paragraph.
    struct Tail
    {
        int paragraph = -1;
        qsizetype base = 0;
        QList<qsizetype> starts;    // the lines known to be final
        bool complete = false;      // laid out to the paragraph's end
        int linesToLayOut = 0;      // how far the next extension reaches
        int joinLine = -1;          // first line taken from the whole paragraph
        int joinParagraphLine = -1; // that line's index in the paragraph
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

    ParagraphLines &paragraphLines(int paragraph);
    // Lays out the next segment; false when the paragraph is done.
    bool layOutSegment(ParagraphLines &lines);
    // Lays out until a line starts after `position`, or none is left.
    void layOutPast(ParagraphLines &lines, qsizetype position);
    void layOutLines(ParagraphLines &lines, qsizetype count);
    [[nodiscard]] qsizetype paragraphLineCount(int paragraph);

    void extendTail();
    [[nodiscard]] qsizetype pieceLineCount(Piece piece);
    [[nodiscard]] int lineContaining(Piece piece, qsizetype position);
    [[nodiscard]] qsizetype lineStart(Piece piece, int line);
    [[nodiscard]] qsizetype pieceBase(Piece piece) const;

    QStringView m_text;
    ReadingStyle m_style;
    PageGeometry m_geometry;
    double m_pitch;
    QList<DisplayParagraph> m_paragraphs;
    std::vector<std::unique_ptr<ParagraphLines>> m_lines;
    qsizetype m_start = 0;
    qsizetype m_windowEnd = 0;
    qsizetype m_segmentLength;
    int m_first = 0; // first paragraph that ends after m_start
    Tail m_tail;
    QHash<char32_t, bool> m_contextSensitive;
};
