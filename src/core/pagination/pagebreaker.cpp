#include "pagebreaker.h"

#include "pagecalculator.h"
#include "parsing/textclasses.h"
#include "readingtextlayout.h"

#include <algorithm>

using textclasses::isTrimSpace;

namespace {

constexpr qsizetype indentLength = displayIndent.size();

// How many of the whole paragraph's lines a tail is first laid out over;
// each further attempt doubles it. Most tails meet the paragraph at their
// second line.
constexpr int firstTailReach = 1;

// A paragraph is laid out in stretches of at least this many characters (and
// of at least twice a window), so that a paragraph as long as a book is
// neither held in one layout nor laid out in one go.
constexpr qsizetype minSegmentLength = 16384;

QString displayPiece(QStringView indent, QStringView source)
{
    QString text;
    text.reserve(indent.size() + source.size());
    text.append(indent);
    text.append(source);
    return text;
}

// Characters around a run of spaces between which the layout engine always
// may break a line: a letter, digit or closing mark before, an ASCII letter
// or digit, or a Latin letter, after. (Line breaking does not allow a break
// after spaces that follow an opening bracket, nor before closing marks,
// so those are left to a real layout.)
bool breaksAfterSpacesFrom(QChar c)
{
    if (c.isLetterOrNumber())
        return true;
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
    case u'"':
    case u')':
    case u']':
    case u'}':
        return true;
    default:
        return false;
    }
}

bool breaksAfterSpacesBefore(QChar c)
{
    const char16_t u = c.unicode();
    if (textclasses::isAsciiLetter(u) || textclasses::isAsciiDigit(u))
        return true;
    return u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7;
}

} // namespace

PageBreaker::PageBreaker(QStringView text, const ReadingStyle &style, const PageGeometry &geometry)
    : m_text(text), m_style(style), m_geometry(geometry), m_pitch(style.linePitch()),
      m_paragraphs(displayParagraphs(text)), m_lines(size_t(m_paragraphs.size())),
      m_segmentLength(std::max<qsizetype>(minSegmentLength, 4 * geometry.estimate))
{}

PageBreaker::~PageBreaker() = default;

