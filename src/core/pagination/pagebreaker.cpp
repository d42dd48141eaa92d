#include "pagebreaker.h"

#include "pagecalculator.h"
#include "parsing/textclasses.h"
#include "readingtextlayout.h"

#include <algorithm>
#include <cmath>

using textclasses::isTrimSpace;

namespace {

constexpr qsizetype indentLength = displayIndent.size();

// A stretch of a paragraph reaches this many lines (at the average line
// length seen so far) past the last line a question needs, so that the
// lines it needs are final and most pages take one stretch.
constexpr double reachMargin = 0.25;
// Nor is a stretch shorter than this many lines: each layout has a cost of
// its own.
constexpr double fewestStretchLines = 2;
// How far back from a stretch's planned end a cut where a line break is
// certain is looked for, in lines; cut there, every line of the stretch is
// final.
constexpr double certainCutSearch = 0.25;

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
    : m_text(text), m_style(style), m_geometry(geometry), m_pitch(style.linePitch()), m_reader(text),
      m_charsPerLine(double(geometry.charsPerLine))
{
    // The most lines a page holds: fits() is true up to it and false past it.
    m_capacity = geometry.linesPerPage;
    while (fits(m_capacity + 1))
        ++m_capacity;
    while (m_capacity > 0 && !fits(m_capacity))
        --m_capacity;
}

PageBreaker::~PageBreaker() = default;

bool PageBreaker::hasParagraph(int paragraph)
{
    while (paragraph >= m_paragraphs.size()) {
        const std::optional<DisplayParagraph> next = m_reader.next();
        if (!next)
            return false;
        m_paragraphs.append(*next);
        m_lines.emplace_back();
    }
    return true;
}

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
    while (hasParagraph(m_first) && m_paragraphs[m_first].end <= start) {
        m_lines[size_t(m_first)].reset();
        ++m_first;
    }
    m_tailParagraph = -1;
    if (hasParagraph(m_first) && start > m_paragraphs[m_first].start) {
        // The page begins inside this paragraph: its display form starts
        // with the rest of the paragraph, trimmed and indented, which is
        // laid out on its own. The lines of the whole paragraph are no use
        // here (the indent moves every break until the two happen to meet),
        // so they are dropped rather than laid out further.
        qsizetype base = start;
        while (isTrimSpace(m_text[base].unicode()))
            ++base; // stops before the paragraph's end, which is no space
        m_lines[size_t(m_first)].reset();
        m_tailParagraph = m_first;
        m_tail = ParagraphLines{};
        m_tail.base = base;
        m_tail.end = m_paragraphs[m_first].end;
        m_tail.segmentStart = base - indentLength;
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
    for (int p = m_first; hasParagraph(p) && m_paragraphs[p].start < end; ++p) {
        const Piece piece{p, p == m_tailParagraph};
        const qsizetype base = pieceBase(piece);
        if (base >= end)
            break; // only whitespace of the page lies before the end
        anyText = true;
        if (m_paragraphs[p].end <= end) {
            lines += pieceLineCount(piece, m_capacity - lines);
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
    // A cut on a line past the page's last is too long whatever happens
    // at the cut: even with the cut word moved up, the lines before it
    // overflow. Only the lines the page can hold (and one more) are needed
    // to know that.
    const qsizetype room = m_capacity - linesBefore;
    ParagraphLines &lines = linesOf(piece);
    layOutLines(lines, room + 2);
    if (lines.starts.size() > room + 1 && lines.starts[room + 1] <= end - 1)
        return room + 2;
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

PageBreaker::ParagraphLines &PageBreaker::linesOf(Piece piece)
{
    if (piece.tail)
        return m_tail;
    std::unique_ptr<ParagraphLines> &lines = m_lines[size_t(piece.paragraph)];
    if (!lines) {
        const DisplayParagraph &range = m_paragraphs[piece.paragraph];
        lines = std::make_unique<ParagraphLines>();
        lines->base = range.start;
        lines->end = range.end;
        lines->segmentStart = range.start - indentLength;
    }
    return *lines;
}

bool PageBreaker::layOutSegment(ParagraphLines &lines, qsizetype reach)
{
    if (lines.complete)
        return false;
    const bool first = lines.segmentStart < lines.base; // the indent and the paragraph's start
    const qsizetype from = first ? lines.base : lines.segmentStart;
    // Only as far as asked, and a little further: text laid out past what
    // a page asks about is laid out again, indented, by the next page.
    const qsizetype margin = qsizetype(std::ceil(reachMargin * m_charsPerLine));
    const qsizetype fewest =
        std::max<qsizetype>(qsizetype(std::ceil(fewestStretchLines * m_charsPerLine)), lines.fewest);
    qsizetype to = std::min(lines.end, std::max(reach + margin, lines.segmentStart + fewest));
    if (to < lines.end) {
        // Cut where a break is certain, so that no word is cut and every line
        // start of the stretch is one of the whole paragraph.
        const qsizetype lowest =
            std::max(from + 1, to - qsizetype(std::ceil(certainCutSearch * m_charsPerLine)));
        for (qsizetype at = to; at >= lowest; --at) {
            if (breakIsCertainAt(at, from)) {
                to = at;
                break;
            }
        }
    }
    const QStringView source = m_text.sliced(from, to - from);
    ReadingTextLayout layout(first ? displayPiece(displayIndent, source) : source.toString(), m_style,
                             m_geometry.contentWidth);
    layout.addAllLines();
    // The segment lays out again the lines from its start on.
    while (!lines.starts.isEmpty() && lines.starts.last() >= lines.segmentStart)
        lines.starts.removeLast();
    lines.complete = to == lines.end;
    // The last lines of a text cut short are not final: a cut word can fit
    // where the whole one did not. Cut where a break is certain, no word is
    // cut, and only the last line's end can differ, not its start.
    const int known = lines.complete || breakIsCertainAt(to, from) ? layout.lineCount()
                                                                   : std::max(0, layout.lineCount() - 2);
    for (int i = 0; i < known; ++i)
        lines.starts.append(lines.segmentStart + layout.lineStart(i));
    if (known >= 3) {
        // The average line so far decides how much text the next stretch
        // needs for the lines it is asked for.
        const double measured = double(layout.lineStart(known - 1) - layout.lineStart(0)) / double(known - 1);
        m_charsPerLine = std::max(1.0, measured);
    }
    if (lines.complete)
        return true;
    // The next segment starts at the last final line that starts freshly
    // (see startsFreshly). With none, this stretch is laid out again, longer.
    for (int i = known - 1; i >= 1; --i) {
        const qsizetype start = lines.segmentStart + layout.lineStart(i);
        if (start > lines.base && startsFreshly(start)) {
            lines.segmentStart = start;
            lines.fewest = 0;
            return true;
        }
    }
    lines.fewest = 2 * (to - lines.segmentStart);
    return true;
}

void PageBreaker::layOutPast(ParagraphLines &lines, qsizetype position)
{
    while ((lines.starts.isEmpty() || lines.starts.last() <= position) && layOutSegment(lines, position)) {
    }
}

void PageBreaker::layOutLines(ParagraphLines &lines, qsizetype count)
{
    while (lines.starts.size() < count) {
        const qsizetype last = lines.starts.isEmpty() ? lines.segmentStart : lines.starts.last();
        const qsizetype missing = count - lines.starts.size();
        if (!layOutSegment(lines, last + qsizetype(std::ceil(double(missing) * m_charsPerLine))))
            return;
    }
}

qsizetype PageBreaker::pieceLineCount(Piece piece, qsizetype most)
{
    // Past `most`, more lines do not change the answer: the page is full.
    ParagraphLines &lines = linesOf(piece);
    layOutLines(lines, most + 1);
    return std::min<qsizetype>(lines.starts.size(), most + 1);
}

int PageBreaker::lineContaining(Piece piece, qsizetype position)
{
    ParagraphLines &lines = linesOf(piece);
    layOutPast(lines, position);
    return int(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), position) -
               lines.starts.cbegin()) -
           1;
}

qsizetype PageBreaker::lineStart(Piece piece, int line)
{
    // Past the last line, the paragraph's end.
    ParagraphLines &lines = linesOf(piece);
    layOutLines(lines, line + 1);
    return line < lines.starts.size() ? lines.starts[line] : lines.end;
}
