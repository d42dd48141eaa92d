#pragma once

#include "models/pagebounds.h"

#include <QList>
#include <QString>
#include <QStringView>

// One heading of a book: its text and where it begins in the content.
struct ContentsEntry
{
    QString title;
    qsizetype position = 0;

    friend bool operator==(const ContentsEntry &, const ContentsEntry &) = default;
};

// The contents of a book, found in its text: the paragraphs that read as
// headings. Plain-text books carry no markup, so a heading is recognised by
// its shape: a short line on its own that names a division with a number
// ("CHAPTER XII.", "Letter 4", "BOOK ONE: 1805", "SCENE II. A Street."), a
// roman numeral alone, or a short line in capitals ("THE PROLOGUE").
class BookContents
{
public:
    // Whether one line, trimmed, reads as a heading.
    [[nodiscard]] static bool isHeadingLine(QStringView line);

    // The headings of a book's content in reading order. Only the book's
    // own text counts: what precedes a Project Gutenberg start marker and
    // follows its end marker is the distributor's. A paragraph of several
    // heading lines, or three headings in a row with no text between, is a
    // table of contents rather than the start of a division, and is left
    // out: it would only lead back to the front of the book. Such a table
    // ends early where its first entry is repeated: the text begins there.
    [[nodiscard]] static QList<ContentsEntry> headings(const QString &content);

    // The index of the page whose range holds `position`; -1 when none does.
    [[nodiscard]] static int pageHolding(const QList<PageBounds> &pages, qsizetype position);
};
