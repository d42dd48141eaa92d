// How the parser finds the paragraphs of a plain text: hard-wrapped prose
// joined into one line a paragraph, verse and a play's speeches kept as
// their lines, headings and scene breaks on their own.

#include "bookparserservice.h"

#include "headingrules.h"
#include "styledparagraph.h"
#include "textclasses.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;
using namespace textclasses;
using headingrules::HeadingKind;

namespace {

// One non-blank line of the source: its trimmed text and how far it was
// indented.
struct SourceLine
{
    QStringView text;
    int indent = 0;
};

// Lines between blank lines.
using Block = QList<SourceLine>;

// The width of a line's leading whitespace: an ideographic space is as wide
// as two letters, a tab as four.
int indentOf(QStringView raw)
{
    int width = 0;
    for (const QChar c : raw) {
        if (c == u'\t')
            width += 4;
        else if (c == u'\u3000')
            width += 2;
        else if (isTrimSpace(c.unicode()) && c != u'\r')
            width += 1;
        else
            break;
    }
    return width;
}

QList<Block> readBlocks(QStringView text)
{
    QList<Block> blocks;
    Block current;
    qsizetype pieceBegin = 0;
    while (pieceBegin <= text.size()) {
        qsizetype lineFeed = text.indexOf(u'\n', pieceBegin);
        if (lineFeed < 0)
            lineFeed = text.size();
        const QStringView raw = text.sliced(pieceBegin, lineFeed - pieceBegin);
        // Trimming also takes off the CR of a CRLF line end.
        const QStringView line = trimmed(raw);
        if (line.isEmpty()) {
            if (!current.isEmpty())
                blocks.append(std::exchange(current, Block{}));
        } else {
            current.append({line, indentOf(raw)});
        }
        pieceBegin = lineFeed + 1;
    }
    if (!current.isEmpty())
        blocks.append(current);
    return blocks;
}

bool isCjkLine(QStringView line)
{
    return !line.isEmpty() && isCjk(line[0].unicode());
}

qsizetype firstWordLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && !isPatternSpace(line[i].unicode()))
        ++i;
    return i;
}

// The width the text was wrapped at: of the lines followed by another in
// their paragraph, all but one in a hundred are at most this long. Taken at
// the 99th percentile so that a few overlong lines (an address, a table)
// do not widen it. A text with few such lines has no percentile to speak of: its
// longest line, and at least as wide as plain-text books are wrapped.
struct WrapWidth
{
    qsizetype latin = 0;
    qsizetype cjk = 0;
};

qsizetype wrapPercentile(std::vector<qsizetype> lengths, qsizetype usualWidth)
{
    constexpr size_t enoughLines = 20;
    if (lengths.empty())
        return usualWidth;
    if (lengths.size() < enoughLines)
        return std::max(*std::max_element(lengths.begin(), lengths.end()), usualWidth);
    const auto at = lengths.begin() + std::ptrdiff_t((lengths.size() - 1) * 99 / 100);
    std::nth_element(lengths.begin(), at, lengths.end());
    return *at;
}

WrapWidth measureWrap(const QList<Block> &blocks)
{
    std::vector<qsizetype> latin;
    std::vector<qsizetype> cjk;
    for (const Block &block : blocks) {
        for (qsizetype i = 0; i + 1 < block.size(); ++i)
            (isCjkLine(block[i].text) ? cjk : latin).push_back(block[i].text.size());
    }
    // Plain-text books wrap at 60 to 80 characters, and Chinese ones at 20
    // to 40.
    return {wrapPercentile(std::move(latin), 60), wrapPercentile(std::move(cjk), 20)};
}

