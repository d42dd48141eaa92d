/*
 * Turns a picked file into a Book by handing it to the shared loader along with the caller's
 * cancellation, and lists the extensions a book file may have.
 */
#include "bookfile.h"

#include "parsing/bookloading.h"
#include "util/failure.h"

using namespace Qt::StringLiterals;

QStringList bookFileExtensions()
{
    return {u"epub"_s, u"html"_s, u"htm"_s, u"txt"_s};
}

QString fileExtension(const QString &fileName)
{
    // Lowercases what follows the last dot, so Notes.EPUB gives epub. A name without a dot comes
    // back whole, lowercased.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
}

namespace {

[[noreturn]] void failUnreadable()
{
    throw Failure(u"Could not read file data"_s);
}

} // namespace

QCoro::Task<Book> bookFromFile(PickedFile file, const BookParserService &parser,
                               LoadCancellation *cancellation)
{
    BookLoadOptions options;
    options.cancellation = cancellation;
    // Bytes in memory take precedence over a path. With neither, the load fails before it starts.
    if (file.bytes) {
        QCoro::Task<LoadedBook> loading = loadBookBytes(std::move(*file.bytes), file.name, parser, options);
        LoadedBook loaded = co_await loading;
        Book book = std::move(loaded.book);
        co_return book;
    }
    if (file.path.isEmpty())
        failUnreadable();
    QCoro::Task<LoadedBook> loading = loadBookFile(file.path, file.name, parser, options);
    LoadedBook loaded = co_await loading;
    Book book = std::move(loaded.book);
    co_return book;
}
