#include "linekeeping.h"

#include "displaytext.h"
#include "parsing/textclasses.h"
#include "readingtextlayout.h"

#include <QList>
#include <QString>

#include <algorithm>

using textclasses::isPatternSpace;
using textclasses::isTrimSpace;

namespace {

// A piece of a paragraph longer than this is taken to fill more than one
// line without laying it out: it is half as long again as a line of glyphs
// a quarter of the size wide, narrower than any prose. Were a piece this
// long to fit one line after all, the page would only be left as found.
qsizetype lineProbe(const ReadingStyle &style, double width)
{
    return std::max<qsizetype>(100, qsizetype(1.5 * width / (0.25 * style.effectiveFontSize())));
}

// The first position of the paragraph that holds `position`, not before
// `lowest`: just after the last blank line before it.
qsizetype paragraphStart(QStringView text, qsizetype lowest, qsizetype position)
{
    for (qsizetype i = position; i > lowest; --i) {
        if (startsAtParagraphBoundary(text, i) && !isPatternSpace(text[i].unicode()))
            return i;
    }
    qsizetype at = lowest;
    while (at < position && isTrimSpace(text[at].unicode()))
        ++at;
    return at;
}

// Where the paragraph that holds `position` ends: at the first blank line
// after it, its trailing whitespace left out; looked for no further than
// `limit`, and `complete` says whether it ends before it (or the text does).
qsizetype paragraphEnd(QStringView text, qsizetype position, qsizetype limit, bool &complete)
{
    qsizetype at = position;
    complete = limit == text.size();
    while (at < limit) {
        if (text[at] == u'\n' && endsParagraphAt(text, at)) {
            complete = true;
            break;
        }
        ++at;
    }
    while (at > position && isTrimSpace(text[at - 1].unicode()))
        --at;
    return at;
}

QString indented(QStringView source)
{
    QString display;
    display.reserve(displayIndent.size() + source.size());
    display.append(displayIndent);
    display.append(source);
    return display;
}

} // namespace

qsizetype keepLinesTogether(QStringView text, qsizetype start, qsizetype end, const ReadingStyle &style,
                            double width, double height)
{
    if (end <= start || end >= text.size() || !(height >= fewestLinesKeptTogether * style.linePitch()) ||
        endsParagraphAt(text, end))
        return end;
    // The rest of the paragraph, as the next page sets it, looked at only as
    // far as it takes to see whether it fills more than a line.
    qsizetype restBase = end;
    while (restBase < text.size() && isTrimSpace(text[restBase].unicode()))
        ++restBase;
    const qsizetype probe = lineProbe(style, width);
    const qsizetype probeLimit = std::min(text.size(), restBase + probe);
    bool restComplete = false;
    const qsizetype restEnd = paragraphEnd(text, restBase, probeLimit, restComplete);
    if (restBase >= restEnd)
        return end;
    // The paragraph's part on this page, trailing spaces left out.
    qsizetype headEnd = end;
    while (headEnd > start && isTrimSpace(text[headEnd - 1].unicode()))
        --headEnd;
    const qsizetype headBase = paragraphStart(text, start, headEnd);
    if (headBase >= headEnd)
        return end;
    const bool beganOnPage = startsAtParagraphBoundary(text, headBase);
    // Text of the page before the paragraph: only then may the whole
    // paragraph move on.
    const bool textBefore = headBase > start && beganOnPage && [&] {
        for (qsizetype i = start; i < headBase; ++i) {
            if (!isTrimSpace(text[i].unicode()))
                return true;
        }
        return false;
    }();

    // Lines are laid out only as far as the answer needs: two to tell one
    // line from more, and all of the page's part only to find its last.
    const auto linesUpToTwo = [&](qsizetype from, qsizetype to) {
        ReadingTextLayout layout(indented(text.sliced(from, to - from)), style, width);
        layout.addLine();
        layout.addLine();
        return layout.lineCount();
    };
    const bool lastLineAlone = restComplete && linesUpToTwo(restBase, restEnd) == 1;
    qsizetype headLines = headEnd - headBase > probe ? 2 : linesUpToTwo(headBase, headEnd);
    qsizetype kept = end;
    if (lastLineAlone && headLines >= 2) {
        ReadingTextLayout head(indented(text.sliced(headBase, headEnd - headBase)), style, width);
        head.addAllLines();
        headLines = head.lineCount() - 1;
        kept = headBase + head.lineStart(head.lineCount() - 1) - displayIndent.size();
    }
    if (headLines == 1 && beganOnPage) {
        // The first line alone: the paragraph goes over whole, if the page
        // keeps something; otherwise the lines stay as they were found.
        return textBefore ? headBase : end;
    }
    return kept;
}
