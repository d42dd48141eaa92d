/*
 * Reads the two parts of a stored book record straight from its bytes, without decoding the whole
 * JSON. contentRange finds where the text's value lies: after the first `,"content":` and before
 * the last `,"source":`. withoutContent parses only the short head and tail around that value as
 * two small objects, checks their keys, merges them and builds the Book. content turns the JSON
 * string literal into UTF-8 with unescape, then into a QString. Both return nothing when the
 * record is not in the expected shape, so the caller can decode it in full instead.
 */
#include "storedbook.h"

#include "util/failure.h"
#include "util/json.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView contentKey = ",\"content\":";
constexpr QByteArrayView sourceKey = ",\"source\":";

// Where the text's JSON value lies in the record: [begin, end).
struct ContentRange
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Inside a JSON string every quote is escaped, so neither key can occur
// in one: the first `,"content":` is the key of the text, and the last
// `,"source":` the key after it.
std::optional<ContentRange> contentRange(QByteArrayView record)
{
    // A record with any other start, such as whitespace after the brace, or anything after its
    // last brace, is not in the shape and is left to the full decode.
    if (!record.startsWith("{\"id\":") || !record.endsWith('}'))
        return std::nullopt;
    const qsizetype key = record.indexOf(contentKey);
    const qsizetype source = record.lastIndexOf(sourceKey);
    if (key < 0 || source < 0)
        return std::nullopt;
    // begin is the byte after the colon and end is the comma of the source key, so for
    // `..."content":"hi","source":...` the range holds exactly `"hi"`.
    const ContentRange range{key + contentKey.size(), source};
    // This fails when the source key comes before the content key, or when the value between them
    // is empty.
    if (range.end <= range.begin)
        return std::nullopt;
    return range;
}

Json parseView(QByteArrayView bytes)
{
    return json::parse(std::string_view(bytes.data(), size_t(bytes.size())));
}

// Keys that are listed but missing are allowed; only an extra key, or a value that is not an
// object, gives false.
bool onlyKeys(const Json &object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object())
        return false;
    for (const auto &[name, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), name) == keys.end())
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<char16_t> hex4(QByteArrayView text, qsizetype at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return char16_t(value);
}

// Writes one to four bytes according to the code point's range; for example U+00E9 gives 0xC3
// 0xA9.
void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

// The JSON string literal `literal` (quotes included) as UTF-8; nothing
// when it is not one sound string: a quote or control character left
// bare, an unknown escape, a lone surrogate.
std::optional<QByteArray> unescape(QByteArrayView literal)
{
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        return std::nullopt;
    const QByteArrayView text = literal.sliced(1, literal.size() - 2);
    QByteArray out;
    out.reserve(text.size());
    // Ordinary bytes, raw UTF-8 above 0x7F included, are not copied one by one: they are appended
    // as a single slice at the next escape or at the end.
    qsizetype run = 0; // start of the bytes copied as they are
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '\\' && c != '"' && c >= 0x20) {
            ++i;
            continue;
        }
        // A bare quote, a control byte below 0x20, or a backslash as the last byte all fail.
        if (c != '\\' || i + 1 >= size)
            return std::nullopt;
        out.append(text.sliced(run, i - run));
        const char kind = text[i + 1];
        i += 2;
        switch (kind) {
        case '"':
            out.append('"');
            break;
        case '\\':
            out.append('\\');
            break;
        case '/':
            out.append('/');
            break;
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'u': {
            const std::optional<char16_t> unit = hex4(text, i);
            if (!unit)
                return std::nullopt;
            i += 4;
            char32_t code = *unit;
            if (QChar::isHighSurrogate(*unit)) {
                if (i + 6 > size || text[i] != '\\' || text[i + 1] != 'u')
                    return std::nullopt;
                const std::optional<char16_t> low = hex4(text, i + 2);
                if (!low || !QChar::isLowSurrogate(*low))
                    return std::nullopt;
                i += 6;
                code = QChar::surrogateToUcs4(*unit, *low);
            } else if (QChar::isLowSurrogate(*unit)) {
                return std::nullopt;
            }
            appendUtf8(out, code);
            break;
        }
        default:
            return std::nullopt;
        }
        // The next plain run starts after the escape that was just consumed.
        run = i;
    }
    out.append(text.sliced(run, size - run));
    return out;
}

} // namespace

namespace storedbook {

std::optional<Book> withoutContent(const QByteArray &record)
{
    const QByteArrayView bytes(record);
    const std::optional<ContentRange> range = contentRange(bytes);
    if (!range)
        return std::nullopt;
    const QByteArrayView value = bytes.sliced(range->begin, range->end - range->begin);
    // The text must be a string (or null) for the record to build.
    if (value != "null" && (value.size() < 2 || value.front() != '"' || value.back() != '"'))
        return std::nullopt;
    Json head;
    Json tail;
    try {
        // The bytes before `,"content":` plus a closing brace form {id, title, author}; the tail
        // starts after the comma at end, so it reads {"source":...}.
        QByteArray headText = bytes.first(range->begin - contentKey.size()).toByteArray();
        headText.append('}');
        QByteArray tailText("{");
        tailText.append(bytes.sliced(range->end + 1));
        head = parseView(headText);
        tail = parseView(tailText);
    } catch (const Failure &) {
        return std::nullopt;
    }
    // Any other key means the record was not written in the fixed order this code expects.
    if (!onlyKeys(head, {"id", "title", "author"}) || !onlyKeys(tail, {"source", "coverUrl", "gutenbergId"}))
        return std::nullopt;
    // The merged object has no "content" member; Book::fromJson may still throw on fields of the
    // wrong kind.
    for (const auto &[name, field] : tail.items())
        head[name] = field;
    return Book::fromJson(head);
}

std::optional<QString> content(const QByteArray &record)
{
    const QByteArrayView bytes(record);
    const std::optional<ContentRange> range = contentRange(bytes);
    if (!range)
        return std::nullopt;
    const QByteArrayView value = bytes.sliced(range->begin, range->end - range->begin);
    // A null text gives an empty string, not nothing, so it is not confused with a damaged record.
    if (value == "null")
        return QString();
    const std::optional<QByteArray> utf8 = unescape(value);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

} // namespace storedbook
