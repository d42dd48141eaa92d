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

#include <algorithm>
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
    // Paragraphs that keep line breaks: those set line by line (verse, a
    // play's speeches) and, apart, any the parser failed to reflow.
    qsizetype setByLine = 0;
    qsizetype unflowed = 0;
    qsizetype at = 0;
    for (const QString &paragraph : paragraphs) {
        if (paragraph.contains(u'\n')) {
            const bool verse =
                std::any_of(book.styles.cbegin(), book.styles.cend(), [&](const StyleRange &r) {
                    return r.style == StyleKind::verse && r.start <= at && r.end >= at + paragraph.size();
                });
            ++(verse ? setByLine : unflowed);
        }
        at += paragraph.size() + 2;
    }
    out << u"Set line by line: "_s << setByLine << u'\n' << u"Line breaks left unflowed: "_s << unflowed
        << u'\n';
    // The book's own contents (an EPUB's navigation), nested entries
    // indented, each with the start of the text it goes to.
    if (!book.contents.isEmpty()) {
        out << u"Contents: "_s << book.contents.size() << u'\n';
        for (const ContentsItem &item : book.contents) {
            const QString start = book.content.mid(item.position, 40).section(u'\n', 0, 0);
            out << QString(2 * (item.depth + 1), u' ') << item.title << u" → "_s << start << u'\n';
        }
    }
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

// Every style range of the book, one a line: the style, its positions and
// the text it covers, so what the parser took for italics, headings or
// verse can be checked against the file by eye.
void printStyles(QTextStream &out, const Book &book)
{
    constexpr qsizetype shown = 60;
    for (const StyleRange &range : book.styles) {
        QString text = book.content.sliced(range.start, range.end - range.start);
        text.replace(u'\n', u" / "_s);
        if (text.size() > shown)
            text = text.first(shown) + u"…"_s;
        out << styleKindName(range.style);
        if (range.style == StyleKind::heading)
            out << u' ' << range.level;
        out << u' ' << range.start << u'-' << range.end << u": "_s << text << u'\n';
    }
}

} // namespace

int runParseCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandArguments arguments(
        u"usage: ambleleaf-tool parse FILE [--title T] [--summary] [--styles]"_s,
        u"Parses a book file as the upload screen does and prints the book as JSON."_s);
    const QCommandLineOption titleOption(u"title"_s, u"The title when the file names none."_s, u"T"_s);
    const QCommandLineOption summaryOption(
        u"summary"_s, u"Prints the title, author, size, the book's own contents and the first and last "
                      u"paragraphs instead of JSON."_s);
    const QCommandLineOption stylesOption(
        u"styles"_s, u"Prints the style ranges (italics, headings, verse...) over the text, one a line, "
                     u"instead of JSON; after the summary with --summary."_s);
    arguments.addOption(titleOption);
    arguments.addOption(summaryOption);
    arguments.addOption(stylesOption);
    arguments.addPositional(u"FILE"_s, u"A .txt, .html, .htm or .epub file."_s);
    if (const std::optional<int> code = arguments.parse(args, out, err))
        return *code;
    const QCommandLineParser &options = arguments.parser();
    const QString path = arguments.onlyPositional(u"FILE"_s, err);
    if (path.isEmpty())
        return 2;
    const std::optional<QString> title =
        options.isSet(titleOption) ? std::optional<QString>(options.value(titleOption)) : std::nullopt;
    const bool summary = options.isSet(summaryOption);
    const bool styles = options.isSet(stylesOption);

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
        err << refusal.consoleText() << u'\n' << path << u'\n';
        return 1;
    }
    const Book &book = loaded.book;
    if (summary)
        printSummary(out, book, loaded.encoding);
    if (styles)
        printStyles(out, book);
    if (!summary && !styles)
        out << QString::fromUtf8(json::dump(book.toJson())) << u'\n';
    out.flush();
    return 0;
}
