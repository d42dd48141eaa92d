#include "bookparserservice.h"

#include "htmlpage.h"
#include "textclasses.h"
#include "util/uuid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Qt::StringLiterals;
using namespace textclasses;

// The rules below are written as small matchers rather than regular
// expressions. Each states the pattern it implements; each pattern is
// anchored or simple enough that its ECMAScript meaning (leftmost match,
// greedy quantifiers with backtracking) reduces to one forward scan, and the
// comments say why. textclasses.h has the character classes.

namespace {

// A plain-text paragraph stays when it is longer than this.
constexpr qsizetype kMinPlainParagraph = 10;
// An HTML paragraph or piece stays when it is longer than this.
constexpr qsizetype kMinHtmlParagraph = 20;
// A div element's text is split into pieces only when longer than this.
constexpr qsizetype kMinDivisionText = 50;
// A first paragraph shorter than this without a period is the title.
constexpr qsizetype kMaxTitleParagraph = 100;

// p and div elements nest, and every nested element adds its whole text
// again, so a page of thousands of unclosed div elements would make a book
// of gigabytes. Each step that reads element texts stops before it has read
// more than this many times the page's whole text; real pages, whose text
// is repeated once per level of div nesting, stay far below it.
constexpr qsizetype kMaxTextCopies = 8;

const QString kUnknownAuthor = u"Unknown Author"_s;

Book makeBook(QString title, QString author, QString content)
{
    return Book{newUuid(), std::move(title), std::move(author), std::move(content), BookSource::file, {}, {}};
}

QString joinParagraphs(const QStringList &paragraphs)
{
    // One paragraph is shared, not copied: a book without line breaks can be
    // one paragraph of many megabytes.
    if (paragraphs.size() == 1)
        return paragraphs.first();
    return paragraphs.join(u"\n\n"_s);
}

// All ones when `condition` holds. Scanning loops gather 16-bit masks, not
// bools, because that is what lets the compiler vectorise them.
constexpr std::uint16_t maskIf(bool condition)
{
    return std::uint16_t(-std::uint16_t(condition));
}

// True when a trimmed line holds a \s character other than a single space
// between two others. Free of branches: it looks at every character of a
// book.
bool hasSpaceToCollapse(const char16_t *chars, qsizetype size)
{
    std::uint16_t found = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        found |= maskIf(char16_t(c - 0x09) <= 0x04) | maskIf(c == 0xA0) | maskIf(c == 0x1680)
                 | maskIf(char16_t(c - 0x2000) <= 0x0A) | maskIf(c == 0x2028) | maskIf(c == 0x2029)
                 | maskIf(c == 0x202F) | maskIf(c == 0x205F) | maskIf(c == 0x3000) | maskIf(c == 0xFEFF);
    }
    for (qsizetype i = 0; i + 1 < size; ++i)
        found |= maskIf(chars[i] == u' ') & maskIf(chars[i + 1] == u' ');
    return found != 0;
}

// One match of "\n\s*\n".
struct Separator
{
    qsizetype begin;
    qsizetype end;
};

// All matches of "\n\s*\n" in `text`, left to right as a split finds them.
// From a line feed, \s* first takes the whole run of \s that follows (a line
// feed is itself \s) and then gives back characters until a line feed comes
// next, so a match runs from the first line feed of a run of \s to the last
// one; the rest of that run holds no line feed, so the next match starts in
// a later run.
std::vector<Separator> blankLineSeparators(QStringView text)
{
    std::vector<Separator> separators;
    qsizetype lineFeed = text.indexOf(u'\n');
    while (lineFeed >= 0) {
        qsizetype lastLineFeed = -1;
        qsizetype end = lineFeed + 1;
        for (; end < text.size() && isPatternSpace(text[end].unicode()); ++end) {
            if (text[end] == u'\n')
                lastLineFeed = end;
        }
        if (lastLineFeed >= 0)
            separators.push_back({lineFeed, lastLineFeed + 1});
        lineFeed = end < text.size() ? text.indexOf(u'\n', end) : -1;
    }
    return separators;
}

