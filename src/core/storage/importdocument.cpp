#include "importdocument.h"

#include "parsing/booklimits.h"
#include "parsing/textclasses.h"

#include <QHash>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// A book without text cannot be paginated or read; the library never takes
// one, by any path.
void requireText(const Book &book)
{
    if (textclasses::trimmed(book.content).isEmpty())
        throw Failure(u"Book \"%1\" has no text"_s.arg(book.title));
}

// An id is a key in a box, and a book's id also begins the keys of its
// cached pages, which the box limits to 255 bytes: an id is refused well
// before a save could fail half-way through the import.
constexpr qsizetype maxIdBytes = 200;

QString counted(qint64 count)
{
    return QLocale(QLocale::English).toString(count);
}

// A book's text is held to what a book file may give, however it comes:
// past that, pagination and storage would be handed what the parser
// refuses.
void requireBoundedText(const Book &book)
{
    if (book.content.size() > booklimits::maxContentLength)
        throw Failure(u"Book \"%1\" is too long to import: its text has %2 characters, more than the %3 a "
                      u"book may have"_s.arg(book.title, counted(book.content.size()),
                                             counted(booklimits::maxContentLength)));
}

// A document from a later version of the app may hold records this one
// would read wrongly or only in part; it is refused whole.
void requireReadableVersion(const Json &document)
{
    const Json *version = json::find(document, "version");
    if (!version || version->is_null())
        return;
    if (!version->is_number_integer())
        throw TypeError(u"version: expected an integer, found %1"_s.arg(json::kindName(*version)));
    const bool later = version->is_number_unsigned()
                           ? version->get<quint64>() > quint64(ImportDocument::formatVersion)
                           : version->get<qint64>() > ImportDocument::formatVersion;
    if (later)
        throw Failure(
            u"This file was exported by a newer version of Ambleleaf (export format %1); this "
            u"version reads format %2 and older. Update Ambleleaf to import it."_s.arg(
                QString::fromStdString(version->dump()), QString::number(ImportDocument::formatVersion)));
}

// The second record with an id would silently replace the first.
class UniqueIds
{
public:
    explicit UniqueIds(const char *list) : m_list(list) {}

    void add(const QString &id, qsizetype index)
    {
        const auto first = m_seen.constFind(id);
        if (first != m_seen.constEnd())
            throw Failure(u"%1[%2] has the same id as %1[%3] (\"%4\"); each may be in a document only once"_s
                              .arg(QLatin1StringView(m_list))
                              .arg(index)
                              .arg(first.value())
                              .arg(id));
        m_seen.insert(id, index);
    }

private:
    const char *m_list;
    QHash<QString, qsizetype> m_seen;
};

void requireId(const QString &id, const char *list, qsizetype index, const char *field)
{
    const auto where = [&] {
        return u"%1[%2].%3"_s.arg(QLatin1StringView(list)).arg(index).arg(QLatin1StringView(field));
    };
    if (id.isEmpty())
        throw Failure(u"%1: an id must not be empty"_s.arg(where()));
    if (id.toUtf8().size() > maxIdBytes)
        throw Failure(u"%1: an id must be at most %2 bytes long"_s.arg(where()).arg(maxIdBytes));
}

} // namespace

void ImportDocument::checkBook(const Book &book, qsizetype index)
{
    requireId(book.id, "books", index, "id");
    requireText(book);
    requireBoundedText(book);
}

void ImportDocument::checkReadingLog(const ReadingLog &log, qsizetype index)
{
    requireId(log.id(), "readingLogs", index, "id");
    requireId(log.bookId(), "readingLogs", index, "bookId");
}

ImportDocument ImportDocument::parse(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const Json document = json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!document.is_object())
        throw TypeError(u"Import: expected a JSON object, found %1"_s.arg(json::kindName(document)));

    requireReadableVersion(document);

    ImportDocument result;
    if (const Json *books = json::optionalArray(document, "books")) {
        UniqueIds ids("books");
        for (const Json &element : *books) {
            Book book = Book::fromJson(json::requireObject(element, "books[]"));
            checkBook(book, result.books.size());
            ids.add(book.id, result.books.size());
            result.books.append(std::move(book));
        }
    }
    if (const Json *logs = json::optionalArray(document, "readingLogs")) {
        UniqueIds ids("readingLogs");
        for (const Json &element : *logs) {
            ReadingLog log = ReadingLog::fromJson(json::requireObject(element, "readingLogs[]"));
            checkReadingLog(log, result.readingLogs.size());
            ids.add(log.id(), result.readingLogs.size());
            result.readingLogs.append(std::move(log));
        }
    }
    if (const Json *settings = json::find(document, "settings"))
        result.settings = AppSettings::fromJson(json::requireObject(*settings, "settings"));
    return result;
}
