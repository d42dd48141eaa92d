#include "bookfile.h"

#include "parsing/booklimits.h"
#include "parsing/bookparserservice.h"
#include "parsing/booktextcheck.h"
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

namespace {

[[noreturn]] void refuse(const QString &fileName, const QString &problem)
{
    throw Failure(u"Cannot add \""_s + fileName + u"\": it "_s + problem);
}

} // namespace

QCoro::Task<Book> bookFromFile(PickedFile file, const BookParserService &parser)
{
    if (!file.bytes)
        throw Failure(u"Could not read file data"_s);
    const QString extension = fileExtension(file.name);
    const bool html = extension == u"html"_s || extension == u"htm"_s;
    if (!html && extension != u"txt"_s)
        throw Failure(u"Unsupported file type: "_s + extension);
    // fromUtf8 puts U+FFFD in place of every malformed sequence.
    QString text = QString::fromUtf8(*file.bytes);
    if (const auto problem = bookTextProblem(text))
        refuse(file.name, *problem);
    // Parsed off the window's thread; a text past the parser's limits (too
    // long, HTML nested too deep) is refused with the limit it passed.
    QCoro::Task<Book> parsing = html ? parser.parseHtml(std::move(text), file.name)
                                     : parser.parsePlainText(std::move(text), file.name);
    Book book;
    std::optional<QString> refusal;
    try {
        book = co_await parsing;
    } catch (const BookRefused &refused) {
        refusal = refused.problem();
    }
    if (refusal)
        refuse(file.name, *refusal);
    if (const auto problem = bookContentProblem(book.content))
        refuse(file.name, *problem);
    co_return book;
}
