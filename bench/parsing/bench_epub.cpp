// EPUB parsing against HTML parsing of the same book: Pride and Prejudice
// as an EPUB 3 (and Gutenberg's EPUB 2) against Gutenberg's HTML page of
// it, each from its bytes as a file gives them. Prints medians of wall
// time (the parser works on a thread of its own) and their ratio; asserts
// nothing.

#include "parsing/bookdecoding.h"
#include "parsing/bookparserservice.h"
#include "util/syncwait.h"
#include "wallclock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFixture(const char *relative)
{
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/") + QString::fromUtf8(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open fixture %s\n", relative);
        std::exit(1);
    }
    return file.readAll();
}

qsizetype g_sink = 0;

void parseHtmlBytes(const QByteArray &bytes)
{
    DecodedBookText decoded = decodeBookBytes(bytes, true);
    QCoro::Task<Book> parse = BookParserService().parseHtml(std::move(decoded.text), u"book.html"_s);
    g_sink += syncWait(std::move(parse)).content.size();
}

void parseEpubBytes(const QByteArray &bytes)
{
    QCoro::Task<Book> parse = BookParserService().parseEpub(bytes, u"book.epub"_s);
    g_sink += syncWait(std::move(parse)).content.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int reps = 15;
    const QByteArray html = readFixture("books/pg1342-images.html");
    const QByteArray se = readFixture("books/se_pride-and-prejudice.epub");
    const QByteArray gutenberg = readFixture("books/pg1342.epub");

    // One run of each first, so that neither pays for the first use of the
    // thread pool and the allocator.
    parseHtmlBytes(html);
    parseEpubBytes(se);
    const double htmlMs = medianMs(reps, [&] { parseHtmlBytes(html); });
    const double seMs = medianMs(reps, [&] { parseEpubBytes(se); });
    const double gutenbergMs = medianMs(reps, [&] { parseEpubBytes(gutenberg); });

    std::printf("Pride and Prejudice, median of %d parses from the file's bytes\n", reps);
    std::printf("  HTML  pg1342-images.html           %8.1f ms\n", htmlMs);
    std::printf("  EPUB  se_pride-and-prejudice.epub  %8.1f ms  ratio to HTML %.2f (goal at most 1.5)\n",
                seMs, seMs / htmlMs);
    std::printf("  EPUB  pg1342.epub                  %8.1f ms  ratio to HTML %.2f\n", gutenbergMs,
                gutenbergMs / htmlMs);
    return g_sink == 0 ? 1 : 0;
}
