// Reads arbitrary bytes as an EPUB, the way an upload of a .epub does: a
// refusal (a Failure) is a right answer; a crash, a hang or memory past
// the archive's caps is not.
#include "parsing/bookparserservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QByteArray>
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BookParserService parser;
    try {
        QCoro::Task<Book> parse = parser.parseEpub(bytes, u"book.epub"_s);
        const Book book = syncWait(std::move(parse));
        // Every contents entry lies inside the text.
        for (const ContentsItem &item : book.contents) {
            if (item.position < 0 || item.position > book.content.size())
                __builtin_trap();
        }
    } catch (const Failure &) {
    }
    return 0;
}
