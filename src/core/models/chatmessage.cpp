/*
 * Builds chat messages for each side of the discussion and converts them to and from JSON. Both
 * makers stamp a fresh UUID and the current local time. fromJson reads the page number and
 * timestamp through recordjson.
 */
#include "chatmessage.h"

#include "recordjson.h"
#include "util/uuid.h"

ChatMessage ChatMessage::user(const QString &content, int pageNumber,
                              const std::optional<QString> &quotedText)
{
    return ChatMessage{
        .id = newUuid(),
        .isUser = true,
        .content = content,
        .quotedText = quotedText,
        .pageNumber = pageNumber,
        .timestamp = LocalDateTime::now(),
    };
}

ChatMessage ChatMessage::assistant(const QString &content)
{
    // A reply carries no page, so toJson writes its pageNumber as null.
    return ChatMessage{
        .id = newUuid(),
        .isUser = false,
        .content = content,
        .quotedText = std::nullopt,
        .pageNumber = std::nullopt,
        .timestamp = LocalDateTime::now(),
    };
}

ChatMessage ChatMessage::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "chatMessage");
    // A missing or null cutOff reads as false, and toJson writes the key only when it is true, so
    // a message written and read back compares equal.
    return ChatMessage{
        .id = json::requireString(object, "id"),
        .isUser = json::requireBool(object, "isUser"),
        .content = json::requireString(object, "content"),
        .quotedText = json::optionalString(object, "quotedText"),
        .pageNumber = recordjson::optionalInt32(object, "pageNumber"),
        .timestamp = recordjson::requireDateTime(object, "timestamp"),
        .cutOff = json::optionalBool(object, "cutOff").value_or(false),
    };
}

Json ChatMessage::toJson() const
{
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["isUser"] = isUser;
    object["content"] = json::toStd(content);
    object["quotedText"] = json::fromOptional(quotedText);
    object["pageNumber"] = recordjson::fromOptional(pageNumber);
    object["timestamp"] = recordjson::fromDateTime(timestamp);
    if (cutOff)
        object["cutOff"] = true;
    return object;
}
