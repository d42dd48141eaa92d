#pragma once

#include "models/book.h"
#include "shell/filepicker.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class BookParserService;

// The file types a book can be added from.
[[nodiscard]] QStringList bookFileExtensions();

// The part of a file name after its last ".", lower-cased; the whole name
// when it has no ".".
[[nodiscard]] QString fileExtension(const QString &fileName);

// The book in a chosen file. The bytes are read as UTF-8 whatever the file
// says of itself, malformed sequences becoming U+FFFD; "html" and "htm" go
// to the HTML parser, "txt" to the plain-text one, with the file name
// (extension kept) as the fallback title. Throws Failure "Could not read
// file data" when the bytes are missing and "Unsupported file type: <ext>"
// for any other extension. A file that is not a book (empty, binary, no
// readable text before or after parsing, or past the parser's limits:
// larger than any book, HTML nested deeper than any book) throws "Cannot
// add "<name>": it <problem>" and gives no book.
QCoro::Task<Book> bookFromFile(PickedFile file, const BookParserService &parser);
