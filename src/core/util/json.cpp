#include "json.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

namespace {

// Builds the tree from the parser's events. The library's own builder for
// ordered objects looks for every new key among the keys before it, which
// is quadratic in an object's size, and lets the object's storage grow by
// copying, which copies each member's whole subtree and, for a deep one,
// recurses past the end of the stack. Here the members of an open object
// are gathered first and moved into the object once, at its end, and a
// repeated key is found through a hash table once an object is large
// enough for scanning to cost more.
class TreeBuilder
{
public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    TreeBuilder() { m_open.reserve(maxDepth); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return add(Json(value)); }
    bool string(string_t &value) { return add(Json(std::move(value))); }
    bool binary(binary_t &) { return false; } // JSON text has none

    bool start_object(std::size_t) { return open(false); }
    bool key(string_t &name)
    {
        m_open.back().key = std::move(name);
        return true;
    }
    bool end_object()
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        Json object = Json::object();
        auto &members = object.get_ref<Json::object_t &>();
        // Reserved whole: the members are moved in, never copied.
        members.reserve(done.members.size());
        for (auto &[name, value] : done.members)
            members.emplace_back(std::move(name), std::move(value));
        return add(std::move(object));
    }

    bool start_array(std::size_t) { return open(true); }
    bool end_array()
    {
        Json array = std::move(m_open.back().array);
        m_open.pop_back();
        return add(std::move(array));
    }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &error)
    {
        // A number too large for a double is refused by the parser with an
        // error of its own kind; either way the reader hears where.
        m_error = error.id == 406
                      ? u"Invalid JSON at byte %1: a number is out of range"_s.arg(qulonglong(position))
                      : u"Invalid JSON at byte %1"_s.arg(qulonglong(position));
        return false;
    }

    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] Json takeRoot() { return std::move(m_root); }

private:
    // Objects and arrays open at once. Far more than any record or reply
    // needs, and few enough that everything walking a tree recursively
    // (writing, copying, comparing) stays well inside the stack.
    static constexpr std::size_t maxDepth = json::maxDepth;
    // Up to this many members a repeated key is found by scanning.
    static constexpr std::size_t scanLimit = 16;

    using Members = std::vector<std::pair<std::string, Json>>;

    // The members' places by key, for an object large enough that scanning
    // for a repeated key costs more than hashing: open addressing over the
    // members' indices, so a new key allocates nothing but the table's
    // occasional growth, and each key is held once, by its member.
    class KeyTable
    {
    public:
        explicit KeyTable(const Members &members)
        {
            for (std::size_t i = 0; i < members.size(); ++i)
                (void)findOrAdd(members, members[i].first, i);
        }

        // The place of the member named `name`; when there is none, `next`
        // is recorded as its place and nothing is returned.
        std::optional<std::size_t> findOrAdd(const Members &members, const std::string &name,
                                             std::size_t next)
        {
            if ((m_hashes.size() + 1) * 2 > m_slots.size())
                grow();
            const std::size_t hash = std::hash<std::string_view>()(name);
            const std::size_t mask = m_slots.size() - 1;
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                const std::size_t held = m_slots[slot];
                if (held == 0) {
                    m_slots[slot] = next + 1;
                    m_hashes.push_back(hash);
                    return std::nullopt;
                }
                if (m_hashes[held - 1] == hash && members[held - 1].first == name)
                    return held - 1;
            }
        }

    private:
        void grow()
        {
            m_slots.assign(std::max<std::size_t>(64, m_slots.size() * 2), 0);
            const std::size_t mask = m_slots.size() - 1;
            for (std::size_t i = 0; i < m_hashes.size(); ++i) {
                std::size_t slot = m_hashes[i] & mask;
                while (m_slots[slot] != 0)
                    slot = (slot + 1) & mask;
                m_slots[slot] = i + 1;
            }
        }

        std::vector<std::size_t> m_slots;  // a member's place + 1; 0 when free
        std::vector<std::size_t> m_hashes; // by member
    };

    struct Open
    {
        bool isArray = false;
        Json array;
        Members members;
        std::string key;
        std::optional<KeyTable> table; // once past scanLimit
    };

    bool open(bool isArray)
    {
        if (m_open.size() >= maxDepth) {
            m_error = u"Invalid JSON: objects and arrays are nested more than %1 deep"_s.arg(maxDepth);
            return false;
        }
        Open &added = m_open.emplace_back();
        added.isArray = isArray;
        if (isArray)
            added.array = Json::array();
        return true;
    }

    bool add(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open &top = m_open.back();
        if (top.isArray) {
            top.array.get_ref<Json::array_t &>().push_back(std::move(value));
            return true;
        }
        // A repeated key keeps its first place and takes the last value.
        Members &members = top.members;
        std::optional<std::size_t> earlier;
        if (top.table) {
            earlier = top.table->findOrAdd(members, top.key, members.size());
        } else {
            for (std::size_t i = 0; i < members.size() && !earlier; ++i) {
                if (members[i].first == top.key)
                    earlier = i;
            }
        }
        if (earlier) {
            members[*earlier].second = std::move(value);
            return true;
        }
        members.emplace_back(std::move(top.key), std::move(value));
        if (!top.table && members.size() == scanLimit)
            top.table.emplace(members);
        return true;
    }

    std::vector<Open> m_open;
    Json m_root;
    QString m_error;
};

} // namespace