// Splits text[begin, end) at the separators that lie inside it, trims each
// piece and adds those longer than kMinHtmlParagraph. The separators are
// matches in the whole of `text`; they are the matches of the range itself
// when the range starts and ends with a character that is not \s, because
// a match never leaves its run of \s.
void addPieces(QStringView text, qsizetype begin, qsizetype end, const std::vector<Separator> &separators,
               QStringList &paragraphs)
{
    auto separator = std::lower_bound(separators.begin(), separators.end(), begin,
                                      [](const Separator &s, qsizetype position) { return s.begin < position; });
    qsizetype pieceBegin = begin;
    auto addPiece = [&](qsizetype pieceEnd) {
        const QStringView piece = trimmed(text.sliced(pieceBegin, pieceEnd - pieceBegin));
        if (piece.size() > kMinHtmlParagraph)
            paragraphs.append(piece.toString());
    };
    for (; separator != separators.end() && separator->end <= end; ++separator) {
        addPiece(separator->begin);
        pieceBegin = separator->end;
    }
    addPiece(end);
}

} // namespace

QCoro::Task<Book> BookParserService::parsePlainText(QString text, QString title) const
{
    const QStringView stripped = _stripBom(text);
    QStringList paragraphs = _parseParagraphsFromText(stripped);
    if (paragraphs.isEmpty())
        paragraphs.append(stripped.toString());

    QString bookTitle;
    if (paragraphs.first().size() < kMaxTitleParagraph && !paragraphs.first().contains(u'.')) {
        bookTitle = _stripBom(paragraphs.first()).toString();
        paragraphs.removeFirst();
    } else {
        bookTitle = _stripBom(title).toString();
    }
    QString author = _findAuthor(stripped);
    co_return makeBook(std::move(bookTitle), std::move(author), joinParagraphs(paragraphs));
}

QCoro::Task<Book> BookParserService::parseHtml(QString html, QString title) const
{
    // One parse serves both the paragraphs and the author: the author meta
    // element is read from the tree before anything is removed from it.
    const HtmlPage page(_stripBom(html));
    QStringList paragraphs = _extractParagraphsFromHtml(page);
    if (paragraphs.isEmpty())
        paragraphs.append(noHtmlTextContent());
    const std::optional<QString> &meta = page.authorMetaContent();
    QString author = _stripBom(meta ? *meta : kUnknownAuthor).toString();
    co_return makeBook(_stripBom(title).toString(), std::move(author), joinParagraphs(paragraphs));
}

const QString &BookParserService::noHtmlTextContent()
{
    static const QString sentence = u"Could not extract text content from this HTML file."_s;
    return sentence;
}

QStringView BookParserService::_stripBom(QStringView s)
{
    if (s.isEmpty())
        return s;
    if (s.startsWith(QChar(0xFEFF)))
        s = s.sliced(1);
    // A UTF-8 byte-order mark read as Latin-1.
    if (s.startsWith(u"\u00EF\u00BB\u00BF"))
        s = s.sliced(3);
    return trimmed(s);
}

QStringList BookParserService::_parseParagraphsFromText(QStringView text)
{
    QStringList paragraphs;
    LineBlock current;
    qsizetype pieceBegin = 0;
    while (true) {
        const qsizetype lineFeed = text.indexOf(u'\n', pieceBegin);
        const qsizetype pieceEnd = lineFeed < 0 ? text.size() : lineFeed;
        // Trimming also takes off the CR of a CRLF line end.
        const QStringView line = trimmed(text.sliced(pieceBegin, pieceEnd - pieceBegin));
        if (!line.isEmpty()) {
            if (_shouldStartNewParagraph(line, current) && !current.lines.isEmpty()) {
                _finalizeParagraph(current, paragraphs);
                current.clear();
            }
            current.append(line);
        } else if (!current.lines.isEmpty()) {
            _finalizeParagraph(current, paragraphs);
            current.clear();
        }
        if (lineFeed < 0)
            break;
        pieceBegin = lineFeed + 1;
    }
    if (!current.lines.isEmpty())
        _finalizeParagraph(current, paragraphs);

    paragraphs.removeIf([](const QString &paragraph) { return paragraph.size() <= kMinPlainParagraph; });
    return paragraphs;
}

