/*
 * Reads date-times and int-sized integers out of JSON objects on top of the checked readers of
 * util/json.h, and builds the messages for failing array elements. Every failure is a TypeError
 * whose message starts with the key's name.
 */
#include "recordjson.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace recordjson {

namespace {

QString keyName(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

int narrow(qint64 value, std::string_view key)
{
    // The JSON reader yields a 64-bit value. One outside int, such as 3000000000, is refused here
    // instead of being cut down by the cast below.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw TypeError(u"%1: integer out of range"_s.arg(keyName(key)));
    return int(value);
}

} // namespace

LocalDateTime requireDateTime(const Json &object, std::string_view key)
{
    const QString text = json::requireString(object, key);
    const std::optional<LocalDateTime> time = LocalDateTime::parse(text);
    if (!time) {
        // A long stray text is cut so the message stays readable.
        const QString shown = text.size() > 40 ? text.left(40) + u"…"_s : text;
        throw TypeError(u"%1: expected a date-time, found \"%2\""_s.arg(keyName(key), shown));
    }
    return *time;
}

int requireInt32(const Json &object, std::string_view key)
{
    return narrow(json::requireInt(object, key), key);
}

std::optional<int> optionalInt32(const Json &object, std::string_view key)
{
    const std::optional<qint64> value = json::optionalInt(object, key);
    if (!value)
        return std::nullopt;
    return narrow(*value, key);
}

void rethrowInElement(const TypeError &error, std::string_view key, qsizetype index)
{
    // Messages nest as lists nest: "pageNumber: …" met in element 3 of "pageSummaries" becomes
    // "pageSummaries[3].pageNumber: …", and an enclosing list puts its own place in front again.
    throw TypeError(u"%1[%2].%3"_s.arg(keyName(key)).arg(index).arg(error.message()));
}

void rejectElement(const Json &element, std::string_view key, qsizetype index)
{
    throw TypeError(
        u"%1[%2]: expected an object, found %3"_s.arg(keyName(key)).arg(index).arg(json::kindName(element)));
}

} // namespace recordjson
