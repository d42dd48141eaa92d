#include "bookparserservice.h"

#include "booklimits.h"
#include "htmlpage.h"
#include "htmlshape.h"
#include "offthread.h"
#include "textclasses.h"
#include "util/uuid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace textclasses;

// The rules below are written as small matchers rather than regular
// expressions. Each states the pattern it implements; each pattern is
// anchored or simple enough that its ECMAScript meaning (leftmost match,
// greedy quantifiers with backtracking) reduces to one forward scan, and the
// comments say why. textclasses.h has the character classes.

namespace {

// A first paragraph shorter than this without a period is the title.
constexpr qsizetype kMaxTitleParagraph = 100;

const QString kUnknownAuthor = u"Unknown Author"_s;

Book makeBook(QString title, QString author, JoinedParagraphs paragraphs)
{
    return Book{newUuid(),
                std::move(title),
                std::move(author),
                std::move(paragraphs.content),
                BookSource::file,
                {},
                {},
                std::move(paragraphs.styles)};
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
        found |= maskIf(char16_t(c - 0x09) <= 0x04) | maskIf(c == 0xA0) | maskIf(c == 0x1680) |
                 maskIf(char16_t(c - 0x2000) <= 0x0A) | maskIf(c == 0x2028) | maskIf(c == 0x2029) |
                 maskIf(c == 0x202F) | maskIf(c == 0x205F) | maskIf(c == 0x3000) | maskIf(c == 0xFEFF);
    }
    for (qsizetype i = 0; i + 1 < size; ++i)
        found |= maskIf(chars[i] == u' ') & maskIf(chars[i + 1] == u' ');
    return found != 0;
}

// ---- Gutenberg frame, metadata and reading matter ----

// `text` with ASCII letters upper-cased, for marker tests that ignore case.
QString upperAscii(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (isAsciiLower(c.unicode()))
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    }
    return out;
}

// "*** START OF THE PROJECT GUTENBERG EBOOK X ***", "***START OF THIS ...",
// and the oldest files' "*END*THE SMALL PRINT! ... *END*" all open the book.
bool isStartMarker(QStringView line)
{
    if (!line.startsWith(u'*'))
        return false;
    const QString upper = upperAscii(line);
    if (upper.contains(u"*END*") && upper.contains(u"SMALL PRINT"))
        return true;
    qsizetype i = 0;
    while (i < upper.size() && upper[i] == u'*')
        ++i;
    const QStringView rest = trimmed(QStringView(upper).sliced(i));
    return rest.startsWith(u"START OF") && rest.contains(u"PROJECT GUTENBERG");
}

bool isEndMarker(QStringView line)
{
    if (!line.startsWith(u'*'))
        return false;
    const QString upper = upperAscii(line);
    qsizetype i = 0;
    while (i < upper.size() && upper[i] == u'*')
        ++i;
    const QStringView rest = trimmed(QStringView(upper).sliced(i));
    return rest.startsWith(u"END OF") && rest.contains(u"PROJECT GUTENBERG");
}

// The closing line older files put just above the end marker.
bool isClosingLine(QStringView line)
{
    const QString upper = upperAscii(line);
    return upper.startsWith(u"END OF THE PROJECT GUTENBERG") || upper.startsWith(u"END OF PROJECT GUTENBERG");
}

struct Frame
{
    bool found = false;
    QStringView header;
    QStringView body;
};

// Splits a Gutenberg file at its start and end markers. Without a start
// marker nothing is framed: the whole text is the book.
Frame findFrame(QStringView text)
{
    Frame frame;
    qsizetype bodyBegin = -1;
    qsizetype bodyEnd = text.size();
    qsizetype lastTextLineBegin = -1;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype lineFeed = text.indexOf(u'\n', pos);
        const qsizetype end = lineFeed < 0 ? text.size() : lineFeed;
        const QStringView line = trimmed(text.sliced(pos, end - pos));
        if (bodyBegin < 0) {
            if (isStartMarker(line)) {
                frame.header = text.first(pos);
                bodyBegin = lineFeed < 0 ? text.size() : lineFeed + 1;
            }
        } else if (isEndMarker(line)) {
            bodyEnd = pos;
            if (lastTextLineBegin >= 0) {
                const qsizetype lf = text.indexOf(u'\n', lastTextLineBegin);
                const QStringView last =
                    trimmed(text.sliced(lastTextLineBegin, (lf < 0 ? text.size() : lf) - lastTextLineBegin));
                if (isClosingLine(last))
                    bodyEnd = lastTextLineBegin;
            }
            break;
        } else if (!line.isEmpty()) {
            lastTextLineBegin = pos;
        }
        if (lineFeed < 0)
            break;
        pos = lineFeed + 1;
    }
    if (bodyBegin < 0) {
        frame.body = text;
        return frame;
    }
    frame.found = true;
    frame.body = text.sliced(bodyBegin, std::max(bodyEnd, bodyBegin) - bodyBegin);
    return frame;
}

