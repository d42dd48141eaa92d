// Parses arbitrary bytes as a book, plain text or HTML as the harness is
// built, the way an upload does: a refusal (a Failure) is a right answer,
// a crash, a hang or unbounded memory is not.
#include "parsing/bookparserservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <memory>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The parse runs on a worker thread and comes back through the event loop.
    static auto app = std::make_unique<QCoreApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BookParserService parser;
    try {
#ifdef AMBLELEAF_FUZZ_HTML
        QCoro::Task<Book> parse = parser.parseHtml(text, u"page.html"_s);
#else
        QCoro::Task<Book> parse = parser.parsePlainText(text, u"book.txt"_s);
#endif
        const Book book = syncWait(std::move(parse));
        // The content is never longer than the limit the parser promises.
        if (book.content.size() > text.size() * 2 + 64)
            __builtin_trap();
    } catch (const Failure &) {
    }
    return 0;
}