bool BookParserService::_shouldStartNewParagraph(QStringView line, const LineBlock &current)
{
    if (current.lines.isEmpty())
        return false;
    if (_isHeader(line))
        return true;
    if (_isListItem(line))
        return true;
    if (_isDialogue(line))
        return true;
    if (_isPoetry(line, current))
        return true;
    return _endsWithSentencePunctuation(current.lines.last()) && _startsWithCapital(line) && line.size() > 20;
}

bool BookParserService::_isHeader(QStringView line)
{
    if (line.size() > 80)
        return false;
    // Counted without branches, so the loops vectorise: this runs on nearly
    // every line of a book.
    qsizetype upper = 0;
    qsizetype lower = 0;
    const char16_t *const chars = line.utf16();
    for (qsizetype i = 0; i < line.size(); ++i) {
        upper += isAsciiUpper(chars[i]);
        lower += isAsciiLower(chars[i]);
    }
    if (lower > 0) {
        std::uint16_t periodSpace = 0;
        for (qsizetype i = 0; i + 1 < line.size(); ++i)
            periodSpace |= maskIf(chars[i] == u'.') & maskIf(chars[i + 1] == u' ');
        if (periodSpace != 0)
            return false;
    }
    const qsizetype letters = upper + lower;
    if (letters == 0)
        return false;
    // A real-number ratio, as written: 7 of 10 is not more than 0.7.
    if (double(upper) / double(letters) > 0.7 && line.size() < 60)
        return true;

    // "^(CHAPTER|PART|BOOK|SECTION)\s+[IVXLCDM\d]+", case-insensitive. The
    // words differ in their first letter, \s+ cannot give back a character
    // the class would take, and "+" needs only the first numeral.
    static constexpr std::array<QStringView, 4> words{u"chapter", u"part", u"book", u"section"};
    for (const QStringView word : words) {
        if (!startsWithFolded(line, word))
            continue;
        const qsizetype numeral = skipPatternSpace(line, word.size());
        if (numeral == word.size() || numeral == line.size())
            return false;
        const char16_t c = foldAscii(line[numeral].unicode());
        return isAsciiDigit(c) || QStringView(u"ivxlcdm").contains(QChar(c));
    }
    return false;
}

bool BookParserService::_isListItem(QStringView line)
{
    // The three patterns share "^\s*". What follows it never begins with \s,
    // so backtracking into the leading spaces cannot help a match.
    const qsizetype start = skipPatternSpace(line, 0);
    const qsizetype size = line.size();
    auto spaceAt = [&](qsizetype i) { return i < size && isPatternSpace(line[i].unicode()); };

    // "[\(\[]?\d+[\.\)\]]\s+": an opening bracket cannot be a digit, and the
    // closing mark cannot be a digit, so every part is taken greedily.
    qsizetype i = start;
    if (i < size && (line[i] == u'(' || line[i] == u'['))
        ++i;
    const qsizetype digits = i;
    while (i < size && isAsciiDigit(line[i].unicode()))
        ++i;
    if (i > digits && i < size && (line[i] == u'.' || line[i] == u')' || line[i] == u']') && spaceAt(i + 1))
        return true;

    if (start >= size)
        return false;
    const char16_t first = line[start].unicode();

    // "[-*•▪▫]\s+"
    if ((first == u'-' || first == u'*' || first == u'\u2022' || first == u'\u25AA' || first == u'\u25AB')
        && spaceAt(start + 1))
        return true;

    // "[a-zA-Z][\.\)]\s+"
    return isAsciiLetter(first) && start + 1 < size && (line[start + 1] == u'.' || line[start + 1] == u')')
           && spaceAt(start + 2);
}