qsizetype PageBreaker::pageLength(qsizetype start, qsizetype windowLength)
{
    beginPage(start);
    m_windowEnd = start + windowLength;
    if (windowLength <= 0)
        return 0;
    // The very search of _findPageBreak, step for step, so that the same
    // prefixes are asked about and the answers agree.
    const qsizetype estimate = m_geometry.estimate;
    if (windowLength <= estimate && fitsPrefix(windowLength))
        return windowLength;
    qsizetype low = 1;
    qsizetype high = std::clamp<qsizetype>(windowLength, 1, 2 * estimate);
    qsizetype best = 1;
    while (low <= high) {
        const qsizetype middle = (low + high) / 2;
        if (fitsPrefix(middle)) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return PageCalculator::_backupToWordBoundary(m_text.sliced(start, windowLength), best);
}

void PageBreaker::beginPage(qsizetype start)
{
    m_start = start;
    const int count = int(m_paragraphs.size());
    while (m_first < count && m_paragraphs[m_first].end <= start) {
        m_lines[size_t(m_first)].reset();
        ++m_first;
    }
    m_tail = Tail{};
    if (m_first < count && start > m_paragraphs[m_first].start) {
        // The page begins inside this paragraph: its display form starts
        // with the rest of the paragraph, trimmed and indented.
        qsizetype base = start;
        while (isTrimSpace(m_text[base].unicode()))
            ++base; // stops before the paragraph's end, which is no space
        m_tail.paragraph = m_first;
        m_tail.base = base;
        m_tail.linesToLayOut = firstTailReach;
    }
}

bool PageBreaker::fits(qsizetype lines) const
{
    return fitsHeight(double(lines) * m_pitch, m_geometry.contentHeight);
}

bool PageBreaker::fitsPrefix(qsizetype length)
{
    const qsizetype end = m_start + length;
    qsizetype lines = 0;
    bool anyText = false;
    for (int p = m_first; p < int(m_paragraphs.size()) && m_paragraphs[p].start < end; ++p) {
        const Piece piece{p, p == m_tail.paragraph};
        const qsizetype base = pieceBase(piece);
        if (base >= end)
            break; // only whitespace of the page lies before the end
        anyText = true;
        if (m_paragraphs[p].end <= end) {
            lines += pieceLineCount(piece);
        } else {
            // The prefix ends inside this paragraph; trailing whitespace is
            // trimmed away from its display form.
            qsizetype cut = end;
            while (isTrimSpace(m_text[cut - 1].unicode()))
                --cut;
            lines += headLines(piece, cut, lines);
        }
        if (!fits(lines))
            return false; // lines only add up
    }
    // A display text without any paragraph is empty, and an empty layout
    // still has its one line.
    return fits(anyText ? lines : 1);
}

qsizetype PageBreaker::headLines(Piece piece, qsizetype end, qsizetype linesBefore)
{
    // Cut at `end`, the paragraph keeps every line before the one holding
    // the cut, and its last line is a part of that line, with two
    // exceptions. The cut word may now fit at the end of the line before,
    // saving a line. And a cut right at the end of a line's text loses the
    // kerning with the character that followed, which can make a line that
    // was full overflow by a character, adding one. Only when that can
    // happen and decides the answer is the question put to the layout.
    const int line = lineContaining(piece, end - 1);
    const bool mayOverflow = cutEndsLineText(piece, line, end);
    const qsizetype fewest = line == 0 ? 1 : line;
    const qsizetype most = line + 1 + (mayOverflow ? 1 : 0);
    if (fits(linesBefore + fewest) == fits(linesBefore + most))
        return most;
    if (!mayOverflow && (cutWordLeavesBreak(piece, line, end) || !lineMayTakeMore(piece, line - 1, end)))
        return line + 1;
    // Laid out from the line before, or from further back, where a line
    // starts as it would in the whole text (see startsFreshly).
    const qsizetype base = pieceBase(piece);
    int firstLine = std::max(0, line - 1);
    while (firstLine > 0) {
        const qsizetype start = lineStart(piece, firstLine);
        if (start > base && startsFreshly(start))
            break;
        --firstLine;
    }
    const qsizetype from = lineStart(piece, firstLine);
    const QString text = from < base ? displayPiece(displayIndent.sliced(indentLength - (base - from)),
                                                    m_text.sliced(base, end - base))
                                     : m_text.sliced(from, end - from).toString();
    return firstLine + ReadingTextLayout::countLines(text, m_style, m_geometry.contentWidth);
}

bool PageBreaker::cutEndsLineText(Piece piece, int line, qsizetype end)
{
    if (end >= m_paragraphs[piece.paragraph].end)
        return false; // the whole paragraph ends there too
    const qsizetype lineEnd = lineStart(piece, line + 1);
    for (qsizetype i = end; i < lineEnd; ++i) {
        if (addsWidth(m_text[i]))
            return false; // more text follows on the line, wider than any context
    }
    // Only whitespace (or marks without width) followed the cut on its line:
    // the cut text may be wider without what followed it.
    return end == lineEnd || widthDependsOnNext(m_text[end - 1], m_text[end]);
}

bool PageBreaker::addsWidth(QChar c)
{
    if (isTrimSpace(c.unicode()) || c.isSurrogate())
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
        return false;
    default:
        return true;
    }
}

bool PageBreaker::widthDependsOnNext(QChar c, QChar next)
{
    if (next == u'\n')
        return false; // the text before a line feed is set as if it ended there
    if (next != u' ')
        return true;
    if (!addsWidth(c))
        return true;
    const char32_t key = (char32_t(c.unicode()) << 16) | next.unicode();
    const auto known = m_contextSensitive.constFind(key);
    if (known != m_contextSensitive.cend())
        return *known;
    const auto advance = [this](const QString &text) {
        ReadingTextLayout layout(text, m_style, 1e6);
        layout.addAllLines();
        return layout.advanceTo(0, int(text.size()));
    };
    const QString alone(c);
    const bool sensitive = advance(alone + next) != advance(alone) + advance(QString(next));
    m_contextSensitive.insert(key, sensitive);
    return sensitive;
}

