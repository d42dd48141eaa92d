#pragma once

#include "models/appsettings.h"
#include "models/book.h"
#include "models/readinglog.h"

#include <QList>
#include <QString>

#include <optional>

// An export document read back and checked as a whole, so that an import
// with a fault anywhere in it saves nothing at all.
struct ImportDocument
{
    // The newest export format this reads: a document of a later "version"
    // may hold what this version would drop or misread, and is refused.
    static constexpr int formatVersion = 2;

    QList<Book> books;
    QList<ReadingLog> readingLogs;
    // As the document has them; nothing when it carries no settings.
    std::optional<AppSettings> settings;

    // Throws Failure (TypeError for a value of the wrong kind) on the first
    // fault: text that is not JSON, a top-level value that is not an
    // object, a "books", "readingLogs" or "settings" value of the wrong
    // kind, an element that does not build, a book without text or with
    // more text than a book file may give, an id (of a book, a log, or the
    // book a log is for) that is empty or too long to be a key, two books or
    // two logs with the same id, or a "version" that is not an integer or
    // is later than formatVersion. Numbers out of range are bounded as the
    // records bound them (font size, drawer size, pages).
    [[nodiscard]] static ImportDocument parse(const QString &text);

    // What parse() asks of each record beyond its JSON form, for whoever
    // writes a document to be imported; `index` is the record's place in
    // its list, for the message. Throw Failure.
    static void checkBook(const Book &book, qsizetype index);
    static void checkReadingLog(const ReadingLog &log, qsizetype index);
};
