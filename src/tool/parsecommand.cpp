#include "parsecommand.h"

#include "commandarguments.h"
#include "models/book.h"
#include "parsing/bookloading.h"
#include "parsing/bookparserservice.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QCoroTask>
#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What a person checking a file by hand wants to see: the title and author
// found, the size, and where the book's text begins and ends, so a header or
// licence left in, or a lost heading, shows at a glance.
void printSummary(QTextStream &out, const Book &book, const QString &encoding)
{
    constexpr qsizetype shown = 160;
    const QStringList paragraphs = book.content.isEmpty() ? QStringList() : book.content.split(u"\n\n"_s);
    auto excerpt = [](const QString &paragraph) {
        QString line = paragraph;
        line.replace(u'\n', u" / "_s);
        return line.size() > shown ? line.first(shown) + u"…"_s : line;
    };
    out << u"Title: "_s << book.title << u'\n' << u"Author: "_s << book.author << u'\n' << u"Encoding: "_s
        << encoding << u'\n' << u"Characters: "_s << book.content.size() << u'\n' << u"Paragraphs: "_s
        << paragraphs.size() << u'\n';
    constexpr qsizetype head = 6;
    constexpr qsizetype tail = 3;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i == head && paragraphs.size() > head + tail) {
            out << u"  …\n"_s;
            i = paragraphs.size() - tail;
        }
        out << u"  ["_s << i + 1 << u"] "_s << excerpt(paragraphs.at(i)) << u'\n';
    }
}

} // namespace

int runParseCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandArguments arguments(
        u"usage: ambleleaf-tool parse FILE [--title T] [--summary]"_s,
        u"Parses a book file as the upload screen does and prints the book as JSON."_s);
    const QCommandLineOption titleOption(u"title"_s, u"The title when the file names none."_s, u"T"_s);
    const QCommandLineOption summaryOption(
        u"summary"_s, u"Prints the title, author, size and the first and last paragraphs "
                      u"instead of JSON."_s);
    arguments.addOption(titleOption);
    arguments.addOption(summaryOption);
    arguments.addPositional(u"FILE"_s, u"A .txt, .html or .htm file."_s);
    if (const std::optional<int> code = arguments.parse(args, out, err))
        return *code;
    const QCommandLineParser &options = arguments.parser();
    const QString path = arguments.onlyPositional(u"FILE"_s, err);
    if (path.isEmpty())
        return 2;
    const std::optional<QString> title =
        options.isSet(titleOption) ? std::optional<QString>(options.value(titleOption)) : std::nullopt;
    const bool summary = options.isSet(summaryOption);

    // The same reading the app does, so that the same files are refused
    // with the same messages: only a regular file of a book's size, read
    // and parsed within the same time limit.
    const QString fileName = QFileInfo(path).fileName();
    const BookParserService parser;
    BookLoadOptions loading;
    loading.fallbackTitle = title;
    LoadedBook loaded;
    try {
        loaded = syncWait(loadBookFile(path, fileName, parser, loading));
    } catch (const Failure &refusal) {
        err << refusal.text() << u'\n' << path << u'\n';
        return 1;
    }
    const Book &book = loaded.book;
    if (summary)
        printSummary(out, book, loaded.encoding);
    else
        out << QString::fromUtf8(json::dump(book.toJson())) << u'\n';
    out.flush();
    return 0;
}
