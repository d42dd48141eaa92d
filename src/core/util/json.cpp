#include "json.h"

using namespace Qt::StringLiterals;

namespace json {

QString kindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return u"null"_s;
    case Json::value_t::boolean:
        return u"a boolean"_s;
    case Json::value_t::string:
        return u"a string"_s;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return u"an integer"_s;
    case Json::value_t::number_float:
        return u"a real"_s;
    case Json::value_t::array:
        return u"an array"_s;
    case Json::value_t::object:
        return u"an object"_s;
    default:
        return u"an unknown value"_s;
    }
}

QByteArray dump(const Json &value)
{
    // Replacement keeps a stray invalid byte in a stored text from making
    // the whole record unwritable.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json parse(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error &error) {
        throw Failure(u"Invalid JSON at byte %1"_s.arg(qulonglong(error.byte)));
    }
}

namespace {

QString keyName(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void wrongKind(std::string_view key, const QString &expected, const Json *found)
{
    const QString foundText = found ? kindName(*found) : u"nothing"_s;
    throw TypeError(u"%1: expected %2, found %3"_s.arg(keyName(key), expected, foundText));
}

const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

qint64 asInt(const Json &value, std::string_view key)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw TypeError(u"%1: integer out of range"_s.arg(keyName(key)));
        return qint64(number);
    }
    if (!value.is_number_integer())
        wrongKind(key, u"an integer"_s, &value);
    return value.get<qint64>();
}

double asReal(const Json &value, std::string_view key)
{
    if (!value.is_number())
        wrongKind(key, u"a number"_s, &value);
    return value.get<double>();
}

} // namespace

const Json *find(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

const Json &requireObject(const Json &value, std::string_view what)
{
    if (!value.is_object())
        wrongKind(what, u"an object"_s, &value);
    return value;
}

QString requireString(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        wrongKind(key, u"a string"_s, value);
    return toQString(value->get_ref<const std::string &>());
}

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, u"a string or null"_s, value);
    return toQString(value->get_ref<const std::string &>());
}

qint64 requireInt(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        wrongKind(key, u"an integer"_s, nullptr);
    return asInt(*value, key);
}

std::optional<qint64> optionalInt(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    return asInt(*value, key);
}

double requireReal(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        wrongKind(key, u"a number"_s, nullptr);
    return asReal(*value, key);
}

std::optional<double> optionalReal(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    return asReal(*value, key);
}

bool requireBool(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_boolean())
        wrongKind(key, u"a boolean"_s, value);
    return value->get<bool>();
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key, u"a boolean or null"_s, value);
    return value->get<bool>();
}

const Json &requireArray(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_array())
        wrongKind(key, u"an array"_s, value);
    return *value;
}

const Json *optionalArray(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (value && !value->is_array())
        wrongKind(key, u"an array or null"_s, value);
    return value;
}

} // namespace json
