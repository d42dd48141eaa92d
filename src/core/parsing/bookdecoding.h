#pragma once

#include <QByteArray>
#include <QString>

// A book file's text and the encoding it was read in ("UTF-8",
// "windows-1252", or the name a page declares).
struct DecodedBookText
{
    QString text;
    QString encoding;
};

// Decodes a book file's bytes. A byte-order mark decides first; then bytes
// that are valid UTF-8 are read as UTF-8, which is what almost every book
// file is. Bytes that are not were written in an older encoding: a page's
// own declaration (an XML declaration, or an HTML meta charset) names it
// when it names one Qt can decode other than UTF-8; otherwise they are read
// as Windows-1252, which covers Latin-1's printable characters and adds the
// curly quotes and dashes that files from Windows hold. Nothing is lost to
// U+FFFD that either encoding can read.
[[nodiscard]] DecodedBookText decodeBookBytes(const QByteArray &bytes, bool markup);