bool PageBreaker::cutWordLeavesBreak(Piece piece, int line, qsizetype end)
{
    // Here the prefixes up to the start of `line` fit and those past its
    // first word do not (the whole word did not fit on the line before, and
    // a break after it keeps any longer text off that line). The search
    // therefore ends somewhere between the two, and every length there moves
    // back to the same word boundary before the line's start, provided there
    // is one in the page and the word ends inside the window. Whether a part
    // of the word fits does not change the page then, so it is taken as not
    // fitting, without a layout.
    const qsizetype lineStart = this->lineStart(piece, line);
    const qsizetype base = pieceBase(piece);
    if (lineStart <= base || lineStart - m_start < 2)
        return false;
    // The line before must end in spaces or a line feed after text whose
    // width does not depend on them, so that every prefix ending there fits.
    qsizetype textEnd = lineStart;
    while (textEnd > base && (m_text[textEnd - 1] == u' ' || m_text[textEnd - 1] == u'\n'))
        --textEnd;
    if (textEnd == lineStart || textEnd <= base || isTrimSpace(m_text[textEnd - 1].unicode()) ||
        widthDependsOnNext(m_text[textEnd - 1], m_text[textEnd]))
        return false;
    // The word, as far as a cut can reach into it before trimming stops it.
    const qsizetype paragraphEnd = m_paragraphs[piece.paragraph].end;
    qsizetype wordEnd = lineStart;
    while (wordEnd < paragraphEnd && !isTrimSpace(m_text[wordEnd].unicode()))
        ++wordEnd;
    if (end > wordEnd || wordEnd >= m_windowEnd)
        return false;
    if (wordEnd < paragraphEnd) {
        if (m_text[wordEnd] == u' ') {
            qsizetype next = wordEnd;
            while (next < paragraphEnd && m_text[next] == u' ')
                ++next;
            if (next == paragraphEnd || !breakIsCertainAt(next, base))
                return false;
        } else if (m_text[wordEnd] != u'\n') {
            return false; // other whitespace may not allow a break
        }
    }
    for (qsizetype i = lineStart - 1; i >= m_start; --i) {
        if (m_text[i] == u' ' || m_text[i] == u'\n')
            return true;
    }
    return false;
}

bool PageBreaker::breakIsCertainAt(qsizetype position, qsizetype lowest) const
{
    if (position <= lowest)
        return false;
    if (m_text[position - 1] == u'\n')
        return true;
    qsizetype spaces = position;
    while (spaces > lowest && m_text[spaces - 1] == u' ')
        --spaces;
    return spaces < position && spaces > lowest && breaksAfterSpacesFrom(m_text[spaces - 1]) &&
           breaksAfterSpacesBefore(m_text[position]);
}

bool PageBreaker::startsFreshly(qsizetype position) const
{
    if (m_text[position - 1] == u'\n')
        return true; // text after a line feed is set on its own
    // After a space, a letter of a script of its own: line breaks after it
    // do not depend on what came before the space, nor does the script, and
    // so the font, of the digits and punctuation that follow it.
    const QChar c = m_text[position];
    if (m_text[position - 1] != u' ' || !c.isLetter())
        return false;
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return false;
    default:
        return true;
    }
}

bool PageBreaker::lineMayTakeMore(Piece piece, int line, qsizetype end)
{
    const qsizetype next = lineStart(piece, line + 1);
    const qsizetype base = pieceBase(piece);
    if (next <= base)
        return true; // the line before is (part of) the indent
    if (m_text[next - 1] == u'\n')
        return false; // the line ends in a forced break
    // A break the engine must allow between `next` and `end` keeps the cut
    // text off this line: it did not fit up to that break before.
    for (qsizetype i = next + 1; i < end; ++i) {
        if (m_text[i - 1] == u' ' && m_text[i] != u' ' && breakIsCertainAt(i, next))
            return false;
    }
    return true;
}