// The indentation most lines have: the flush margin.
int commonIndent(const QList<Block> &blocks)
{
    std::array<qsizetype, 17> counts{};
    for (const Block &block : blocks) {
        for (const SourceLine &line : block)
            ++counts[size_t(std::min(line.indent, 16))];
    }
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Whether the author broke the line there, rather than the wrap: the next
// line's first word would easily have fitted on this one. Chinese and Japanese are
// wrapped at a fixed number of characters, so there a line visibly shorter
// than the others was ended on purpose.
bool deliberateBreak(const SourceLine &line, const SourceLine &next, const WrapWidth &wrap)
{
    if (isCjkLine(line.text))
        return line.text.size() * 5 < wrap.cjk * 4;
    // The width is an estimate from the longest lines, which run a few
    // characters past the width most of the text was wrapped at; only a
    // line that stops well short of it was ended on purpose.
    return (line.text.size() + 1 + firstWordLength(next.text)) * 20 <= wrap.latin * 17;
}

// The first letter after any opening marks is a capital.
bool opensWithCapital(QStringView line)
{
    for (const QChar c : line) {
        if (c.isLetter())
            return c.isUpper();
        if (c.isDigit())
            return false;
    }
    return false;
}

// Verse, or any text set line by line: most of its breaks are deliberate.
// Two lines are too few to tell by their lengths alone: a prose paragraph
// of two lines often wraps early before a long word. They are verse only
// when both open with a capital, as verse lines do.
bool isVerse(const Block &lines, qsizetype from, qsizetype to, const WrapWidth &wrap)
{
    const qsizetype breaks = to - from - 1;
    if (breaks < 1)
        return false;
    if (breaks == 1 && !isCjkLine(lines[from].text) &&
        !(opensWithCapital(lines[from].text) && opensWithCapital(lines[from + 1].text)))
        return false;
    qsizetype deliberate = 0;
    for (qsizetype i = from; i + 1 < to; ++i)
        deliberate += deliberateBreak(lines[i], lines[i + 1], wrap);
    return deliberate * 2 > breaks;
}

// A speaker's name in a play, on a line of its own: "FRIAR LAWRENCE.",
// "CHORUS.". Division headings ("SCENE I.") and numerals are not names.
bool isSpeakerLine(QStringView line)
{
    if (line.size() < 3 || line.size() > 40 || !line.endsWith(u'.'))
        return false;
    int letters = 0;
    for (const QChar c : line.first(line.size() - 1)) {
        if (c.isLetter()) {
            if (!c.isUpper())
                return false;
            ++letters;
        } else if (!(c == u' ' || c == u'\'' || c == u'\u2019' || c == u'-' || c == u'&')) {
            return false;
        }
    }
    return letters >= 2 && headingrules::headingKind(line) == HeadingKind::none;
}

bool isSceneBreak(QStringView paragraph)
{
    qsizetype marks = 0;
    for (const QChar c : paragraph) {
        if (c.isLetterOrNumber())
            return false;
        if (c == u'*' || c == u'\u2022' || c == u'\u00B7' || c == u'-' || c == u'\u2014' || c == u'~' ||
            c == u'#')
            ++marks;
    }
    return marks >= 3;
}

// A line that starts with one of these is, by that alone, no new
// paragraph: a wrapped line often does ("Charles / I. had collected",
// "M. Waldman", "Mr. Collins", "1805. It began").
bool startsWithUnreliableMark(QStringView line)
{
    if (line.isEmpty())
        return false;
    if (line[0].isDigit())
        return true;
    // An initial, or a roman numeral, then a stop: "I.", "M.", "IV.".
    qsizetype roman = 0;
    while (roman < line.size() && QStringView(u"IVXLCDM").contains(line[roman]))
        ++roman;
    if (roman > 0 && roman < line.size() && (line[roman] == u'.' || line[roman] == u','))
        return true;
    if (line.size() >= 2 && line[0].isUpper() && line[1] == u'.')
        return true;
    static constexpr std::array<QStringView, 12> titles{u"Mr.",     u"Mrs.", u"Dr.",   u"St.",
                                                        u"Messrs.", u"Mme.", u"Mlle.", u"Capt.",
                                                        u"Col.",    u"Gen.", u"Rev.",  u"Prof."};
    return std::any_of(titles.begin(), titles.end(), [&](QStringView t) { return line.startsWith(t); });
}

bool startsWithQuotation(QStringView line)
{
    return !line.isEmpty() && QStringView(u"\"'\u201C\u2018\u00AB\u300C\u300E").contains(line[0]);
}

bool endsWithClosingMark(QStringView line)
{
    return !line.isEmpty() &&
           QStringView(u".!?\"'\u201D\u2019\u00BB\u3002\uFF01\uFF1F\u300D\u300F\u2026").contains(line.last());
}

bool startsWithNumberedItem(QStringView line)
{
    qsizetype i = 0;
    if (i < line.size() && (line[i] == u'(' || line[i] == u'['))
        ++i;
    const qsizetype digits = i;
    while (i < line.size() && isAsciiDigit(line[i].unicode()))
        ++i;
    return i > digits && i + 1 < line.size() && QStringView(u".)]").contains(line[i]) &&
           isPatternSpace(line[i + 1].unicode());
}

bool startsWithBullet(QStringView line)
{
    return line.size() >= 2 && QStringView(u"-*\u2022\u25AA\u25AB").contains(line[0]) &&
           isPatternSpace(line[1].unicode());
}

// Builds the paragraph list; knows the wrap width and the flush margin.
class ParagraphBuilder
{
public:
    ParagraphBuilder(const WrapWidth &wrap, int margin) : m_wrap(wrap), m_margin(margin) {}

    QList<StyledParagraph> take() { return std::move(m_paragraphs); }

    // A block between blank lines, in a text whose blank lines mark its
    // paragraphs: one paragraph, unless it opens with a heading, holds a
    // play's speeches, or indents the first line of each paragraph.
    void addBlankLineBlock(const Block &block)
    {
        qsizetype i = 0;
        const qsizetype n = block.size();
        if (n > 1) {
            // A list of headings (a table of contents) stays together.
            const HeadingKind kind = headingrules::headingKind(block[0].text);
            if ((kind == HeadingKind::division || kind == HeadingKind::frontMatter) &&
                headingrules::headingKind(block[1].text) == HeadingKind::none) {
                addLines(block, 0, 1);
                i = 1;
            }
        }
        while (i < n) {
            qsizetype end = i + 1;
            while (end < n && !isSpeakerLine(block[end].text))
                ++end;
            if (isSpeakerLine(block[i].text) && end > i + 1)
                addSpeech(block, i, end);
            else
                addIndentedParagraphs(block, i, end);
            i = end;
        }
    }

    // A text without blank lines between its paragraphs: they are found by
    // the signs a paragraph's start gives. Where the text indents its
    // paragraphs' first lines, that alone; else headings, speakers, list
    // items and quotations, and a sentence ended before the line's end.
    void addUnbrokenBlock(const Block &block, bool indentsMark)
    {
        qsizetype start = 0;
        qsizetype i = 0;
        const qsizetype n = block.size();
        while (i < n) {
            const qsizetype verseEnd = indentsMark ? i : verseRunEnd(block, i);
            if (verseEnd - i >= 3) {
                addProse(block, start, i);
                addVerse(block, i, verseEnd);
                start = i = verseEnd;
                continue;
            }
            if (i > start && startsParagraph(block[i - 1], block[i], indentsMark)) {
                addProse(block, start, i);
                start = i;
            }
            ++i;
        }
        addProse(block, start, n);
    }

private:
    // Lines from `from` to `to`: alone, or as verse or prose.
    void addLines(const Block &lines, qsizetype from, qsizetype to)
    {
        if (to - from == 1) {
            addSingle(lines[from]);
            return;
        }
        if (isVerse(lines, from, to, m_wrap))
            addVerse(lines, from, to);
        else
            addProse(lines, from, to);
    }

    void addSingle(const SourceLine &line)
    {
        StyledParagraph paragraph{line.text.toString()};
        const HeadingKind kind = headingrules::headingKind(line.text);
        if (isSceneBreak(line.text)) {
            paragraph.styleWhole(StyleKind::sceneBreak);
        } else if (kind == HeadingKind::division || kind == HeadingKind::frontMatter) {
            paragraph.styleWhole(StyleKind::heading, headingrules::headingLevel(line.text));
            m_textBegun = true;
        } else if (kind == HeadingKind::capitals && m_textBegun) {
            // Lines in capitals on a title page are parts of the title.
            paragraph.styleWhole(StyleKind::heading, 2);
        } else if (line.indent > m_margin) {
            paragraph.styleWhole(StyleKind::blockQuote);
        }
        m_paragraphs.append(std::move(paragraph));
    }

    void addVerse(const Block &lines, qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        QString text;
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                text += u'\n';
            text += lines[i].text;
        }
        StyledParagraph paragraph{std::move(text)};
        paragraph.styleWhole(StyleKind::verse);
        quoteIfIndented(paragraph, lines, from, to);
        m_paragraphs.append(std::move(paragraph));
    }

    void addProse(const Block &lines, qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        if (to - from == 1) {
            addSingle(lines[from]);
            return;
        }
        BookParserService::LineBlock joined;
        for (qsizetype i = from; i < to; ++i)
            joined.append(lines[i].text);
        StyledParagraph paragraph{BookParserService::_cleanParagraph(joined)};
        quoteIfIndented(paragraph, lines, from, to);
        // Once real prose has come, the title page is over.
        constexpr qsizetype proseLength = 200;
        if (paragraph.text.size() > proseLength)
            m_textBegun = true;
        m_paragraphs.append(std::move(paragraph));
    }

    // Indentation in the source marks a quotation or verse set in.
    void quoteIfIndented(StyledParagraph &paragraph, const Block &lines, qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i < to; ++i) {
            if (lines[i].indent <= m_margin)
                return;
        }
        paragraph.styleWhole(StyleKind::blockQuote);
    }

    // A speaker's name and the speech after it, one paragraph with the
    // name on a line of its own: the lines kept when they are verse, one
    // line when they are prose.
    void addSpeech(const Block &lines, qsizetype from, qsizetype to)
    {
        QString text = lines[from].text.toString();
        text += u'\n';
        if (isVerse(lines, from + 1, to, m_wrap) || to - from == 2) {
            for (qsizetype i = from + 1; i < to; ++i) {
                if (i > from + 1)
                    text += u'\n';
                text += lines[i].text;
            }
        } else {
            BookParserService::LineBlock joined;
            for (qsizetype i = from + 1; i < to; ++i)
                joined.append(lines[i].text);
            text += BookParserService::_cleanParagraph(joined);
        }
        StyledParagraph paragraph{std::move(text)};
        paragraph.styleWhole(StyleKind::verse);
        m_textBegun = true;
        m_paragraphs.append(std::move(paragraph));
    }

    // A block whose first line is set in further than the next one
    // indents each paragraph's first line: every line set in as far starts
    // one. Chinese texts mark paragraphs so, with ideographic spaces.
    void addIndentedParagraphs(const Block &lines, qsizetype from, qsizetype to)
    {
        if (to - from < 2 || lines[from].indent <= lines[from + 1].indent) {
            addLines(lines, from, to);
            return;
        }
        const int flush = lines[from + 1].indent;
        qsizetype start = from;
        for (qsizetype i = from + 1; i < to; ++i) {
            if (lines[i].indent > flush) {
                addLines(lines, start, i);
                start = i;
            }
        }
        addLines(lines, start, to);
    }

    // The end of a run of verse lines starting at `from`: short lines,
    // each ended on purpose, each opening with a capital, of like length.
    qsizetype verseRunEnd(const Block &lines, qsizetype from) const
    {
        BookParserService::LineBlock run;
        qsizetype i = from;
        while (i < lines.size()) {
            const SourceLine &line = lines[i];
            const bool capital = !line.text.isEmpty() && (line.text[0].isUpper() || isCjkLine(line.text));
            const bool shortLine = isCjkLine(line.text) ? line.text.size() * 5 < m_wrap.cjk * 4
                                                        : line.text.size() * 10 < m_wrap.latin * 9;
            if (!capital || !shortLine ||
                (run.lines.size() >= 2 && !BookParserService::_isPoetry(line.text, run)))
                break;
            if (i + 1 < lines.size() && !deliberateBreak(line, lines[i + 1], m_wrap))
                break;
            run.append(line.text);
            ++i;
        }
        return i;
    }

    bool startsParagraph(const SourceLine &previous, const SourceLine &line, bool indentsMark) const
    {
        if (headingrules::headingKind(previous.text) != HeadingKind::none ||
            BookParserService::_isHeader(line.text) || isSpeakerLine(line.text) ||
            isSpeakerLine(previous.text))
            return true;
        if (indentsMark)
            return line.indent > m_margin;
        if (startsWithBullet(line.text))
            return true;
        if (startsWithNumberedItem(line.text))
            return endsWithClosingMark(previous.text) || previous.text.endsWith(u':') ||
                   startsWithNumberedItem(previous.text);
        if (startsWithUnreliableMark(line.text))
            return false;
        if (BookParserService::_isDialogue(line.text) && !startsWithQuotation(line.text))
            return true; // "ROMEO: ...", "Mr Smith said ..."
        if (startsWithQuotation(line.text))
            return endsWithClosingMark(previous.text);
        if (BookParserService::_endsWithSentencePunctuation(previous.text) &&
            !BookParserService::_endsWithTitleAbbreviation(previous.text) &&
            BookParserService::_startsWithCapital(line.text) && line.text.size() > 20)
            return true;
        // A sentence that ends short of the wrap ends its paragraph.
        return deliberateBreak(previous, line, m_wrap) && endsWithClosingMark(previous.text) &&
               (line.text[0].isUpper() || isCjkLine(line.text));
    }

    WrapWidth m_wrap;
    int m_margin = 0;
    bool m_textBegun = false;
    QList<StyledParagraph> m_paragraphs;
};