// `part` of `whole` from the start of its first line: trimming took off
// the first line's indentation, which tells whether it starts a paragraph.
QStringView withFirstIndent(QStringView whole, QStringView part)
{
    if (part.isEmpty())
        return part;
    qsizetype begin = part.data() - whole.data();
    const qsizetype end = begin + part.size();
    while (begin > 0 &&
           (whole[begin - 1] == u' ' || whole[begin - 1] == u'\t' || whole[begin - 1] == u'\u3000'))
        --begin;
    return whole.sliced(begin, end - begin);
}

// A noble particle or title written in lower case before the name
// ("graf Leo Tolstoy") is not how a reader names the author.
QString readerName(QString name)
{
    name = name.simplified();
    while (!name.isEmpty() && name[0].isLower()) {
        const qsizetype space = name.indexOf(u' ');
        if (space < 0)
            break;
        name = name.sliced(space + 1);
    }
    return name;
}

struct Metadata
{
    QString title;
    QString author;
};

// "Frankenstein;" on a title page, where the subtitle follows on the next
// line, or "Title: A Tale." in a header: the mark belongs to the sentence the
// title stood in, not to the title. A question or exclamation mark is part
// of the title, as are closing brackets and quotation marks.
QString titleWithoutTrailingPunctuation(QStringView title)
{
    static constexpr QStringView marks = u".,;:\u2014\u2013-\u2026";
    qsizetype end = title.size();
    while (end > 0 && (marks.contains(title[end - 1]) || isTrimSpace(title[end - 1].unicode())))
        --end;
    return title.first(end).toString();
}

// Reads "Title:" and "Author:" fields of a Gutenberg header; a field runs on
// over the indented lines below it. Translators, editors and illustrators
// are credits, not the author.
Metadata readHeaderFields(QStringView header)
{
    Metadata meta;
    QString *field = nullptr;
    qsizetype pos = 0;
    while (pos < header.size()) {
        qsizetype lineFeed = header.indexOf(u'\n', pos);
        const qsizetype end = lineFeed < 0 ? header.size() : lineFeed;
        const QStringView raw = header.sliced(pos, end - pos);
        const QStringView line = trimmed(raw);
        pos = lineFeed < 0 ? header.size() : lineFeed + 1;
        if (line.isEmpty()) {
            field = nullptr;
            continue;
        }
        if (field && !raw.isEmpty() && isTrimSpace(raw[0].unicode())) {
            *field += u' ' + line.toString();
            continue;
        }
        field = nullptr;
        if (line.startsWith(u"Title:") && meta.title.isEmpty()) {
            meta.title = trimmed(line.sliced(6)).toString();
            field = &meta.title;
        } else if ((line.startsWith(u"Author:") || line.startsWith(u"Authors:")) && meta.author.isEmpty()) {
            meta.author = trimmed(line.sliced(line.indexOf(u':') + 1)).toString();
            field = &meta.author;
        }
    }
    meta.title = meta.title.simplified();
    meta.author = readerName(meta.author);
    return meta;
}

bool isCreditLine(const QString &paragraph)
{
    return paragraph.startsWith(u"Produced by", Qt::CaseInsensitive) ||
           paragraph.startsWith(u"E-text prepared by", Qt::CaseInsensitive) ||
           paragraph.startsWith(u"Transcribed by", Qt::CaseInsensitive) ||
           (paragraph.size() < 200 && (paragraph.contains(u"Volunteer") || paragraph.contains(u"Proofread")));
}

// A line of Chinese or Japanese prose: CJK from its first character and too
// long for a line of verse, which runs five to seven characters a half-line.
bool isCjkProseLine(QStringView line)
{
    return line.size() >= 20 && isCjk(line[0].unicode()) && !line.contains(u' ');
}

