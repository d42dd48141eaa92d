#include "bookcontents.h"

#include "parsing/headingrules.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Headings in a row from which on they are a table of contents.
constexpr int contentsRun = 3;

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
    return headingrules::headingKind(line) != headingrules::HeadingKind::none;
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
    bool textBegun = false;
    qsizetype index = 0;
    while (index < paragraphs.size()) {
        // Until the first division or titled front matter, lines in
        // capitals are the title page's fragments ("WITH", "AS PERFORMED
        // ON"), not headings.
        auto isHeading = [&textBegun](const QString &line) {
            const headingrules::HeadingKind kind = headingrules::headingKind(line);
            return kind == headingrules::HeadingKind::capitals ? textBegun
                                                               : kind != headingrules::HeadingKind::none;
        };
        auto allHeadings = [&isHeading](const Paragraph &paragraph) {
            return std::all_of(paragraph.lines.cbegin(), paragraph.lines.cend(), isHeading);
        };
        if (!textBegun) {
            const headingrules::HeadingKind kind = headingrules::headingKind(paragraphs[index].lines.first());
            // Or prose: a title page has none.
            constexpr qsizetype proseLength = 200;
            qsizetype length = 0;
            for (const QString &line : std::as_const(paragraphs[index].lines))
                length += line.size();
            textBegun = kind == headingrules::HeadingKind::division ||
                        kind == headingrules::HeadingKind::frontMatter || length > proseLength;
        }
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

QList<ContentsEntry> BookContents::headings(const QString &content, const QList<StyleRange> &styles)
{
    // Where the parser marked headings, those are the contents: the HTML
    // page's own heading elements, or the lines the parser took for
    // headings. A book stored before styles existed has none, and its
    // headings are found in its text.
    QList<ContentsEntry> entries;
    for (const StyleRange &range : styles) {
        if (range.style != StyleKind::heading || range.end > content.size())
            continue;
        const QString title = content.sliced(range.start, range.end - range.start).simplified();
        if (!title.isEmpty())
            entries.append({title, range.start});
    }
    return entries.isEmpty() ? headings(content) : entries;
}
