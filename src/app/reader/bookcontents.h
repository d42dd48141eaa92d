#pragma once

#include "models/book.h"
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

// The contents of a book: the headings its styles mark or, for a book
// without styles, the paragraphs of its text that read as headings (see
// headingrules.h).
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
    // The headings the book's styles mark, in reading order; the headings
    // found in the text when the styles mark none.
    [[nodiscard]] static QList<ContentsEntry> headings(const QString &content,
                                                       const QList<StyleRange> &styles);

    // The index of the page whose range holds `position`; -1 when none does.
    [[nodiscard]] static int pageHolding(const QList<PageBounds> &pages, qsizetype position);
};
