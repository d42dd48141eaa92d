#include "parsecommand.h"

#include "commandarguments.h"
#include "models/book.h"
#include "parsing/bookparserservice.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The part of the name after its last ".", or the whole name without one,
// lower-cased: "TXT" counts as "txt".
QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.sliced(dot + 1)).toLower();
}

// What a person checking a file by hand wants to see: the title and author
// found, the size, and where the book's text begins and ends, so a header or
// licence left in, or a lost heading, shows at a glance.
void printSummary(QTextStream &out, const Book &book)
{
    constexpr qsizetype shown = 160;
    const QStringList paragraphs = book.content.isEmpty() ? QStringList() : book.content.split(u"\n\n"_s);
    auto excerpt = [](const QString &paragraph) {
        QString line = paragraph;
        line.replace(u'\n', u" / "_s);
        return line.size() > shown ? line.first(shown) + u"…"_s : line;
    };
    out << u"Title: "_s << book.title << u'\n' << u"Author: "_s << book.author << u'\n' << u"Characters: "_s
        << book.content.size() << u'\n' << u"Paragraphs: "_s << paragraphs.size() << u'\n';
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

    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        err << Failure(u"Could not read file data"_s).consoleText() << u'\n' << path << u": "_s
            << file.errorString() << u'\n';
        return 1;
    }

    const QString fileName = QFileInfo(path).fileName();
    const QString extension = extensionOf(fileName);
    const QString text = QString::fromUtf8(bytes);
    const QString fallbackTitle = title.value_or(fileName);
    const BookParserService parser;
    Book book;
    try {
        if (extension == u"html"_s || extension == u"htm"_s) {
            book = syncWait(parser.parseHtml(text, fallbackTitle));
        } else if (extension == u"txt"_s) {
            book = syncWait(parser.parsePlainText(text, fallbackTitle));
        } else {
            err << Failure(u"Unsupported file type: "_s + extension).consoleText() << u'\n';
            return 1;
        }
    } catch (const Failure &refusal) {
        // A file no book is like (too large, or nested past any real page).
        err << refusal.consoleText() << u'\n' << path << u'\n';
        return 1;
    }
    if (summary)
        printSummary(out, book);
    else
        out << QString::fromUtf8(json::dump(book.toJson())) << u'\n';
    out.flush();
    return 0;
}
