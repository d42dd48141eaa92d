/*
 * Turns books to and from JSON, together with their style ranges and contents entries. Style names
 * map both ways through one table. Reading clamps every position to the content length, drops
 * ranges of unknown styles or ranges left empty, and sorts the rest into the order Book.styles
 * keeps.
 */
#include "book.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct StyleName
{
    StyleKind style;
    QStringView name;
};

// Both styleKindName and styleKindNamed search this one table. A StyleKind without an entry here
// is written with an empty name, and that range is skipped on reading.
constexpr std::array<StyleName, 7> styleNames{{
    {StyleKind::italic, u"italic"},
    {StyleKind::bold, u"bold"},
    {StyleKind::smallCaps, u"smallCaps"},
    {StyleKind::heading, u"heading"},
    {StyleKind::blockQuote, u"blockQuote"},
    {StyleKind::verse, u"verse"},
    {StyleKind::sceneBreak, u"sceneBreak"},
}};

// The level is written only for headings, matching the 0 every other style carries.
Json styleRangeJson(const StyleRange &range)
{
    Json object = Json::object();
    object["style"] = json::toStd(styleKindName(range.style));
    object["start"] = range.start;
    object["end"] = range.end;
    if (range.style == StyleKind::heading)
        object["level"] = range.level;
    return object;
}

// nullopt for a style this version does not know, or a range that lies
// wholly outside the content.
std::optional<StyleRange> styleRangeFromJson(const Json &value, qsizetype contentLength)
{
    // Every key is read before the style is looked up, so a malformed entry throws even when its
    // style is unknown.
    const Json &object = json::requireObject(value, "style range");
    const QString name = json::requireString(object, "style");
    const qint64 start = json::requireInt(object, "start");
    const qint64 end = json::requireInt(object, "end");
    const std::optional<qint64> level = json::optionalInt(object, "level");
    const std::optional<StyleKind> style = styleKindNamed(name);
    if (!style)
        return std::nullopt;
    StyleRange range;
    range.style = *style;
    // Clamping comes before the comparison. With 100 units of content, start 90 and end 150 give
    // 90..100; start 120 and end 130 both become 100, and the range is dropped.
    range.start = qsizetype(std::clamp<qint64>(start, 0, contentLength));
    range.end = qsizetype(std::clamp<qint64>(end, 0, contentLength));
    if (range.end <= range.start)
        return std::nullopt;
    if (*style == StyleKind::heading)
        range.level = int(std::clamp<qint64>(level.value_or(1), 1, 6));
    return range;
}

} // namespace

QString bookSourceName(BookSource source)
{
    return source == BookSource::gutenberg ? u"gutenberg"_s : u"file"_s;
}

QString styleKindName(StyleKind style)
{
    for (const StyleName &entry : styleNames) {
        if (entry.style == style)
            return entry.name.toString();
    }
    // Reached only for a style that has no entry in the table.
    return {};
}

std::optional<StyleKind> styleKindNamed(QStringView name)
{
    for (const StyleName &entry : styleNames) {
        if (entry.name == name)
            return entry.style;
    }
    return std::nullopt;
}

void sortStyleRanges(QList<StyleRange> &ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const StyleRange &a, const StyleRange &b) {
        // A tie on start puts the longer range first, so an enclosing range precedes the ranges it
        // holds: 0..10 comes before 0..4. The stable sort keeps equal ranges in their input order.
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
}

Json Book::toJson() const
{
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["title"] = json::toStd(title);
    object["author"] = json::toStd(author);
    object["content"] = json::toStd(content);
    object["source"] = json::toStd(bookSourceName(source));
    object["coverUrl"] = json::fromOptional(coverUrl);
    object["gutenbergId"] = json::fromOptional(gutenbergId);
    if (!styles.isEmpty()) {
        Json ranges = Json::array();
        for (const StyleRange &range : styles)
            ranges.push_back(styleRangeJson(range));
        object["styles"] = std::move(ranges);
    }
    if (!contents.isEmpty()) {
        Json entries = Json::array();
        for (const ContentsItem &item : contents) {
            Json entry = Json::object();
            entry["title"] = json::toStd(item.title);
            entry["position"] = item.position;
            // A depth of 0 is left out and read back as 0.
            if (item.depth > 0)
                entry["depth"] = item.depth;
            entries.push_back(std::move(entry));
        }
        object["contents"] = std::move(entries);
    }
    return object;
}

Book Book::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "book");
    Book book;
    book.id = json::requireString(object, "id");
    book.title = json::requireString(object, "title");
    book.author = json::requireString(object, "author");
    // A missing or null content gives an empty text. Every range then clamps to 0..0 and is
    // dropped, and every contents position becomes 0.
    book.content = json::optionalString(object, "content").value_or(QString());
    // Anything but the exact name "gutenberg" counts as a local file.
    const Json *source = json::find(object, "source");
    book.source = source && source->is_string() && source->get_ref<const std::string &>() == "gutenberg"
                      ? BookSource::gutenberg
                      : BookSource::file;
    book.coverUrl = json::optionalString(object, "coverUrl");
    book.gutenbergId = json::optionalString(object, "gutenbergId");
    if (const Json *ranges = json::optionalArray(object, "styles")) {
        for (const Json &entry : *ranges) {
            if (const std::optional<StyleRange> range = styleRangeFromJson(entry, book.content.size()))
                book.styles.append(*range);
        }
        // Sorted here because the stored order is not relied on.
        sortStyleRanges(book.styles);
    }
    if (const Json *entries = json::optionalArray(object, "contents")) {
        for (const Json &value : *entries) {
            // Unlike a style entry, a malformed contents entry throws rather than being skipped.
            const Json &entry = json::requireObject(value, "contents entry");
            ContentsItem item;
            item.title = json::requireString(entry, "title");
            item.position =
                qsizetype(std::clamp<qint64>(json::requireInt(entry, "position"), 0, book.content.size()));
            // Depth is held to 0 through 32, as the position is held to the content.
            item.depth = int(std::clamp<qint64>(json::optionalInt(entry, "depth").value_or(0), 0, 32));
            book.contents.append(item);
        }
    }
    return book;
}