// Whether a text without blank lines indents its paragraphs' first lines:
// lines set in, each followed by one at the margin, and not all of them.
bool indentsMarkParagraphs(const Block &block, int margin)
{
    qsizetype starts = 0;
    qsizetype indented = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        if (block[i].indent <= margin)
            continue;
        ++indented;
        if (i + 1 < block.size() && block[i + 1].indent <= margin)
            ++starts;
    }
    return starts >= 2 && indented * 10 < block.size() * 9;
}

// Headings in a row, with no text between, are a table of contents or a
// title page, not the divisions of the book: they lose their heading
// style. A table that runs straight into the text ends where its first
// entry comes round again; the headings from there on are real.
void unmarkContentsTables(QList<StyledParagraph> &paragraphs)
{
    constexpr qsizetype contentsRun = 3;
    auto isHeading = [](const StyledParagraph &p) {
        return p.styles.size() == 1 && p.styles.first().style == StyleKind::heading &&
               p.styles.first().end == p.text.size();
    };
    qsizetype i = 0;
    while (i < paragraphs.size()) {
        if (!isHeading(paragraphs[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < paragraphs.size() && isHeading(paragraphs[end]))
            ++end;
        if (end - i >= contentsRun) {
            qsizetype first = i;
            if (paragraphs[first].text.startsWith(u"contents", Qt::CaseInsensitive) && first + 1 < end)
                ++first;
            qsizetype realFrom = end;
            for (qsizetype k = first + 1; k < end; ++k) {
                if (paragraphs[k].text.compare(paragraphs[first].text, Qt::CaseInsensitive) == 0) {
                    realFrom = k;
                    break;
                }
            }
            for (qsizetype k = i; k < realFrom; ++k)
                paragraphs[k].styles.clear();
        }
        i = end;
    }
}

} // namespace

QList<StyledParagraph> BookParserService::_parseParagraphsFromText(QStringView text)
{
    const QList<Block> blocks = readBlocks(text);
    const WrapWidth wrap = measureWrap(blocks);
    const int margin = commonIndent(blocks);
    const bool blankLinesMark = _blankLinesMarkParagraphs(text);
    ParagraphBuilder builder(wrap, margin);
    for (const Block &block : blocks) {
        if (blankLinesMark)
            builder.addBlankLineBlock(block);
        else
            builder.addUnbrokenBlock(block, indentsMarkParagraphs(block, margin));
    }
    QList<StyledParagraph> paragraphs = builder.take();
    paragraphs.removeIf([](const StyledParagraph &paragraph) { return !_isReadingMatter(paragraph.text); });
    unmarkContentsTables(paragraphs);
    for (StyledParagraph &paragraph : paragraphs)
        takeUnderscoreItalics(paragraph);
    return paragraphs;
}
