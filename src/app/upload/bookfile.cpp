#include "bookfile.h"

#include "parsing/bookparserservice.h"
#include "util/failure.h"

using namespace Qt::StringLiterals;

QStringList bookFileExtensions()
{
    return {u"html"_s, u"htm"_s, u"txt"_s};
}

QString fileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
}

QCoro::Task<Book> bookFromFile(PickedFile file, const BookParserService &parser)
{
    if (!file.bytes)
        throw Failure(u"Could not read file data"_s);
    const QString extension = fileExtension(file.name);
    // fromUtf8 puts U+FFFD in place of every malformed sequence.
    QString text = QString::fromUtf8(*file.bytes);
    if (extension == u"html"_s || extension == u"htm"_s)
        co_return co_await parser.parseHtml(std::move(text), file.name);
    if (extension == u"txt"_s)
        co_return co_await parser.parsePlainText(std::move(text), file.name);
    throw Failure(u"Unsupported file type: "_s + extension);
}