// Printed page numbers a transcriber left in the text: "[Pg 12]", "{xv}".
void removePageNumbers(StyledParagraph &paragraph)
{
    if (!paragraph.text.contains(u"[Pg") && !paragraph.text.contains(u'{'))
        return;
    // One per thread: books may be parsed on two threads at once.
    static thread_local const QRegularExpression pageNumber(
        u"\\s*(\\[Pg\\s*[0-9ivxlcdm]+\\]|\\{[0-9ivxlcdm]+\\})"_s);
    QList<std::pair<qsizetype, qsizetype>> spans;
    QRegularExpressionMatchIterator matches = pageNumber.globalMatch(paragraph.text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        spans.append({match.capturedStart(), match.capturedEnd()});
    }
    removeSpans(paragraph, spans);
}

// A paragraph drawn with marks alone, kept as reading matter: a break
// between scenes.
bool isSceneBreakMarks(QStringView paragraph)
{
    return std::none_of(paragraph.begin(), paragraph.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// "The Project Gutenberg eBook of Pride and prejudice, by Jane Austen."
// and "Alice's Adventures in Wonderland | Project Gutenberg" name the book
// inside the publisher's wording.
Metadata readDocumentTitle(QString title)
{
    Metadata meta;
    title = title.simplified();
    const qsizetype bar = title.lastIndexOf(u" | "_s);
    if (bar >= 0 && title.sliced(bar).contains(u"Gutenberg", Qt::CaseInsensitive))
        title.truncate(bar);
    for (const QString &prefix : {u"The Project Gutenberg eBook of "_s, u"Project Gutenberg eBook of "_s}) {
        if (title.startsWith(prefix, Qt::CaseInsensitive)) {
            title = title.sliced(prefix.size());
            const qsizetype by = title.lastIndexOf(u", by "_s);
            if (by >= 0) {
                meta.author = title.sliced(by + 5).trimmed();
                if (meta.author.endsWith(u'.'))
                    meta.author.chop(1);
                title.truncate(by);
            }
            break;
        }
    }
    meta.title = title.trimmed();
    return meta;
}

// "Austen, Jane, 1775-1817" as a reader writes it: "Jane Austen".
QString creatorName(const QString &creator)
{
    QStringList parts = creator.split(u',', Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = part.trimmed();
    parts.removeIf([](const QString &p) { return p.isEmpty() || p[0].isDigit(); });
    if (parts.size() == 2)
        return parts[1] + u' ' + parts[0];
    return parts.join(u", "_s);
}

// The author as a title page prints it, "by Mary Wollstonecraft (Godwin)
// Shelley", for a page without a header, meta element or telling title. Only
// the lines before the text begins are a title page: the first long block
// is prose, and a "by" there is part of a sentence.
QString titlePageByLine(const QStringList &blocks)
{
    constexpr qsizetype proseLength = 300;
    constexpr qsizetype maxByLine = 100;
    for (const QString &block : blocks) {
        if (block.size() > proseLength)
            break;
        if (block.size() > maxByLine || block.contains(u'\n') || !startsWithFolded(block, u"by"))
            continue;
        const qsizetype name = skipPatternSpace(block, 2);
        if (name == 2 || name >= block.size() || !block[name].isUpper())
            continue;
        const QString author = titleWithoutTrailingPunctuation(block.sliced(name)).simplified();
        if (!author.isEmpty())
            return author;
    }
    return {};
}

} // namespace

QString BookParserService::_titleFromDocuments(const QStringList &boilerplate, const QString &documentTitle)
{
    for (const QString &block : boilerplate) {
        for (const QString &line : block.split(u'\n')) {
            if (line.startsWith(u"Title:"))
                return titleWithoutTrailingPunctuation(line.sliced(6).simplified());
        }
    }
    const QString title = readDocumentTitle(documentTitle).title;
    return title.isEmpty() ? title : titleWithoutTrailingPunctuation(title);
}

const QString &BookParserService::unknownAuthor()
{
    return kUnknownAuthor;
}

QString BookParserService::_readerName(const QString &creator)
{
    return creatorName(creator);
}

namespace {

Metadata readPageMetadata(const HtmlPage &page)
{
    Metadata meta;
    for (const QString &block : page.boilerplateBlocks()) {
        for (const QString &line : block.split(u'\n')) {
            if (meta.title.isEmpty() && line.startsWith(u"Title:"))
                meta.title = line.sliced(6).simplified();
            else if (meta.author.isEmpty() && (line.startsWith(u"Author:") || line.startsWith(u"Authors:")))
                meta.author = readerName(line.sliced(line.indexOf(u':') + 1));
        }
    }
    const Metadata fromTitle = readDocumentTitle(page.documentTitle());
    if (meta.title.isEmpty())
        meta.title = fromTitle.title;
    if (meta.author.isEmpty() && page.authorMetaContent())
        meta.author = trimmed(*page.authorMetaContent()).toString();
    if (meta.author.isEmpty() && page.creatorMetaContent())
        meta.author = creatorName(*page.creatorMetaContent());
    if (meta.author.isEmpty())
        meta.author = fromTitle.author;
    if (meta.author.isEmpty())
        meta.author = titlePageByLine(page.blocks());
    return meta;
}

} // namespace

// A paragraph holds reading matter when it has a letter or digit in any
// script, or is a scene break drawn with asterisks, dots or dashes. What is
// left (stray punctuation, a bare "[Illustration]") is page furniture.
bool BookParserService::_isReadingMatter(QStringView paragraph)
{
    const QStringView text = trimmed(paragraph);
    if (text.isEmpty())
        return false;
    if (text == u"[Illustration]")
        return false;
    qsizetype marks = 0;
    bool onlyBreakMarks = true;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            return true;
        if (c == u'*' || c == u'\u2022' || c == u'\u00B7' || c == u'-' || c == u'\u2014' || c == u'~' ||
            c == u'#')
            ++marks;
        else if (!isTrimSpace(c.unicode()))
            onlyBreakMarks = false;
    }
    return onlyBreakMarks && marks >= 3;
}

namespace {

QString characters(qsizetype count)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count) + u" characters"_s;
}

