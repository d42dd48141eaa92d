#include "book.h"

using namespace Qt::StringLiterals;

QString bookSourceName(BookSource source)
{
    return source == BookSource::gutenberg ? u"gutenberg"_s : u"file"_s;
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
    return object;
}

Book Book::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "book");
    Book book;
    book.id = json::requireString(object, "id");
    book.title = json::requireString(object, "title");
    book.author = json::requireString(object, "author");
    book.content = json::optionalString(object, "content").value_or(QString());
    // Anything but the exact name "gutenberg" counts as a local file.
    const Json *source = json::find(object, "source");
    book.source = source && source->is_string() && source->get_ref<const std::string &>() == "gutenberg"
                      ? BookSource::gutenberg
                      : BookSource::file;
    book.coverUrl = json::optionalString(object, "coverUrl");
    book.gutenbergId = json::optionalString(object, "gutenbergId");
    return book;
}
