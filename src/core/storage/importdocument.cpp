#include "importdocument.h"

#include "parsing/textclasses.h"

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

    ImportDocument result;
    if (const Json *books = json::optionalArray(document, "books")) {
        for (const Json &element : *books) {
            Book book = Book::fromJson(json::requireObject(element, "books[]"));
            checkBook(book, result.books.size());
            result.books.append(std::move(book));
        }
    }
    if (const Json *logs = json::optionalArray(document, "readingLogs")) {
        for (const Json &element : *logs) {
            ReadingLog log = ReadingLog::fromJson(json::requireObject(element, "readingLogs[]"));
            checkReadingLog(log, result.readingLogs.size());
            result.readingLogs.append(std::move(log));
        }
    }
    if (const Json *settings = json::find(document, "settings"))
        result.settings = AppSettings::fromJson(json::requireObject(*settings, "settings"));
    return result;
}