// Refuses a text longer than any book before any work is spent on it.
void refuseOversizedText(const QString &text)
{
    if (text.size() > booklimits::maxTextLength)
        throw BookRefused(u"is too large to be a book: more than "_s + characters(booklimits::maxTextLength));
}

Book checkedContent(Book book)
{
    if (book.content.size() > booklimits::maxContentLength)
        throw BookRefused(u"would make a book of more than "_s + characters(booklimits::maxContentLength));
    return book;
}

} // namespace

// Both entry points parse on a thread of their own: a large book takes
// long enough to freeze the window otherwise. The work gets copies of the
// texts and touches nothing else.
QCoro::Task<Book> BookParserService::parsePlainText(QString text, QString title) const
{
    refuseOversizedText(text);
    OffThread<Book> parse([text = std::move(text), title = std::move(title)] {
        return checkedContent(plainTextBook(text, title));
    });
    Book book = co_await parse;
    co_return book;
}

QCoro::Task<Book> BookParserService::parseEpub(QByteArray bytes, QString title,
                                               std::shared_ptr<const std::atomic<bool>> stop) const
{
    OffThread<Book> parse([bytes = std::move(bytes), title = std::move(title), stop = std::move(stop)] {
        return checkedContent(epubBook(bytes, title, stop.get()));
    });
    Book book = co_await parse;
    co_return book;
}

QCoro::Task<Book> BookParserService::parseHtml(QString html, QString title) const
{
    refuseOversizedText(html);
    OffThread<Book> parse(
        [html = std::move(html), title = std::move(title)] { return checkedContent(htmlBook(html, title)); });
    Book book = co_await parse;
    co_return book;
}

Book BookParserService::plainTextBook(const QString &text, const QString &title)
{
    const QStringView stripped = _stripBom(text);
    // A Gutenberg file is the book between its markers; its header says
    // what the book is called and who wrote it.
    const Frame frame = findFrame(stripped);
    const QStringView body = frame.found ? trimmed(frame.body) : stripped;
    const Metadata meta = frame.found ? readHeaderFields(frame.header) : Metadata{};
    QList<StyledParagraph> paragraphs = _parseParagraphsFromText(withFirstIndent(text, body));
    // Volunteers' credits often open the text just below the start marker.
    while (frame.found && !paragraphs.isEmpty() && isCreditLine(paragraphs.first().text))
        paragraphs.removeFirst();
    if (paragraphs.isEmpty())
        paragraphs.append({body.toString()});

    QString bookTitle;
    const QString &first = paragraphs.first().text;
    if (!meta.title.isEmpty()) {
        bookTitle = titleWithoutTrailingPunctuation(meta.title);
    } else if (first.size() < kMaxTitleParagraph && !first.contains(u'.')) {
        bookTitle = titleWithoutTrailingPunctuation(_stripBom(first));
        paragraphs.removeFirst();
    } else {
        bookTitle = _stripBom(title).toString();
    }
    QString author = !meta.author.isEmpty() ? meta.author : _findAuthor(stripped);
    return makeBook(std::move(bookTitle), std::move(author), joinStyledParagraphs(paragraphs));
}