Json parse(std::string_view text)
{
    TreeBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        throw Failure(builder.error());
    return builder.takeRoot();
}

namespace {

QString keyName(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void wrongKind(std::string_view key, QStringView expected, const Json *found)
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

// One kind of field: how a value of it is recognised and read, and what an
// error calls it where the field is required and where it may be null
// (numbers go by one name in both).
template <typename T> struct Kind
{
    QStringView required;
    QStringView optional;
    bool (*is)(const Json &value);
    T (*read)(const Json &value, std::string_view key);
};

const Kind<QString> stringKind{
    u"a string", u"a string or null", [](const Json &value) { return value.is_string(); },
    [](const Json &value, std::string_view) { return toQString(value.get_ref<const std::string &>()); }};

// Unsigned values above qint64 pass the kind check (they are integers) but
// not the reading.
const Kind<qint64> intKind{
    u"an integer", u"an integer", [](const Json &value) { return value.is_number_integer(); },
    [](const Json &value, std::string_view key) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw TypeError(u"%1: integer out of range"_s.arg(keyName(key)));
        return value.get<qint64>();
    }};

const Kind<double> realKind{u"a number", u"a number", [](const Json &value) { return value.is_number(); },
                            [](const Json &value, std::string_view) { return value.get<double>(); }};

const Kind<bool> boolKind{u"a boolean", u"a boolean or null",
                          [](const Json &value) { return value.is_boolean(); },
                          [](const Json &value, std::string_view) { return value.get<bool>(); }};

// Arrays are handed back in place, not copied.
const Kind<const Json *> arrayKind{u"an array", u"an array or null",
                                   [](const Json &value) { return value.is_array(); },
                                   [](const Json &value, std::string_view) { return &value; }};

const Kind<const Json *> objectKind{u"an object", u"an object or null",
                                    [](const Json &value) { return value.is_object(); },
                                    [](const Json &value, std::string_view) { return &value; }};

// A value that must be of the kind; `key` names it in the error.
template <typename T> T checked(const Json *value, std::string_view key, const Kind<T> &kind)
{
    if (!value || !kind.is(*value))
        wrongKind(key, kind.required, value);
    return kind.read(*value, key);
}

// A member that must be there, of the kind; null is a wrong kind.
template <typename T> T required(const Json &object, std::string_view key, const Kind<T> &kind)
{
    return checked(member(object, key), key, kind);
}

// A member that may be missing or null, and is otherwise of the kind.
template <typename T> std::optional<T> optional(const Json &object, std::string_view key, const Kind<T> &kind)
{
    const Json *value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!kind.is(*value))
        wrongKind(key, kind.optional, value);
    return kind.read(*value, key);
}

} // namespace

const Json *find(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

const Json &requireObject(const Json &value, std::string_view what)
{
    return *checked(&value, what, objectKind);
}

QString requireString(const Json &object, std::string_view key)
{
    return required(object, key, stringKind);
}

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    return optional(object, key, stringKind);
}

qint64 requireInt(const Json &object, std::string_view key)
{
    return required(object, key, intKind);
}

std::optional<qint64> optionalInt(const Json &object, std::string_view key)
{
    return optional(object, key, intKind);
}

double requireReal(const Json &object, std::string_view key)
{
    return required(object, key, realKind);
}

std::optional<double> optionalReal(const Json &object, std::string_view key)
{
    return optional(object, key, realKind);
}

bool requireBool(const Json &object, std::string_view key)
{
    return required(object, key, boolKind);
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    return optional(object, key, boolKind);
}

const Json &requireArray(const Json &object, std::string_view key)
{
    return *required(object, key, arrayKind);
}

const Json *optionalArray(const Json &object, std::string_view key)
{
    return optional(object, key, arrayKind).value_or(nullptr);
}

} // namespace json
