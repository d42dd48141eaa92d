#pragma once

#include "failure.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Records keep their keys in a fixed order, so every JSON value is ordered.
using Json = nlohmann::ordered_json;

namespace json {

[[nodiscard]] inline QString toQString(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

[[nodiscard]] inline std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

// "a string", "an integer", "a real", ... for error messages.
[[nodiscard]] QString kindName(const Json &value);

// Compact text with non-ASCII characters written as themselves.
[[nodiscard]] QByteArray dump(const Json &value);

// How deeply objects and arrays may nest in a parsed text.
inline constexpr std::size_t maxDepth = 256;

// Parses a JSON text; fails with a Failure naming the position of the
// fault, or saying that the text nests deeper than maxDepth. Takes time in
// proportion to the text, however many keys an object has. A key given
// twice keeps its first place and takes its last value.
[[nodiscard]] Json parse(std::string_view text);

// Checked readers. `key` names the field in the error text, e.g.
// "pageNumber: expected an integer, found a real". Optional readers give
// nullopt for a missing key or null.
[[nodiscard]] const Json &requireObject(const Json &value, std::string_view what);
[[nodiscard]] QString requireString(const Json &object, std::string_view key);
[[nodiscard]] std::optional<QString> optionalString(const Json &object, std::string_view key);
[[nodiscard]] qint64 requireInt(const Json &object, std::string_view key);
[[nodiscard]] std::optional<qint64> optionalInt(const Json &object, std::string_view key);
[[nodiscard]] double requireReal(const Json &object, std::string_view key);
[[nodiscard]] std::optional<double> optionalReal(const Json &object, std::string_view key);
[[nodiscard]] bool requireBool(const Json &object, std::string_view key);
[[nodiscard]] std::optional<bool> optionalBool(const Json &object, std::string_view key);
[[nodiscard]] const Json &requireArray(const Json &object, std::string_view key);
[[nodiscard]] const Json *optionalArray(const Json &object, std::string_view key);

// The value at key, or nullptr when the key is missing or null.
[[nodiscard]] const Json *find(const Json &object, std::string_view key);

[[nodiscard]] inline Json fromOptional(const std::optional<QString> &text)
{
    return text ? Json(toStd(*text)) : Json(nullptr);
}

} // namespace json
