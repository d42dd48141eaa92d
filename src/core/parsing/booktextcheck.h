#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Whether a text can become a library book. A file that is not a book
// (a program or an image renamed ".txt", an empty file, a page without
// words) must be refused with a reason rather than stored as a book of
// garbage or as a book with nothing to read. Every way a book enters the
// library asks these.
//
// A problem is a clause without its subject ("is empty", "holds binary
// data, not text"), for the caller to complete with what it was given:
// "it", "the file received", ...

// The decoded text of a file, before parsing: empty, binary (a NUL or
// more than kMaxUnreadableShare of control characters other than tab, line
// and page breaks, or of U+FFFD from bytes that could not be decoded), or
// only whitespace. Nothing when it may be a book.
[[nodiscard]] std::optional<QString> bookTextProblem(QStringView text);

// A parsed book's content: nothing readable in it, which is also the case
// of the sentence the HTML parser gives a page without text. Nothing when
// it can be read.
[[nodiscard]] std::optional<QString> bookContentProblem(QStringView content);

// Books in a single-byte encoding read as UTF-8 lose only their accented
// letters to U+FFFD (well under 1 % of a novel); a text in an encoding
// where every letter is lost, or binary data, is far above this share.
inline constexpr double kMaxUnreadableShare = 0.05;