Book BookParserService::htmlBook(const QString &html, const QString &title)
{
    const QByteArray utf8 = _stripBom(html).toUtf8();
    // Checked before the HTML parser sees the page, whose time on a deeply
    // nested page grows with the square of the depth.
    if (const std::optional<QString> problem = htmlShapeProblem(utf8))
        throw BookRefused(*problem);
    const HtmlPage page(utf8);
    QList<StyledParagraph> paragraphs = _extractParagraphsFromHtml(page);
    if (paragraphs.isEmpty())
        paragraphs.append({noHtmlTextContent()});
    const Metadata meta = readPageMetadata(page);
    QString bookTitle =
        !meta.title.isEmpty() ? titleWithoutTrailingPunctuation(meta.title) : _stripBom(title).toString();
    QString author = !meta.author.isEmpty() ? meta.author : kUnknownAuthor;
    return makeBook(std::move(bookTitle), std::move(author), joinStyledParagraphs(paragraphs));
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

bool BookParserService::_blankLinesMarkParagraphs(QStringView text)
{
    // Blank lines mark paragraphs when the runs of lines between them are
    // paragraph-sized. A text with none, or with blank lines only around its
    // chapters, leaves the line-level rules to find its paragraphs.
    constexpr qsizetype linesPerParagraph = 20;
    qsizetype lines = 0;
    qsizetype blocks = 0;
    bool inBlock = false;
    qsizetype pieceBegin = 0;
    while (pieceBegin <= text.size()) {
        qsizetype lineFeed = text.indexOf(u'\n', pieceBegin);
        if (lineFeed < 0)
            lineFeed = text.size();
        const bool blank = trimmed(text.sliced(pieceBegin, lineFeed - pieceBegin)).isEmpty();
        if (!blank) {
            ++lines;
            if (!inBlock)
                ++blocks;
        }
        inBlock = !blank;
        pieceBegin = lineFeed + 1;
    }
    return blocks >= 2 && lines <= blocks * linesPerParagraph;
}

bool BookParserService::_endsWithTitleAbbreviation(QStringView line)
{
    // "Mr." before a wrapped name ends no sentence.
    static constexpr std::array<QStringView, 12> titles{u"Mr.",     u"Mrs.", u"Dr.",   u"St.",
                                                        u"Messrs.", u"Mme.", u"Mlle.", u"Capt.",
                                                        u"Col.",    u"Gen.", u"Rev.",  u"Prof."};
    const QStringView text = trimmed(line);
    for (const QStringView title : titles) {
        if (!text.endsWith(title))
            continue;
        const qsizetype before = text.size() - title.size();
        if (before == 0 || !text[before - 1].isLetter())
            return true;
    }
    return false;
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
    if ((first == u'-' || first == u'*' || first == u'\u2022' || first == u'\u25AA' || first == u'\u25AB') &&
        spaceAt(start + 1))
        return true;

    // "[a-zA-Z][\.\)]\s+"
    return isAsciiLetter(first) && start + 1 < size && (line[start + 1] == u'.' || line[start + 1] == u')') &&
           spaceAt(start + 2);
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
        while (run <= 30 && 1 + run < size &&
               (isAsciiUpper(line[1 + run].unicode()) || isPatternSpace(line[1 + run].unicode())))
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
    return startsWithFolded(rest, u"said") || startsWithFolded(rest, u"replied") ||
           startsWithFolded(rest, u"answered") || startsWithFolded(rest, u"asked");
}

bool BookParserService::_isPoetry(QStringView line, const LineBlock &lines)
{
    if (lines.lines.size() < 2)
        return false;
    // Hard-wrapped CJK prose has lines of even length like verse, but far
    // more characters to a line than any CJK verse form.
    if (isCjkProseLine(line))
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
        // Chinese and Japanese put no space between words, so a line break
        // between two CJK characters joins them directly.
        if (out != begin && !(isCjk(out[-1]) && isCjk(line[0].unicode())))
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
        // "by" as a word, and not on a credit or copyright line.
        if (i > 0 && text[i - 1].isLetter())
            continue;
        const qsizetype lineBegin = text.lastIndexOf(u'\n', i) + 1;
        const QString lead = text.sliced(lineBegin, i - lineBegin).toString().toLower();
        if (lead.contains(u"produced") || lead.contains(u"copyright") || lead.contains(u"transcribed") ||
            lead.contains(u"prepared") || lead.contains(u"updated") || lead.contains(u"translated") ||
            lead.contains(u"edited") || lead.contains(u"illustrated"))
            continue;
        const qsizetype capital = skipPatternSpace(text, i + 2);
        if (capital == i + 2 || capital >= size || !isAsciiUpper(text[capital].unicode()))
            continue;
        // The name runs over letters, spaces, periods and parentheses
        // ("Mary Wollstonecraft (Godwin) Shelley"), onto a second line if
        // it was wrapped, but never past a blank line: what follows a
        // title page's by-line is the next part of the page.
        qsizetype end = capital + 1;
        qsizetype lineBreaks = 0;
        qsizetype open = -1;
        int depth = 0;
        while (end < size) {
            const char16_t c = text[end].unicode();
            if (c == u'\n') {
                if (++lineBreaks == 2)
                    break;
            } else if (!isPatternSpace(c)) {
                lineBreaks = 0;
            }
            if (c == u'(') {
                if (depth++ == 0)
                    open = end;
            } else if (c == u')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (!(isAsciiLetter(c) || isPatternSpace(c) || c == u'.')) {
                break;
            }
            ++end;
        }
        // A bracket left open is an aside the name does not include.
        if (depth > 0)
            end = open;
        const QStringView name = trimmed(text.sliced(capital, end - capital));
        if (name.size() < 2)
            continue;
        return _stripBom(name).toString();
    }
    return kUnknownAuthor;
}

