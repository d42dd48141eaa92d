#include "parsecommand.h"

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

int usage(QTextStream &err, const QString &problem)
{
    err << problem << u"\nusage: ambleleaf-tool parse FILE [--title T] [--summary]\n"_s;
    return 2;
}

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
    QString path;
    std::optional<QString> title;
    bool summary = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == u"--title"_s) {
            if (i + 1 == args.size())
                return usage(err, u"--title needs a value"_s);
            if (title)
                return usage(err, u"--title given twice"_s);
            title = args.at(++i);
        } else if (arg == u"--summary"_s) {
            summary = true;
        } else if (arg.startsWith(u"--"_s)) {
            return usage(err, u"unknown option: "_s + arg);
        } else if (path.isEmpty()) {
            path = arg;
        } else {
            return usage(err, u"unexpected argument: "_s + arg);
        }
    }
    if (path.isEmpty())
        return usage(err, u"no FILE given"_s);

    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        err << Failure(u"Could not read file data"_s).text() << u'\n' << path << u": "_s << file.errorString()
            << u'\n';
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
            err << Failure(u"Unsupported file type: "_s + extension).text() << u'\n';
            return 1;
        }
    } catch (const Failure &refusal) {
        // A file no book is like (too large, or nested past any real page).
        err << refusal.text() << u'\n' << path << u'\n';
        return 1;
    }
    if (summary)
        printSummary(out, book);
    else
        out << QString::fromUtf8(json::dump(book.toJson())) << u'\n';
    out.flush();
    return 0;
}
