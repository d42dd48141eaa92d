#include "bookcontents.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Longer than this, a line is a sentence, not a title.
constexpr qsizetype maxHeadingLength = 60;
// A title in capitals is shorter still; longer runs of capitals are
// shouted text or a publisher's imprint.
constexpr qsizetype maxCapitalsLength = 50;
// Headings in a row from which on they are a table of contents.
constexpr int contentsRun = 3;

const QString numeral =
    uR"((?:\d+|[ivxlcdm]+|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|)"
    uR"(thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|)"
    uR"(first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth|last))"_s;

// A division and its number, then the end, punctuation or a title.
const QRegularExpression &divisionPattern()
{
    static const QRegularExpression pattern(
        uR"(^(?:chapter|letter|book|part|act|scene|section|volume|canto|stave|epilogue|prologue)\s+)"_s +
            numeral + uR"((?=$|[\s.:,;\x{2014}\x{2013}-]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An ordinal, then the division: "FIRST EPILOGUE: 1813 - 20".
const QRegularExpression &ordinalDivisionPattern()
{
    static const QRegularExpression pattern(
        uR"(^(?:first|second|third|fourth|fifth|sixth|last)\s+(?:book|part|epilogue|act|volume)\b)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &romanPattern()
{
    static const QRegularExpression pattern(uR"(^[IVXLCDM]+\.?$)"_s);
    return pattern;
}

bool isCapitalsTitle(QStringView line)
{
    if (line.size() > maxCapitalsLength)
        return false;
    // A speaker's name in a play ("LADY CAPULET.") and a signature end in a
    // full stop; imprints carry street numbers and years.
    if (line.endsWith(u'.') || line.endsWith(u','))
        return false;
    int letters = 0;
    for (const QChar c : line) {
        if (c.isDigit() || c.isLower())
            return false;
        if (c.isLetter())
            ++letters;
    }
    return letters >= 3;
}

// A paragraph of the content: where its text begins and its lines.
struct Paragraph
{
    qsizetype position = 0;
    QStringList lines;
};

QList<Paragraph> paragraphsBetween(const QString &content, qsizetype from, qsizetype to)
{
    QList<Paragraph> paragraphs;
    Paragraph current;
    qsizetype lineStart = from;
    while (lineStart < to) {
        qsizetype lineEnd = content.indexOf(u'\n', lineStart);
        if (lineEnd < 0 || lineEnd > to)
            lineEnd = to;
        const QStringView line = QStringView(content).mid(lineStart, lineEnd - lineStart);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (!current.lines.isEmpty())
                paragraphs.append(std::exchange(current, Paragraph{}));
        } else {
            if (current.lines.isEmpty()) {
                qsizetype leading = 0;
                while (line[leading].isSpace())
                    ++leading;
                current.position = lineStart + leading;
            }
            current.lines.append(trimmed.toString());
        }
        lineStart = lineEnd + 1;
    }
    if (!current.lines.isEmpty())
        paragraphs.append(current);
    return paragraphs;
}

} // namespace

bool BookContents::isHeadingLine(QStringView line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.size() > maxHeadingLength)
        return false;
    // Quotations, bracketed notes and emphasised lines are part of the text.
    static const QString neverFirst = u"([_*"_s;
    static const QString never = u"\"\u201C\u201D\u00AB\u00BB[]"_s;
    if (neverFirst.contains(line.first()))
        return false;
    if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return never.contains(c); }))
        return false;
    if (divisionPattern().match(line).hasMatch() || ordinalDivisionPattern().match(line).hasMatch())
        return true;
    if (romanPattern().match(line).hasMatch())
        return true;
    return isCapitalsTitle(line);
}

QList<ContentsEntry> BookContents::headings(const QString &content)
{
    static const QRegularExpression startMarker(uR"(\*\*\*\s*START OF)"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression endMarker(uR"(\*\*\*\s*END OF)"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    qsizetype to = content.size();
    const QRegularExpressionMatch start = startMarker.match(content);
    if (start.hasMatch()) {
        const qsizetype lineEnd = content.indexOf(u'\n', start.capturedEnd());
        from = lineEnd < 0 ? content.size() : lineEnd + 1;
    }
    const QRegularExpressionMatch end = endMarker.match(content, from);
    if (end.hasMatch())
        to = end.capturedStart();

    const QList<Paragraph> paragraphs = paragraphsBetween(content, from, to);
    QList<ContentsEntry> entries;
    qsizetype index = 0;
    while (index < paragraphs.size()) {
        auto allHeadings = [](const Paragraph &paragraph) {
            return std::all_of(paragraph.lines.cbegin(), paragraph.lines.cend(),
                               [](const QString &line) { return isHeadingLine(line); });
        };
        if (!allHeadings(paragraphs[index])) {
            ++index;
            continue;
        }
        qsizetype runEnd = index;
        while (runEnd < paragraphs.size() && allHeadings(paragraphs[runEnd]))
            ++runEnd;
        if (runEnd - index >= contentsRun) {
            // A table of contents that runs straight into the text ends
            // where its first entry comes round again: that is the text's
            // own first heading, and the headings from it on are real. The
            // table's own title ("CONTENTS") is not an entry.
            static const QRegularExpression contentsTitle(uR"(^(?:table of )?contents\.?$)"_s,
                                                          QRegularExpression::CaseInsensitiveOption);
            qsizetype first = index;
            if (contentsTitle.match(paragraphs[first].lines.first()).hasMatch() && first + 1 < runEnd)
                ++first;
            const QString &opening = paragraphs[first].lines.first();
            for (qsizetype i = first + 1; i < runEnd; ++i) {
                if (paragraphs[i].lines.first().compare(opening, Qt::CaseInsensitive) == 0) {
                    runEnd = i;
                    break;
                }
            }
        }
        if (runEnd - index < contentsRun) {
            for (qsizetype i = index; i < runEnd; ++i) {
                if (paragraphs[i].lines.size() == 1)
                    entries.append({paragraphs[i].lines.first().simplified(), paragraphs[i].position});
            }
        }
        index = runEnd;
    }
    return entries;
}

int BookContents::pageHolding(const QList<PageBounds> &pages, qsizetype position)
{
    // Pages are in order and contiguous: the last page starting at or
    // before the position is the only one that can hold it.
    auto after = std::upper_bound(pages.cbegin(), pages.cend(), position,
                                  [](qsizetype at, const PageBounds &page) { return at < page.startChar; });
    if (after == pages.cbegin())
        return -1;
    const auto page = std::prev(after);
    return position < page->endChar ? int(page - pages.cbegin()) : -1;
}
