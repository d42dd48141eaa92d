#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

enum class BookSource { gutenberg, file };

[[nodiscard]] QString bookSourceName(BookSource source);

// How a stretch of a book's text is set. Styles only say how text looks:
// they never add, remove or move a character of the content.
enum class StyleKind {
    italic,
    bold,
    smallCaps,
    // A heading, with its level (1 the highest, as in HTML).
    heading,
    blockQuote,
    // Lines set as the source sets them: verse, a play's speeches, pre
    // text. The line breaks inside are the author's, not a wrap.
    verse,
    // A break between scenes (a row of asterisks, say), set centred.
    sceneBreak,
};

// The JSON name of a style ("italic", "smallCaps", ...), and back; nullopt
// for a name this version does not know.
[[nodiscard]] QString styleKindName(StyleKind style);
[[nodiscard]] std::optional<StyleKind> styleKindNamed(QStringView name);

// One styled stretch of Book.content: UTF-16 positions, end exclusive.
struct StyleRange
{
    StyleKind style = StyleKind::italic;
    qsizetype start = 0;
    qsizetype end = 0;
    // The heading level, 1 to 6; 0 for every other style.
    int level = 0;

    friend bool operator==(const StyleRange &, const StyleRange &) = default;
};

// One entry of a book's own table of contents (an EPUB's navigation): its
// title, where it begins in Book.content, and how deeply it is nested (0
// for a top-level entry).
struct ContentsItem
{
    QString title;
    qsizetype position = 0;
    int depth = 0;

    friend bool operator==(const ContentsItem &, const ContentsItem &) = default;
};

// One book of the library with its whole text. Immutable once made; books
// are matched by id, never by value.
struct Book
{
    QString id;
    QString title;
    QString author;
    QString content;
    BookSource source = BookSource::file;
    std::optional<QString> coverUrl;
    std::optional<QString> gutenbergId;
    // How the content is set, ordered by start (ties by end, longer first).
    // Books stored before styles existed, and plain texts without any,
    // have none.
    QList<StyleRange> styles = {};
    // The contents the book itself gives, in reading order; none for a
    // book whose contents come from its headings (every plain-text and HTML
    // book, and books stored before they existed).
    QList<ContentsItem> contents = {};

    // "styles" and "contents" are written only when there are some, so a
    // book without them is written exactly as before they existed.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when id, title or author is not a string, when
    // content, coverUrl or gutenbergId is neither a string nor null, or when
    // styles is neither an array nor null, or holds an entry that is not an
    // object with a string "style" and integer "start" and "end". Entries
    // with a style this version does not know are skipped, and ranges are
    // cut to the content, so a styled book never loses its text. The same
    // for contents: neither an array nor null throws, an entry that is not
    // an object with a string "title" and integer "position" throws, and
    // positions are cut to the content.
    [[nodiscard]] static Book fromJson(const Json &object);
};

// Ranges ordered as Book.styles keeps them.
void sortStyleRanges(QList<StyleRange> &ranges);
