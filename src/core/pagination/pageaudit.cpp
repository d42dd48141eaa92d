#include "pageaudit.h"

#include "displaytext.h"
#include "parsing/textclasses.h"
#include "readingtextlayout.h"

#include <QString>

using textclasses::isTrimSpace;

namespace {

// Lines of the source range [from, to), trimmed, set as a page sets a
// paragraph (indented, on its own); 0 for whitespace.
int linesOf(QStringView text, qsizetype from, qsizetype to, const ReadingStyle &style, double width)
{
    while (from < to && isTrimSpace(text[from].unicode()))
        ++from;
    while (to > from && isTrimSpace(text[to - 1].unicode()))
        --to;
    if (from >= to)
        return 0;
    QString display(displayIndent.toString());
    display.append(text.sliced(from, to - from));
    return ReadingTextLayout::countLines(display, style, width);
}

bool hasText(QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (!isTrimSpace(text[i].unicode()))
            return true;
    }
    return false;
}

} // namespace

StrandedLines findStrandedLines(QStringView text, const QList<PageBounds> &pages, const ReadingStyle &style,
                                double width)
{
    StrandedLines found;
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        const PageBounds &page = pages[i];
        const PageBounds &next = pages[i + 1];
        const qsizetype boundary = page.endChar;
        if (endsParagraphAt(text, boundary) || !hasText(text, page.startChar, boundary) ||
            !hasText(text, boundary, next.endChar))
            continue; // the page ends with its paragraph
        // The paragraph that the boundary splits: from after the last blank
        // line before it to the first blank line after it.
        qsizetype start = boundary;
        while (start > 0 && !(text[start - 1] == u'\n' && endsParagraphAt(text, start - 1)))
            --start;
        qsizetype end = boundary;
        while (end < text.size() && !(text[end] == u'\n' && endsParagraphAt(text, end)))
            ++end;
        // Its first line at this page's foot, when it began on this page
        // after other text there (otherwise nothing could go over with it).
        if (start >= page.startChar && hasText(text, page.startChar, start) &&
            linesOf(text, start, boundary, style, width) == 1)
            found.firstLineAtFoot.append(i);
        // Its last line at the next page's head, when it ends there and
        // began before this page's own lines of it were more than one.
        if (end <= next.endChar && linesOf(text, boundary, end, style, width) == 1 &&
            linesOf(text, std::max(start, page.startChar), boundary, style, width) > 1)
            found.lastLineAtHead.append(i + 1);
    }
    return found;
}