QList<StyledParagraph> BookParserService::_extractParagraphsFromHtml(const HtmlPage &page)
{
    return _readingMatterOf(page.styledBlocks());
}

QList<StyledParagraph> BookParserService::_readingMatterOf(QList<StyledParagraph> paragraphs,
                                                           QList<qsizetype> *origins)
{
    // Where each paragraph came from, followed through every cut.
    QList<qsizetype> from(paragraphs.size());
    for (qsizetype i = 0; i < from.size(); ++i)
        from[i] = i;
    // Pages that carry the start and end markers in their own text, not in
    // a marked boilerplate section, are cut at them as plain text is.
    const auto start = std::find_if(paragraphs.cbegin(), paragraphs.cend(),
                                    [](const StyledParagraph &p) { return isStartMarker(trimmed(p.text)); });
    if (start != paragraphs.cend()) {
        const qsizetype startAt = start - paragraphs.cbegin();
        paragraphs.erase(paragraphs.cbegin(), start + 1);
        from.remove(0, startAt + 1);
        const auto end = std::find_if(paragraphs.cbegin(), paragraphs.cend(),
                                      [](const StyledParagraph &p) { return isEndMarker(trimmed(p.text)); });
        const qsizetype endAt = end - paragraphs.cbegin();
        paragraphs.erase(end, paragraphs.cend());
        from.resize(endAt);
        if (!paragraphs.isEmpty() && isClosingLine(paragraphs.last().text)) {
            paragraphs.removeLast();
            from.removeLast();
        }
    }
    for (StyledParagraph &paragraph : paragraphs)
        removePageNumbers(paragraph);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (!_isReadingMatter(paragraphs[i].text))
            continue;
        if (kept != i) {
            paragraphs[kept] = std::move(paragraphs[i]);
            from[kept] = from[i];
        }
        ++kept;
    }
    paragraphs.resize(kept);
    from.resize(kept);
    for (StyledParagraph &paragraph : paragraphs) {
        if (isSceneBreakMarks(paragraph.text))
            paragraph.styleWhole(StyleKind::sceneBreak);
    }
    if (origins)
        *origins = std::move(from);
    return paragraphs;
}
