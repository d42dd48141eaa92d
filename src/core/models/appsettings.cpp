/*
 * Reads and writes the user's settings as JSON, bounding both sizes wherever a value enters.
 * fromJson runs stored numbers through the same bounds the copyWith methods use. The readers for
 * chatDrawerSize and justifyText fall back to their defaults instead of throwing.
 */
#include "appsettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr double defaultFontSize = 18.0;
constexpr double defaultChatDrawerSize = 0.5;

// The characters trimmed() strips: tab through carriage return, space, the Unicode space
// characters, the line and paragraph separators, and U+FEFF.
bool isTrimmedSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

// Cuts those characters from both ends; an empty or all-space string comes back empty, which
// parseDecimal then refuses.
QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text.at(start)))
        ++start;
    while (end > start && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// A decimal number such as "0.75", "-1", ".5" or "2.5e-1"; nothing else.
std::optional<double> parseDecimal(const QString &text)
{
    static const QRegularExpression decimal(uR"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)"_s);
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A value too large for a double would come back infinite, which no
    // JSON text can carry back.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A number is taken as it is, and a string such as " 0.75 " is trimmed and parsed. Any other kind,
// or a string that is not a decimal, gives 0.5, which fromJson then bounds.
double readChatDrawerSize(const Json &object)
{
    const Json *value = json::find(object, "chatDrawerSize");
    if (!value)
        return defaultChatDrawerSize;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return parseDecimal(trimmed(json::toQString(value->get_ref<const std::string &>())))
            .value_or(defaultChatDrawerSize);
    return defaultChatDrawerSize;
}

// A setting added later: anything but a boolean (a file from before it,
// or one edited by hand) leaves the default, so no import fails on it.
bool readJustifyText(const Json &object)
{
    const Json *value = json::find(object, "justifyText");
    return value && value->is_boolean() ? value->get<bool>() : true;
}

} // namespace

double AppSettings::boundedFontSize(double size)
{
    // NaN is caught first because std::clamp would hand it back unchanged; otherwise 30 becomes 24
    // and 8 becomes 12.
    return std::isnan(size) ? defaultFontSize : std::clamp(size, minFontSize, maxFontSize);
}

double AppSettings::boundedChatDrawerSize(double size)
{
    return std::isnan(size) ? defaultChatDrawerSize : std::clamp(size, minChatDrawerSize, maxChatDrawerSize);
}

AppSettings AppSettings::copyWithApiKey(const std::optional<QString> &key) const
{
    // Each copyWith copies the whole struct before replacing one field, so every other field is
    // carried over.
    AppSettings copy = *this;
    copy.apiKey = key;
    return copy;
}

AppSettings AppSettings::copyWithDarkMode(bool dark) const
{
    AppSettings copy = *this;
    copy.darkMode = dark;
    return copy;
}

AppSettings AppSettings::copyWithFontSize(double size) const
{
    AppSettings copy = *this;
    copy.fontSize = boundedFontSize(size);
    return copy;
}

AppSettings AppSettings::copyWithChatDrawerSize(double size) const
{
    AppSettings copy = *this;
    copy.chatDrawerSize = boundedChatDrawerSize(size);
    return copy;
}

AppSettings AppSettings::copyWithJustifyText(bool justify) const
{
    AppSettings copy = *this;
    copy.justifyText = justify;
    return copy;
}

Json AppSettings::toJson() const
{
    Json object = Json::object();
    object["darkMode"] = darkMode;
    object["fontSize"] = fontSize;
    object["chatDrawerSize"] = chatDrawerSize;
    object["justifyText"] = justifyText;
    return object;
}

AppSettings AppSettings::fromJson(const Json &value)
{
    // A value that is not an object throws here. A missing or null darkMode gives true, and a
    // missing fontSize gives 18, as the struct defaults do; a stored fontSize of 40 is read as 24.
    const Json &object = json::requireObject(value, "settings");
    return AppSettings{
        .apiKey = json::optionalString(object, "apiKey"),
        .darkMode = json::optionalBool(object, "darkMode").value_or(true),
        .fontSize = boundedFontSize(json::optionalReal(object, "fontSize").value_or(defaultFontSize)),
        .chatDrawerSize = boundedChatDrawerSize(readChatDrawerSize(object)),
        .justifyText = readJustifyText(object),
    };
}