bool BookParserService::_isDialogue(QStringView line)
{
    if (line.isEmpty())
        return false;
    if (line[0] == u'"' || line[0] == u'\'')
        return true;
    const qsizetype size = line.size();

    // "^[A-Z][A-Z\s]{2,30}:". The colon is outside the class, so the
    // repetition must end exactly at the end of the run of class characters:
    // the match needs that run to hold 2 to 30 characters and a colon next.
    if (isAsciiUpper(line[0].unicode())) {
        qsizetype run = 0;
        while (run <= 30 && 1 + run < size
               && (isAsciiUpper(line[1 + run].unicode()) || isPatternSpace(line[1 + run].unicode())))
            ++run;
        if (run >= 2 && run <= 30 && 1 + run < size && line[1 + run] == u':')
            return true;
    }

    // "^[A-Z][a-z]+\s+[a-z]+\s+(said|replied|answered|asked)",
    // case-insensitive, so both letter classes take any ASCII letter. Letters
    // and \s never overlap, so each run is taken whole: a word of two or more
    // letters, spaces, a word, spaces, then one of the verbs as a prefix.
    qsizetype i = 0;
    while (i < size && isAsciiLetter(line[i].unicode()))
        ++i;
    if (i < 2)
        return false;
    qsizetype next = skipPatternSpace(line, i);
    if (next == i)
        return false;
    i = next;
    while (i < size && isAsciiLetter(line[i].unicode()))
        ++i;
    if (i == next)
        return false;
    next = skipPatternSpace(line, i);
    if (next == i)
        return false;
    const QStringView rest = line.sliced(next);
    return startsWithFolded(rest, u"said") || startsWithFolded(rest, u"replied")
           || startsWithFolded(rest, u"answered") || startsWithFolded(rest, u"asked");
}

bool BookParserService::_isPoetry(QStringView line, const LineBlock &lines)
{
    if (lines.lines.size() < 2)
        return false;
    const double average = double(lines.totalLength) / double(lines.lines.size());
    if (average >= 50)
        return false;
    if (line.size() >= 60)
        return false;
    return std::abs(double(line.size()) - average) < 20;
}

bool BookParserService::_endsWithSentencePunctuation(QStringView s)
{
    // "[.!?][\s]*$": the last character before any trailing \s.
    const QStringView text = trimmed(s);
    qsizetype end = text.size();
    while (end > 0 && isPatternSpace(text[end - 1].unicode()))
        --end;
    if (end == 0)
        return false;
    const QChar last = text[end - 1];
    return last == u'.' || last == u'!' || last == u'?';
}

bool BookParserService::_startsWithCapital(QStringView s)
{
    const QStringView text = trimmed(s);
    return !text.isEmpty() && isAsciiUpper(text[0].unicode());
}

void BookParserService::_finalizeParagraph(const LineBlock &lines, QStringList &paragraphs)
{
    // The lines are trimmed and not empty, so joined with spaces they are
    // never empty: a block without lines is the only empty case.
    if (lines.lines.isEmpty())
        return;
    const QStringView first = lines.lines.first();
    if (_isPoetry(first, lines) || _isListItem(first)) {
        QString verse;
        verse.reserve(lines.totalLength + lines.lines.size());
        for (const QStringView line : lines.lines) {
            if (!verse.isEmpty())
                verse += u'\n';
            verse += line;
        }
        paragraphs.append(verse);
        return;
    }
    paragraphs.append(_cleanParagraph(lines));
}

