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
    QList<Book> books;
    QList<ReadingLog> readingLogs;
    // As the document has them; nothing when it carries no settings.
    std::optional<AppSettings> settings;

    // Throws Failure (TypeError for a value of the wrong kind) on the first
    // fault: text that is not JSON, a top-level value that is not an
    // object, a "books", "readingLogs" or "settings" value of the wrong
    // kind, an element that does not build, or a book without text.
    [[nodiscard]] static ImportDocument parse(const QString &text);
};
