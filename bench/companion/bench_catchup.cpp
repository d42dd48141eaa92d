// Companion benchmarks, against the fake Messages API, through the app's
// own network set-up (the state container's client for the key: a plain
// QNetworkAccessManager with Qt's defaults).
//
// The real API is reached over https, where Qt negotiates HTTP/2 and every
// request the catch-up has in flight shares one connection. The fake speaks
// plain HTTP/1.1, where Qt opens at most six connections to one host, so
// here at most six of the catch-up's ten requests are in flight: the
// figures are those of the app over HTTP/1.1, a worse case than the real
// service gives.
//
// 1. Catch-up of 300 finished pages (300 page requests and 74 span
//    requests) under a limit of 50 requests a minute, with time scaled down
//    a hundredfold: the limit is 50 per 600 ms, a summary takes 20 ms, and
//    the retry waits are scaled alike. Prints requests sent / summaries
//    stored (goal <= 1.05) and the time against the ideal schedule under
//    that limit: the first 50 at once, then one every 12 ms.
// 2. A long streamed reply (about 1000 tokens written over 2.5 s): time to
//    the first text shown / time to the whole reply.
// 3. Five questions in a row at page 300, with the context marked for the
//    prompt cache and without (the fixed prompt alone), billed as the
//    service bills: fresh input, cache writes at 1.25 and cache reads at
//    0.1 of the input price. Haiku 4.5 caches prefixes of 4096 tokens and
//    more, so the cache begins to pay once the discussion has grown.
//
// usage: bench_catchup

#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int finishedPages = 300;
constexpr int scale = 100; // real milliseconds per simulated one
constexpr int requestsPerMinute = 50;
constexpr int windowMs = 60'000 / scale; // the limit's minute, scaled
constexpr int latencyMs = 2'000 / scale; // a summary's answer, scaled
const QByteArray apiKey = "sk-ant-bench";
const QString bookId = u"bench-book"_s;

// Pages of some 2,500 characters, as a reader's window holds.
Book benchBook(QList<PageBounds> &pages, int count)
{
    Book book{bookId, u"Bench"_s, u"Writer"_s, {}, BookSource::file, {}, {}};
    const QString paragraph =
        u"    The road ran on past the mill and the river, and nobody spoke of it again, "
        u"though every one of them had seen the lights.\n"_s;
    for (int page = 1; page <= count; ++page) {
        const qint64 start = book.content.size();
        for (int line = 0; line < 20; ++line)
            book.content += paragraph;
        pages.append(PageBounds{start, book.content.size()});
    }
    return book;
}

// Summaries as long as real ones: some 60 tokens for a page, 150 for a span.
FakeHttpResponse summaryAnswer(const Json &body)
{
    const bool span = body.value("max_tokens", 0) == 512;
    const QString text = QString(span ? 600 : 240, u'x');
    return FakeMessagesApi::success(text);
}

struct App
{
    QTemporaryDir dir;
    std::unique_ptr<AppState> state;
    ClaudeService *service = nullptr;
};