QString BookParserService::_cleanParagraph(const LineBlock &lines)
{
    // The lines joined with " ", every run of \s made one space, the result
    // trimmed: done in one pass without building the joined text. Each line
    // is trimmed, so it begins and ends with a character that is not \s and
    // the space that joins it to the next stays single. Most lines need
    // nothing more and are copied whole.
    QString cleaned(lines.totalLength + lines.lines.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(cleaned.data());
    char16_t *out = begin;
    for (const QStringView line : lines.lines) {
        if (out != begin)
            *out++ = u' ';
        const char16_t *const in = line.utf16();
        const qsizetype size = line.size();
        if (!hasSpaceToCollapse(in, size)) {
            std::copy_n(in, size, out);
            out += size;
            continue;
        }
        // Every character is written, a space in place of any \s, and the
        // output moves on unless it is a space after a space. Masks instead
        // of branches: spaces between words defeat branch prediction.
        bool afterSpace = false;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = in[i];
            const bool space = isPatternSpace(c);
            const char16_t spaceMask = char16_t(-int(space));
            *out = char16_t((c & ~spaceMask) | (u' ' & spaceMask));
            out += 1 - (space & afterSpace);
            afterSpace = space;
        }
    }
    cleaned.truncate(out - begin);
    // The trim set also has U+0085, which \s lacks.
    const QStringView result = trimmed(cleaned);
    return result.size() == cleaned.size() ? cleaned : result.toString();
}

QString BookParserService::_findAuthor(QStringView text)
{
    // "(?:by|By|BY)\s+([A-Z][a-zA-Z\s\.]+)", first match. At a given start
    // the match is fixed: \s+ takes the whole run of spaces (the capital
    // cannot be a space), and the group takes the whole run of its class
    // after the capital, needing at least one. A failed attempt only scans
    // spaces that no later attempt starts in, so the search is linear.
    const qsizetype size = text.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const QChar b = text[i];
        const QChar y = text[i + 1];
        if (!((b == u'b' && y == u'y') || (b == u'B' && (y == u'y' || y == u'Y'))))
            continue;
        const qsizetype capital = skipPatternSpace(text, i + 2);
        if (capital == i + 2 || capital >= size || !isAsciiUpper(text[capital].unicode()))
            continue;
        qsizetype end = capital + 1;
        while (end < size) {
            const char16_t c = text[end].unicode();
            if (!(isAsciiLetter(c) || isPatternSpace(c) || c == u'.'))
                break;
            ++end;
        }
        if (end == capital + 1)
            continue;
        return _stripBom(trimmed(text.sliced(capital, end - capital))).toString();
    }
    return kUnknownAuthor;
}

QStringList BookParserService::_extractParagraphsFromHtml(const HtmlPage &page)
{
    QStringList paragraphs;
    const QStringView text = page.text();
    const qsizetype budget = kMaxTextCopies * text.size();

    qsizetype read = 0;
    for (const HtmlPage::Span span : page.paragraphElements()) {
        const QStringView paragraph = trimmed(page.textOf(span));
        if (paragraph.size() <= kMinHtmlParagraph)
            continue;
        read += paragraph.size();
        if (read > budget)
            break;
        paragraphs.append(paragraph.toString());
    }
    if (!paragraphs.isEmpty())
        return paragraphs;

    // Trimmed element texts start and end with a non-space character, so the
    // blank-line matches of the whole text serve every div element.
    const std::vector<Separator> separators = blankLineSeparators(text);
    read = 0;
    for (const HtmlPage::Span span : page.divisionElements()) {
        const QStringView division = trimmed(page.textOf(span));
        if (division.size() <= kMinDivisionText)
            continue;
        read += division.size();
        if (read > budget)
            break;
        const qsizetype begin = division.data() - text.data();
        addPieces(text, begin, begin + division.size(), separators, paragraphs);
    }
    if (!paragraphs.isEmpty())
        return paragraphs;

    if (const std::optional<HtmlPage::Span> &body = page.body()) {
        // The body's text is split untrimmed, so its matches are its own.
        const QStringView bodyText = page.textOf(*body);
        addPieces(bodyText, 0, bodyText.size(), blankLineSeparators(bodyText), paragraphs);
    }
    return paragraphs;
}
