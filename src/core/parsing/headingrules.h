#pragma once

#include <QStringView>

// What makes a line of a plain-text book a heading. Plain text carries no
// markup, so a heading is known by its shape: a short line on its own that
// names a division with a number ("CHAPTER XII.", "Letter 4", "BOOK ONE:
// 1805", "SCENE II. A Street."), a roman numeral alone, front matter the
// book titles ("ETYMOLOGY.", "Preface"), or a short line in capitals
// ("THE PROLOGUE"). The parser marks such lines as headings, and the
// contents list is built from them.
namespace headingrules {

enum class HeadingKind {
    none,
    // A division and its number, or a roman numeral alone.
    division,
    // Preface, Introduction, Etymology, Extracts and their kin.
    frontMatter,
    // A short line in capitals. On a title page such lines are fragments
    // of the title ("WITH", "AS PERFORMED ON"), not headings: callers take
    // them only once the text has begun.
    capitals,
};

// The kind of one line, trimmed.
[[nodiscard]] HeadingKind headingKind(QStringView line);

// The level a heading line is given: 1 for the largest divisions (book,
// part, volume, act), 2 for the rest.
[[nodiscard]] int headingLevel(QStringView line);

} // namespace headingrules