std::unique_ptr<App> makeApp(const FakeMessagesApi &api, ClaudeService::Timeouts timeouts)
{
    auto app = std::make_unique<App>();
    auto storage =
        std::make_unique<StorageService>(app->dir.path(), std::make_shared<MemoryCredentialStore>());
    syncWait(storage->init());
    ServiceAddresses addresses = ServiceAddresses::defaults();
    addresses.messagesApi = api.baseAddress();
    addresses.companionTimeouts = timeouts;
    app->state = std::make_unique<AppState>(std::move(storage), addresses);
    app->service = app->state->claudeService(QString::fromLatin1(apiKey));
    return app;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    FakeMessagesApi api(apiKey);
    if (!api.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    QList<PageBounds> pages;
    const Book book = benchBook(pages, finishedPages + 5);

    // --- 1. Catch-up under a rate limit.
    const ClaudeService::Timeouts scaled{
        std::chrono::milliseconds(60'000 / scale * 10), std::chrono::milliseconds(30'000 / scale * 10),
        std::chrono::milliseconds(1'000 / scale), std::chrono::milliseconds(30'000 / scale)};
    auto app = makeApp(api, scaled);
    syncWait(app->state->storage().saveReadingLog(
        ReadingLog(ReadingLog::Fields{.bookId = bookId, .currentPage = finishedPages})));
    app->state->readingLog().loadForBook(bookId);
    api.setLatency(latencyMs);
    api.setResponder([](const FakeHttpRequest &, const Json &body) { return summaryAnswer(body); });
    api.setRateLimit(requestsPerMinute, windowMs);
    api.reset();

    CatchUp catchUp(app->state->readingLog(), app->state->storage());
    QElapsedTimer clock;
    clock.start();
    const CatchUpResult result =
        syncWait(catchUp._catchUp(book, *app->service, pages, *app->state->readingLog().log()));
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype stored = app->state->readingLog().log()->pageSummaries().size();
    const qsizetype sent = api.requests().size();
    const double interval = double(windowMs) / requestsPerMinute;
    const double ideal = (double(stored) - requestsPerMinute) * interval + latencyMs;
    std::printf("catch-up of %d pages under %d requests a minute (time scaled 1/%d: %d per %d ms, answers "
                "after %d ms)\n",
                finishedPages, requestsPerMinute, scale, requestsPerMinute, windowMs, latencyMs);
    std::printf("  the app's own network client over HTTP/1.1 (the real API: HTTP/2 over TLS); the catch-up "
                "asks for up to %d at once\n",
                CatchUp::maxInFlight);
    std::printf(
        "  %lld summaries stored, %lld requests sent (%d refused for the rate), at most %d in flight\n",
        qlonglong(stored), qlonglong(sent), api.rateLimited(), api.maxInFlight());
    std::printf("  requests / summaries stored: %.3f (goal <= 1.05): %s\n", double(sent) / double(stored),
                double(sent) / double(stored) <= 1.05 ? "met" : "NOT MET");
    std::printf("  time %.0f ms, ideal under the limit %.0f ms: %.3fx ideal (%s)\n", elapsed, ideal,
                elapsed / ideal, result.stopped ? "stopped" : "finished");

    // --- 2. A long streamed reply.
    api.setRateLimit(0, 0);
    api.setLatency(400);
    api.setStreamPacing(16, 10);
    QString longReply;
    while (longReply.size() < 4000)
        longReply += u"The mill and the river stand for what the family will not say aloud. "_s;
    api.setResponder(
        [longReply](const FakeHttpRequest &, const Json &) { return FakeMessagesApi::success(longReply); });
    Json turns = Json::array(
        {Json::object({{"role", "user"}, {"content", "<user_message>\nWhy the mill?\n</user_message>"}})});
    double firstText = -1;
    QElapsedTimer replyClock;
    const ClaudeService::TextListener listener = [&firstText, &replyClock](const QString &) {
        if (firstText < 0)
            firstText = double(replyClock.nsecsElapsed()) / 1e6;
    };
    replyClock.start();
    const ClaudeService::ChatReply reply =
        syncWait(app->service->chatStreamed(book, turns, {}, {}, listener));
    const double whole = double(replyClock.nsecsElapsed()) / 1e6;
    std::printf("a long reply (%lld characters), streamed\n", qlonglong(reply.text.size()));
    std::printf("  first text after %.0f ms, whole reply after %.0f ms: first / whole = %.3f\n", firstText,
                whole, firstText / whole);

    // --- 3. Five questions in a row, with and without caching.
    api.setLatency(5);
    api.setStreamPacing(200, 0);
    const QString answer = QString(600, u'y'); // some 150 tokens
    api.setResponder(
        [answer](const FakeHttpRequest &, const Json &) { return FakeMessagesApi::success(answer); });
    const ReadingLog log = *app->state->readingLog().log();
    const int n = finishedPages + 1;
    const QString summaries = log.buildHierarchicalSummariesXml(std::max(1, n - 2) - 1);
    const QString window = ReadingLog::buildFullPagesXml(book, pages, n);
    std::printf("five questions in a row at page %d (%lld summaries stored)\n", n,
                qlonglong(log.pageSummaries().size()));
    // A fresh discussion, then five more questions after twelve exchanges.
    for (const int earlier : {0, 12}) {
        std::printf(" after %d earlier exchanges:\n", earlier);
        double billed[2] = {0, 0};
        for (const bool caching : {false, true}) {
            api.setPromptCache(true);
            api.reset();
            app->service->setContextCaching(caching);
            ReadingLog discussion = log;
            for (int question = 1; question <= earlier; ++question) {
                discussion.addMessage(
                    ChatMessage::user(u"An earlier question about the river, number %1?"_s.arg(question), n));
                discussion.addMessage(ChatMessage::assistant(answer));
            }
            for (int question = 1; question <= 5; ++question) {
                const QString asked =
                    u"Question %1: what does the mill mean to her, and why now?"_s.arg(question);
                const Json messages = discussion.buildContextMessages(std::nullopt, asked);
                syncWait(app->service->chat(book, messages, window, summaries));
                discussion.addMessage(ChatMessage::user(asked, n));
                discussion.addMessage(ChatMessage::assistant(answer));
            }
            qint64 input = 0, written = 0, read = 0;
            for (const FakeUsage &usage : api.usages()) {
                input += usage.input;
                written += usage.cacheWrite;
                read += usage.cacheRead;
            }
            billed[caching] = double(input) + 1.25 * double(written) + 0.1 * double(read);
            std::printf("  %s: %lld input tokens sent afresh, %lld written to the cache, %lld read from it; "
                        "billed as "
                        "%.0f input tokens\n",
                        caching ? "context cached" : "prompt alone cached", qlonglong(input),
                        qlonglong(written), qlonglong(read), billed[caching]);
        }
        std::printf("  billed with caching / without: %.3f\n", billed[1] / billed[0]);
    }
    return 0;
}
