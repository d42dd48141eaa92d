#pragma once

#include "models/book.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading a stored book record without decoding all of it. A record is
// the book's JSON as Book::toJson writes it: its keys in a fixed order,
// the text ("content") fourth, between the author and the source. The
// library's cards need everything but the text, which is most of the
// record; the reader needs the text, which is one JSON string.
namespace storedbook {

// The book with an empty text, read from the record's few bytes before and
// after the text. Nothing when the record is not in that shape (written
// otherwise, or damaged): the caller then decodes it whole. Fails as
// Book::fromJson does when the fields read are of the wrong kind.
[[nodiscard]] std::optional<Book> withoutContent(const QByteArray &record);

// The text of the record, decoded straight from its JSON string; nothing
// when the record is not in the shape above or the string is not sound.
[[nodiscard]] std::optional<QString> content(const QByteArray &record);

} // namespace storedbook
