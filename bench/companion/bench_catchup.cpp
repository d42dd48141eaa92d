// Catch-up benchmark. A reader on page 126 with nothing summarised yet:
// 125 page requests, then 25 tier-1, 5 tier-2 and 1 tier-3 request,
// against the fake Messages API answering every request after 200 ms.
//
// Prints the elapsed time against the ideal of the 10-wide schedule,
// computed in the same run: the waves each step needs at ten requests a
// time, times one round trip measured against the same server. Also
// prints the most requests the server saw in flight.
// Goals: at most 1.1x the ideal, never more than 10 in flight.
//
// The runs use a network manager that spreads requests over several
// connection pools, as HTTP/2 to the real API allows; a last run shows Qt's
// default of six HTTP/1.1 connections per host for comparison.
//
// usage: bench_catchup [runs]

#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "widenetworkaccessmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int finishedPages = 125;
constexpr int latencyMs = 200;
const QByteArray apiKey = "sk-ant-bench";
const QString bookId = u"bench-book"_s;

struct PagedBook
{
    Book book;
    QList<PageBounds> pages;
};

PagedBook pagedBook(int count)
{
    PagedBook paged{Book{bookId, u"Bench"_s, u"Writer"_s, {}, BookSource::file, {}, {}}, {}};
    const QString paragraph =
        u"    The road ran on past the mill and the river, and nobody spoke of it again.\n"_s;
    for (int page = 1; page <= count; ++page) {
        const qint64 start = paged.book.content.size();
        for (int line = 0; line < 24; ++line)
            paged.book.content += paragraph;
        paged.pages.append(PageBounds{start, paged.book.content.size()});
    }
    return paged;
}

int waves(int requests)
{
    return (requests + CatchUp::maxInFlight - 1) / CatchUp::maxInFlight;
}

// One request's round trip against the fake server, the median of a few.
double measureRoundTrip(QNetworkAccessManager &network, FakeMessagesApi &api, const PagedBook &paged)
{
    const ClaudeService service(network, QString::fromLatin1(apiKey), api.baseAddress());
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        syncWait(
            service.summarizePage(paged.book, ReadingLog::getPageText(paged.book, paged.pages, i), i + 1));
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct RunResult
{
    double elapsedMs = 0;
    int maxInFlight = 0;
    qsizetype requests = 0;
    qsizetype stored = 0;
};

RunResult runCatchUp(QNetworkAccessManager &network, FakeMessagesApi &api, const PagedBook &paged)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
    syncWait(storage.init());
    syncWait(storage.saveReadingLog(
        ReadingLog(ReadingLog::Fields{.bookId = bookId, .currentPage = finishedPages})));
    ReadingLogNotifier readingLog(storage);
    readingLog.loadForBook(bookId);
    const ClaudeService service(network, QString::fromLatin1(apiKey), api.baseAddress());
    CatchUp catchUp(readingLog);
    api.reset();

    QElapsedTimer clock;
    clock.start();
    syncWait(catchUp._catchUp(paged.book, service, paged.pages, *readingLog.log()));
    RunResult result;
    result.elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    result.maxInFlight = api.maxInFlight();
    result.requests = api.requests().size();
    result.stored = readingLog.log()->pageSummaries().size();
    return result;
}

// Storing the catch-up's 156 summaries alone, one after another, as the
// steps do; part of every run's time that no request overlaps.
double measureStoring()
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
    syncWait(storage.init());
    syncWait(storage.saveReadingLog(
        ReadingLog(ReadingLog::Fields{.bookId = bookId, .currentPage = finishedPages})));
    ReadingLogNotifier readingLog(storage);
    readingLog.loadForBook(bookId);
    QElapsedTimer clock;
    clock.start();
    for (int tier = 0; tier <= PageSummary::highestTier; ++tier) {
        const int size = PageSummary::spanSizes[size_t(tier)];
        for (int start = 1; start + size - 1 <= finishedPages; start += size) {
            const std::optional<int> end = tier == 0 ? std::nullopt : std::optional<int>(start + size - 1);
            syncWait(readingLog.addSummary(
                PageSummary{start, end, tier, u"Summary of pages."_s, LocalDateTime::now()}));
        }
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const PagedBook paged = pagedBook(finishedPages + 5);

    FakeMessagesApi api(apiKey);
    if (!api.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    api.setLatency(latencyMs);

    WideNetworkAccessManager wide;
    const double roundTrip = measureRoundTrip(wide, api, paged);
    const int scheduleWaves = waves(finishedPages) + waves(finishedPages / 5) + waves(finishedPages / 25) +
                              waves(finishedPages / 125);
    const double ideal = scheduleWaves * roundTrip;
    const double storing = measureStoring();

    std::printf("catch-up of %d finished pages, fake API answering after %d ms\n", finishedPages, latencyMs);
    std::printf("  one round trip (median of 5): %.1f ms\n", roundTrip);
    std::printf("  ideal 10-wide schedule: %d waves (%d+%d+%d+%d) x %.1f ms = %.0f ms\n", scheduleWaves,
                waves(finishedPages), waves(finishedPages / 5), waves(finishedPages / 25),
                waves(finishedPages / 125), roundTrip, ideal);
    std::printf("  storing 156 summaries alone: %.0f ms\n", storing);

    double worstRatio = 0;
    int worstInFlight = 0;
    for (int run = 1; run <= runs; ++run) {
        const RunResult result = runCatchUp(wide, api, paged);
        const double ratio = result.elapsedMs / ideal;
        worstRatio = std::max(worstRatio, ratio);
        worstInFlight = std::max(worstInFlight, result.maxInFlight);
        std::printf(
            "  run %d: %.0f ms, %.3fx ideal, %lld requests, %lld summaries stored, at most %d in flight\n",
            run, result.elapsedMs, ratio, qlonglong(result.requests), qlonglong(result.stored),
            result.maxInFlight);
    }
    std::printf("  worst: %.3fx ideal (goal <= 1.1), %d in flight (goal <= 10): %s\n", worstRatio,
                worstInFlight, worstRatio <= 1.1 && worstInFlight <= 10 ? "met" : "NOT MET");

    QNetworkAccessManager plain;
    const RunResult pooled = runCatchUp(plain, api, paged);
    std::printf(
        "  for comparison, Qt's default pool (6 HTTP/1.1 connections per host): %.0f ms, %.3fx ideal, "
        "at most %d in flight\n",
        pooled.elapsedMs, pooled.elapsedMs / ideal, pooled.maxInFlight);
    return 0;
}
