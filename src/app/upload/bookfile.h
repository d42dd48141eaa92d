#pragma once

#include "models/book.h"
#include "shell/filepicker.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class BookParserService;
class LoadCancellation;

// The file types a book can be added from.
[[nodiscard]] QStringList bookFileExtensions();

// The part of a file name after its last ".", lower-cased; the whole name
// when it has no ".".
[[nodiscard]] QString fileExtension(const QString &fileName);

// The book in a chosen file: read from its path (only a regular file, no
// larger than a book can be), or from the bytes the picker already holds;
// decoded as UTF-8, or in an older encoding when the bytes are not UTF-8;
// "html" and "htm" go to the HTML parser, "txt" to the plain-text one,
// with the file name (extension kept) as the fallback title. All of it
// runs off the window's thread within a time limit. Throws Failure "Could
// not read file data" when there is neither a path nor bytes, "Unsupported
// file type: <ext>" for any other extension, "Cannot add "<name>": it
// <problem>" for a file that is not a book, and LoadCancelled when
// `cancellation` fires first.
QCoro::Task<Book> bookFromFile(PickedFile file, const BookParserService &parser,
                               LoadCancellation *cancellation = nullptr);
