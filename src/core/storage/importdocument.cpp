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

} // namespace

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
            requireText(book);
            result.books.append(std::move(book));
        }
    }
    if (const Json *logs = json::optionalArray(document, "readingLogs")) {
        for (const Json &element : *logs)
            result.readingLogs.append(ReadingLog::fromJson(json::requireObject(element, "readingLogs[]")));
    }
    if (const Json *settings = json::find(document, "settings"))
        result.settings = AppSettings::fromJson(json::requireObject(*settings, "settings"));
    return result;
}
