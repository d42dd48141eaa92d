#pragma once

#include "util/json.h"
#include "util/localdatetime.h"
#include "util/uuid.h"

#include <QString>

#include <optional>

// One message of the discussion with the reading companion.
struct ChatMessage
{
    QString id = newUuid();
    bool isUser = false;
    QString content = {};                   // the reader's text, or the reply as received (Markdown)
    std::optional<QString> quotedText = {}; // the passage highlighted when sending
    std::optional<int> pageNumber = {};     // 1-based page being read when sending
    LocalDateTime timestamp = LocalDateTime::now();
    // A reply that stopped before its end (the connection broke, the app
    // quit or was killed while it was written): `content` is the part that
    // had come. Written only when set, so logs without it read as before.
    bool cutOff = false;

    // A reader's message, with a fresh id and the time now.
    [[nodiscard]] static ChatMessage user(const QString &content, int pageNumber,
                                          const std::optional<QString> &quotedText = std::nullopt);
    // A companion's reply: no quote and no page.
    [[nodiscard]] static ChatMessage assistant(const QString &content);

    // Every key is written; an absent quote or page is written as null.
    // "cutOff" comes last, and only for a reply that was cut off.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when id, isUser, content or timestamp is missing or of
    // the wrong kind, when quotedText or pageNumber holds another kind than
    // its own or null, when timestamp is not a date-time, or when cutOff is
    // neither a boolean nor null.
    [[nodiscard]] static ChatMessage fromJson(const Json &object);

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};
