/*
 * Reshapes parsed paragraphs: it turns underscore-marked spans into italic ranges, cuts given
 * stretches out of the text, and joins paragraphs into one content string. Both edits that remove
 * characters first build a table from every old position, including the one just past the end, to
 * its new position. Existing style ranges are then remapped through that table, so each range
 * keeps covering the same text. Joining shifts each paragraph's ranges by where that paragraph
 * starts in the content, then sorts them.
 */
#include "styledparagraph.h"

#include "textclasses.h"

#include <algorithm>

#include <vector>

namespace {

bool isWordCharacter(QChar c)
{
    // Punctuation is not a word character, so an opening quote right after an underscore still
    // lets it open.
    return c.isLetterOrNumber();
}

} // namespace

void takeUnderscoreItalics(StyledParagraph &paragraph)
{
    const QString &text = paragraph.text;
    if (!text.contains(u'_'))
        return;
    // Pairs of positions of an opening and a closing underscore.
    std::vector<std::pair<qsizetype, qsizetype>> pairs;
    qsizetype open = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'_')
            continue;
        // At either end of the text the missing neighbour counts as a space and not as a word
        // character, so the text's edges act like whitespace.
        const bool wordBefore = i > 0 && isWordCharacter(text[i - 1]);
        const bool wordAfter = i + 1 < text.size() && isWordCharacter(text[i + 1]);
        const bool spaceBefore = i == 0 || text[i - 1].isSpace();
        const bool spaceAfter = i + 1 == text.size() || text[i + 1].isSpace();
        if (open < 0) {
            // Opens before a word or a mark that begins one ("_“Ay,"), never
            // inside a word.
            if (!wordBefore && !spaceAfter && i + 1 < text.size() && text[i + 1] != u'_')
                open = i;
        } else if (!wordAfter && !spaceBefore && i > open + 1) {
            pairs.emplace_back(open, i);
            open = -1;
        } else if (!wordBefore && !spaceAfter) {
            // Two openings in a row: the first was a stray mark.
            open = i;
        }
    }
    // An opening left unmatched at the end is dropped, and its underscore stays in the text.
    if (pairs.empty())
        return;
    // Position in the old text -> position in the new one.
    std::vector<qsizetype> moved(size_t(text.size()) + 1);
    QString out;
    out.reserve(text.size());
    size_t next = 0;
    QList<StyleRange> italics;
    qsizetype italicStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A removed underscore maps to the position of the next kept character. For "a _b_ c" the
        // output is "a b c" with italics over [2, 3).
        moved[size_t(i)] = out.size();
        if (i == text.size())
            break;
        if (next < pairs.size() && i == pairs[next].first) {
            italicStart = out.size();
            continue;
        }
        if (next < pairs.size() && i == pairs[next].second) {
            italics.append({StyleKind::italic, italicStart, out.size(), 0});
            ++next;
            continue;
        }
        out += text[i];
    }
    // Range positions must lie within 0..text.size(), since they index the table directly. The new
    // italics are appended unsorted.
    for (StyleRange &range : paragraph.styles) {
        range.start = moved[size_t(range.start)];
        range.end = moved[size_t(range.end)];
    }
    paragraph.styles.append(italics);
    paragraph.text = std::move(out);
}

JoinedParagraphs joinStyledParagraphs(const QList<StyledParagraph> &paragraphs)
{
    JoinedParagraphs joined;
    // One paragraph is shared, not copied: a book without line breaks can be
    // one paragraph of many megabytes.
    if (paragraphs.size() == 1) {
        joined.content = paragraphs.first().text;
        joined.styles = paragraphs.first().styles;
        sortStyleRanges(joined.styles);
        return joined;
    }
    qsizetype total = 0;
    for (const StyledParagraph &paragraph : paragraphs)
        total += paragraph.text.size() + 2;
    joined.content.reserve(total);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const StyledParagraph &paragraph = paragraphs[i];
        if (i > 0)
            joined.content += u"\n\n";
        // For paragraphs "ab" and "cd" the content is "ab\n\ncd"; the second offset is 4, so its
        // range [0, 2) becomes [4, 6).
        const qsizetype offset = joined.content.size();
        joined.content += paragraph.text;
        for (StyleRange range : paragraph.styles) {
            range.start += offset;
            range.end += offset;
            // Zero-length ranges are dropped here, but not in the single-paragraph branch.
            if (range.end > range.start)
                joined.styles.append(range);
        }
    }
    sortStyleRanges(joined.styles);
    return joined;
}

void removeSpans(StyledParagraph &paragraph, const QList<std::pair<qsizetype, qsizetype>> &spans)
{
    const QString &text = paragraph.text;
    std::vector<qsizetype> moved(size_t(text.size()) + 1);
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        moved[size_t(i)] = out.size();
        // The spans must be ordered, because a single index walks them forward once. A removed
        // character maps to the next kept one.
        while (next < spans.size() && spans[next].second <= i)
            ++next;
        if (next < spans.size() && spans[next].first <= i)
            continue;
        out += text[i];
    }
    moved[size_t(text.size())] = out.size();
    // Then the ends, trimmed.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && textclasses::isTrimSpace(out[begin].unicode()))
        ++begin;
    while (end > begin && textclasses::isTrimSpace(out[end - 1].unicode()))
        --end;
    QList<StyleRange> styles;
    for (StyleRange range : paragraph.styles) {
        // Clamping to the trimmed window and then subtracting begin rebases positions. For out "
        // ab " (begin 2, end 4), moved 1..5 becomes 0..2.
        range.start = std::clamp(moved[size_t(range.start)], begin, end) - begin;
        range.end = std::clamp(moved[size_t(range.end)], begin, end) - begin;
        // A range lying wholly in removed or trimmed text ends up empty and is dropped.
        if (range.end > range.start)
            styles.append(range);
    }
    paragraph.text = out.sliced(begin, end - begin);
    paragraph.styles = std::move(styles);
}
