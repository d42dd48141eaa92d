#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The display form of page text: the paragraphs of the source, one per line,
// each indented by four spaces, blank lines dropped. Paragraphs are what lies
// between blank lines (a line feed, any whitespace, a line feed); single
// line feeds inside a paragraph stay, as hard line breaks. Pages are
// measured and drawn in this form.

// One paragraph as the range [start, end) of the source text, trimmed: it
// begins and ends with a character that is not whitespace.
struct DisplayParagraph
{
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const DisplayParagraph &, const DisplayParagraph &) = default;
};

// The non-empty trimmed paragraphs of `text`, in order.
[[nodiscard]] QList<DisplayParagraph> displayParagraphs(QStringView text);

// The same paragraphs one at a time, found only as far as they are asked
// for: a calculation that needs the first page of a whole book looks at
// the first page's text, not at the book.
class DisplayParagraphReader
{
public:
    explicit DisplayParagraphReader(QStringView text) : m_text(text) {}

    // The next paragraph, or nothing after the last one.
    [[nodiscard]] std::optional<DisplayParagraph> next();
    // Where the search for the next paragraph begins: no paragraph found
    // later starts before it.
    [[nodiscard]] qsizetype position() const { return m_pieceStart; }
    [[nodiscard]] bool atEnd() const { return m_done; }

private:
    QStringView m_text;
    qsizetype m_pieceStart = 0;
    qsizetype m_scan = 0;
    bool m_done = false;
};

// The four-space indent that starts a paragraph of the display form.
inline constexpr QStringView displayIndent = u"    ";

// The paragraphs joined by single line feeds, each after the indent; the
// first one is indented only when `indentFirstParagraph` is true. Text with
// no paragraph (empty, or whitespace only) gives the empty text.
[[nodiscard]] QString processTextForDisplay(QStringView text, bool indentFirstParagraph = true);

// True when a page starting at `position` begins a paragraph: at the start
// of the text, or when the text before it ends with a line feed, optional
// whitespace, a line feed and optional whitespace. Right after the first line
// feed of a blank line is not a paragraph start.
[[nodiscard]] bool startsAtParagraphBoundary(QStringView text, qsizetype position);

// True when the whitespace run around `position` holds a blank line (two
// line feeds), so that a paragraph ends there.
[[nodiscard]] bool endsParagraphAt(QStringView text, qsizetype position);