qsizetype PageBreaker::pieceBase(Piece piece) const
{
    return piece.tail ? m_tail.base : m_paragraphs[piece.paragraph].start;
}

PageBreaker::ParagraphLines &PageBreaker::paragraphLines(int paragraph)
{
    std::unique_ptr<ParagraphLines> &lines = m_lines[size_t(paragraph)];
    if (!lines) {
        const DisplayParagraph &range = m_paragraphs[paragraph];
        lines = std::make_unique<ParagraphLines>();
        lines->base = range.start;
        lines->end = range.end;
        lines->segmentStart = range.start - indentLength;
        lines->segmentLength = m_segmentLength;
    }
    return *lines;
}

bool PageBreaker::layOutSegment(ParagraphLines &lines)
{
    if (lines.complete)
        return false;
    const bool first = lines.segmentStart < lines.base; // the indent and the paragraph's start
    const qsizetype from = first ? lines.base : lines.segmentStart;
    const qsizetype to = std::min(lines.end, from + lines.segmentLength);
    const QStringView source = m_text.sliced(from, to - from);
    ReadingTextLayout layout(first ? displayPiece(displayIndent, source) : source.toString(), m_style,
                             m_geometry.contentWidth);
    layout.addAllLines();
    // The segment lays out again the lines from its start on.
    while (!lines.starts.isEmpty() && lines.starts.last() >= lines.segmentStart)
        lines.starts.removeLast();
    lines.complete = to == lines.end;
    // As for a tail cut short, the last lines of a cut segment are not final.
    const int known = lines.complete || breakIsCertainAt(to, from) ? layout.lineCount()
                                                                   : std::max(0, layout.lineCount() - 2);
    for (int i = 0; i < known; ++i)
        lines.starts.append(lines.segmentStart + layout.lineStart(i));
    if (lines.complete)
        return true;
    // The next segment starts at the last final line that starts freshly
    // (see startsFreshly). With none, this stretch is laid out again, longer.
    for (int i = known - 1; i >= 1; --i) {
        const qsizetype start = lines.segmentStart + layout.lineStart(i);
        if (start > lines.base && startsFreshly(start)) {
            lines.segmentStart = start;
            lines.segmentLength = m_segmentLength;
            return true;
        }
    }
    lines.segmentLength *= 2;
    return true;
}

void PageBreaker::layOutPast(ParagraphLines &lines, qsizetype position)
{
    while ((lines.starts.isEmpty() || lines.starts.last() <= position) && layOutSegment(lines)) {
    }
}

void PageBreaker::layOutLines(ParagraphLines &lines, qsizetype count)
{
    while (lines.starts.size() < count && layOutSegment(lines)) {
    }
}

qsizetype PageBreaker::paragraphLineCount(int paragraph)
{
    ParagraphLines &lines = paragraphLines(paragraph);
    layOutPast(lines, lines.end);
    return lines.starts.size();
}

