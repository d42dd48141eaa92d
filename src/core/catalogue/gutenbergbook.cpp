/*
 * Turns one catalogue result object into a GutenbergBook and builds the addresses of its files.
 * fromJson reads the id through idText, cleans the title and the first author's name with
 * stripBom, and keeps the format keys in the order the object yields them. textPath chooses among
 * those keys, and the two Url methods put the chosen path on a book site through withPath.
 */
#include "gutenbergbook.h"

#include "httptext.h"
#include "util/url.h"

using namespace Qt::StringLiterals;

namespace {

// U+FEFF is on this list, so a mark that stripBom's two checks leave at either end, such as a
// second one, is trimmed too.
bool isTrimmable(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Drops a leading byte-order mark (as U+FEFF, then as the three characters
// a UTF-8 mark becomes when read as Latin-1) and trims the rest.
QString stripBom(QString text)
{
    if (text.isEmpty())
        return text;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.startsWith(u"\u00EF\u00BB\u00BF"))
        text.remove(0, 3);
    qsizetype begin = 0;
    qsizetype end = text.size();
    // A name made only of these characters comes back empty, not as the "Untitled" or "Unknown
    // Author" fallback.
    while (begin < end && isTrimmable(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// The text form of the catalogue number: 84 becomes "84".
QString idText(const Json &object)
{
    // A number or a boolean is written out by json::dump. A null, an array, an object or a missing
    // id throws.
    const Json *id = json::find(object, "id");
    if (id && id->is_string())
        return json::toQString(id->get_ref<const std::string &>());
    if (id && (id->is_number() || id->is_boolean()))
        return QString::fromLatin1(json::dump(*id));
    throw TypeError(
        u"id: expected an integer or a string, found %1"_s.arg(id ? json::kindName(*id) : u"nothing"_s));
}

QString authorOf(const Json &object)
{
    // Only the first author is read, and it must be an object. A missing or empty array, or a
    // first author without "name", gives the fallback.
    const Json *authors = json::optionalArray(object, "authors");
    if (!authors || authors->empty())
        return u"Unknown Author"_s;
    const Json &first = json::requireObject(authors->front(), "authors[0]");
    const std::optional<QString> name = json::optionalString(first, "name");
    return name ? stripBom(*name) : u"Unknown Author"_s;
}

} // namespace

GutenbergBook GutenbergBook::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "book");
    GutenbergBook book;
    book.id = idText(object);
    book.title = stripBom(json::optionalString(object, "title").value_or(u"Untitled"_s));
    book.author = authorOf(object);
    // "formats" may be absent, but when present it must be an object. Its keys are the MIME types,
    // and only its "image/jpeg" value is read, as the cover.
    if (const Json *found = json::find(object, "formats")) {
        const Json &formats = json::requireObject(*found, "formats");
        for (auto it = formats.begin(); it != formats.end(); ++it)
            book.formats.append(json::toQString(it.key()));
        book.coverUrl = json::optionalString(formats, "image/jpeg");
    }
    return book;
}

QUrl GutenbergBook::defaultBookSite()
{
    return QUrl(u"https://www.gutenberg.org"_s);
}

QString GutenbergBook::textPath() const
{
    // For id "84" listing "text/plain; charset=utf-8", the result is "/ebooks/84.txt.utf-8";
    // listing neither type gives "/cache/epub/84/pg84.txt".
    if (formats.contains(u"text/plain; charset=utf-8"_s))
        return u"/ebooks/"_s + id + u".txt.utf-8"_s;
    if (formats.contains(u"text/plain"_s))
        return u"/ebooks/"_s + id + u".txt"_s;
    return u"/cache/epub/"_s + id + u"/pg"_s + id + u".txt"_s;
}

QString GutenbergBook::htmlPath() const
{
    // The formats are not consulted: id 84 always gives "/cache/epub/84/pg84-images.html".
    return u"/cache/epub/"_s + id + u"/pg"_s + id + u"-images.html"_s;
}

QUrl GutenbergBook::textUrl(const QUrl &bookSite) const
{
    return withPath(bookSite, textPath());
}

QUrl GutenbergBook::htmlUrl(const QUrl &bookSite) const
{
    return withPath(bookSite, htmlPath());
}
