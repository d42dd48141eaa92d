#include "displaytext.h"

#include "parsing/textclasses.h"

#include <algorithm>

using textclasses::isPatternSpace;
using textclasses::isTrimSpace;

std::optional<DisplayParagraph> DisplayParagraphReader::next()
{
    // Pieces lie between matches of the blank-line pattern "\n\s*\n". A
    // match starts at a line feed and, \s* being greedy, ends just after the
    // last line feed of the whitespace run that follows it; a line feed
    // whose run holds no other line feed starts no match.
    const qsizetype size = m_text.size();
    while (!m_done) {
        qsizetype begin = m_pieceStart;
        qsizetype end = size;
        bool found = false;
        qsizetype i = m_scan;
        while (i < size) {
            if (m_text[i] != u'\n') {
                ++i;
                continue;
            }
            qsizetype lastLineFeed = -1;
            qsizetype j = i + 1;
            for (; j < size && isPatternSpace(m_text[j].unicode()); ++j) {
                if (m_text[j] == u'\n')
                    lastLineFeed = j;
            }
            if (lastLineFeed < 0) {
                i = j; // no line feed before j could start a match either
                continue;
            }
            end = i;
            m_pieceStart = lastLineFeed + 1;
            m_scan = m_pieceStart;
            found = true;
            break;
        }
        if (!found) {
            m_done = true;
            m_pieceStart = size;
            m_scan = size;
        }
        while (begin < end && isTrimSpace(m_text[begin].unicode()))
            ++begin;
        while (end > begin && isTrimSpace(m_text[end - 1].unicode()))
            --end;
        if (begin < end)
            return DisplayParagraph{begin, end};
    }
    return std::nullopt;
}

QList<DisplayParagraph> displayParagraphs(QStringView text)
{
    QList<DisplayParagraph> paragraphs;
    DisplayParagraphReader reader(text);
    while (const std::optional<DisplayParagraph> paragraph = reader.next())
        paragraphs.append(*paragraph);
    return paragraphs;
}

QString processTextForDisplay(QStringView text, bool indentFirstParagraph)
{
    const QList<DisplayParagraph> paragraphs = displayParagraphs(text);
    qsizetype size = 0;
    for (const DisplayParagraph &paragraph : paragraphs)
        size += paragraph.end - paragraph.start + displayIndent.size() + 1;
    QString display;
    display.reserve(size);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            display.append(u'\n');
        if (i > 0 || indentFirstParagraph)
            display.append(displayIndent);
        display.append(text.sliced(paragraphs[i].start, paragraphs[i].end - paragraphs[i].start));
    }
    return display;
}

bool startsAtParagraphBoundary(QStringView text, qsizetype position)
{
    if (position <= 0)
        return true;
    position = std::min(position, text.size());
    // "\n\s*\n\s*$": the whitespace run that ends the text before the
    // position must hold two line feeds.
    int lineFeeds = 0;
    for (qsizetype i = position - 1; i >= 0 && isPatternSpace(text[i].unicode()); --i) {
        if (text[i] == u'\n' && ++lineFeeds == 2)
            return true;
    }
    return false;
}

bool endsParagraphAt(QStringView text, qsizetype position)
{
    qsizetype from = std::clamp<qsizetype>(position, 0, text.size());
    while (from > 0 && isPatternSpace(text[from - 1].unicode()))
        --from;
    int lineFeeds = 0;
    for (qsizetype i = from; i < text.size() && isPatternSpace(text[i].unicode()); ++i) {
        if (text[i] == u'\n' && ++lineFeeds == 2)
            return true;
    }
    return false;
}