void PageBreaker::extendTail()
{
    Tail &tail = m_tail;
    ParagraphLines &whole = paragraphLines(tail.paragraph);
    // Lay the tail out over a stretch that ends where a line of the whole
    // paragraph starts, some lines after the tail's start.
    layOutPast(whole, tail.base);
    const auto startLine = std::upper_bound(whole.starts.cbegin(), whole.starts.cend(), tail.base) - 1;
    const qsizetype target = (startLine - whole.starts.cbegin()) + tail.linesToLayOut;
    layOutLines(whole, target + 1);
    qsizetype limit = target < whole.starts.size() ? whole.starts[target] : whole.end;
    if (limit <= tail.base)
        limit = whole.end;
    tail.linesToLayOut *= 2;

    ReadingTextLayout layout(displayPiece(displayIndent, m_text.sliced(tail.base, limit - tail.base)),
                             m_style, m_geometry.contentWidth);
    layout.addAllLines();
    tail.complete = limit >= whole.end;
    const bool certainCut = !tail.complete && breakIsCertainAt(limit, tail.base);
    if (certainCut && layout.lineCount() == 1 && *startLine == tail.base &&
        target == startLine - whole.starts.cbegin() + 1 && startsFreshly(tail.base) && startsFreshly(limit)) {
        // The page starts where a line of the whole paragraph starts, and
        // that line's text fits after the indent too. What followed it did
        // not fit on it without the indent, so it does not fit with it
        // either: the tail's second line is the paragraph's next line.
        tail.starts = {tail.base - indentLength};
        tail.joinLine = 1;
        tail.joinParagraphLine = int(target);
        return;
    }
    // A text cut short may lay out its last two lines otherwise than the
    // whole tail would (a cut word can fit where the whole one did not), so
    // only the lines before them are kept. Cut where a break is certain, no
    // word is cut, and only the last line can differ.
    const int known = tail.complete || certainCut ? layout.lineCount() : std::max(0, layout.lineCount() - 2);
    tail.starts.clear();
    for (int i = 0; i < known; ++i) {
        const qsizetype start = tail.base - indentLength + layout.lineStart(i);
        if (i > 0 && start > tail.base && startsFreshly(start)) {
            // A line that starts where a line of the whole paragraph starts
            // is followed by the same lines as that one.
            layOutPast(whole, start);
            const auto match = std::lower_bound(whole.starts.cbegin(), whole.starts.cend(), start);
            if (match != whole.starts.cend() && *match == start) {
                tail.joinLine = i;
                tail.joinParagraphLine = int(match - whole.starts.cbegin());
                return;
            }
        }
        tail.starts.append(start);
    }
}

qsizetype PageBreaker::pieceLineCount(Piece piece)
{
    if (!piece.tail)
        return paragraphLineCount(piece.paragraph);
    while (true) {
        if (m_tail.joinLine >= 0)
            return m_tail.joinLine + paragraphLineCount(m_tail.paragraph) - m_tail.joinParagraphLine;
        if (m_tail.complete)
            return m_tail.starts.size();
        extendTail();
    }
}

int PageBreaker::lineContaining(Piece piece, qsizetype position)
{
    if (!piece.tail) {
        ParagraphLines &lines = paragraphLines(piece.paragraph);
        layOutPast(lines, position);
        return int(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), position) -
                   lines.starts.cbegin()) -
               1;
    }
    while (true) {
        if (m_tail.joinLine >= 0) {
            ParagraphLines &whole = paragraphLines(m_tail.paragraph);
            if (position >= whole.starts[m_tail.joinParagraphLine])
                return m_tail.joinLine + lineContaining({m_tail.paragraph, false}, position) -
                       m_tail.joinParagraphLine;
        }
        if (m_tail.joinLine >= 0 || m_tail.complete ||
            (!m_tail.starts.isEmpty() && m_tail.starts.last() > position))
            return int(std::upper_bound(m_tail.starts.cbegin(), m_tail.starts.cend(), position) -
                       m_tail.starts.cbegin()) -
                   1;
        extendTail();
    }
}

qsizetype PageBreaker::lineStart(Piece piece, int line)
{
    // Past the last line, the paragraph's end.
    if (!piece.tail) {
        ParagraphLines &lines = paragraphLines(piece.paragraph);
        layOutLines(lines, line + 1);
        return line < lines.starts.size() ? lines.starts[line] : lines.end;
    }
    while (true) {
        if (m_tail.joinLine >= 0 && line >= m_tail.joinLine)
            return lineStart({m_tail.paragraph, false}, m_tail.joinParagraphLine + line - m_tail.joinLine);
        if (line < m_tail.starts.size())
            return m_tail.starts[line];
        if (m_tail.joinLine >= 0 || m_tail.complete)
            return m_paragraphs[m_tail.paragraph].end;
        extendTail();
    }
}
