#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

enum class BookSource { gutenberg, file };

[[nodiscard]] QString bookSourceName(BookSource source);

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

    [[nodiscard]] Json toJson() const;
    // Throws TypeError when id, title or author is not a string, or when
    // content, coverUrl or gutenbergId is neither a string nor null.
    [[nodiscard]] static Book fromJson(const Json &object);
};
