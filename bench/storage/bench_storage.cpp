// Library-card look-ups: the library screen asks for one book's reading log
// per card. 500 books with 500 logs of 200 messages each, looked up once per
// card, against a baseline that decodes the stored logs up to the match on
// every call (what a plain scan costs).

#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

ReadingLog makeLog(int book)
{
    ReadingLog log(u"book-%1"_s.arg(book, 4, 10, QLatin1Char('0')));
    for (int m = 0; m < 200; ++m) {
        if (m % 2 == 0)
            log.addMessage(ChatMessage::user(u"What does the narrator mean by this, in message %1?"_s.arg(m),
                                             m / 2 + 1,
                                             u"It was the best of times, it was the worst of times"_s));
        else
            log.addMessage(ChatMessage::assistant(
                u"The narrator sets two extremes side by side; the contrast is the point. "
                u"Consider how the sentence keeps turning back on itself, reply %1."_s.arg(m)));
    }
    log.setCurrentPage(book % 300);
    return log;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int books = argc > 1 ? std::atoi(argv[1]) : 500;
    {
        StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
        syncWait(storage.init());
        for (int b = 0; b < books; ++b)
            syncWait(storage.saveReadingLog(makeLog(b)));
    }

    StorageService storage(dir.path(), std::make_shared<MemoryCredentialStore>());
    QElapsedTimer timer;
    timer.start();
    syncWait(storage.init());
    const double openMs = msSince(timer);

    // Baseline: decode every stored log up to the match, per card. The
    // first screenful is timed on its own, then 50 cards in all, enough to
    // show the trend, scaled to the whole library below.
    const int screenful = std::min(12, books);
    const int baselineCards = std::min(50, books);
    timer.restart();
    int found = 0;
    double naiveFirstScreenMs = 0;
    for (int b = 0; b < baselineCards; ++b) {
        const QString bookId = u"book-%1"_s.arg(b, 4, 10, QLatin1Char('0'));
        for (const ReadingLog &log : storage.getAllReadingLogs())
            if (log.bookId() == bookId) {
                ++found;
                break;
            }
        if (b == screenful - 1)
            naiveFirstScreenMs = msSince(timer);
    }
    const double naiveMs = msSince(timer) * (double(books) / baselineCards);

    timer.restart();
    int hits = 0;
    for (int b = 0; b < screenful; ++b)
        hits += storage.getReadingLogForBook(u"book-%1"_s.arg(b, 4, 10, QLatin1Char('0'))).has_value();
    const double firstScreenMs = msSince(timer);
    timer.restart();
    for (int b = screenful; b < books; ++b)
        hits += storage.getReadingLogForBook(u"book-%1"_s.arg(b, 4, 10, QLatin1Char('0'))).has_value();
    const double restColdMs = msSince(timer);

    timer.restart();
    for (int b = 0; b < books; ++b)
        hits += storage.getReadingLogForBook(u"book-%1"_s.arg(b, 4, 10, QLatin1Char('0'))).has_value();
    const double warmMs = msSince(timer);

    std::printf("open of %d logs x 200 messages: %.1f ms\n", books, openMs);
    std::printf("first %d cards (a screenful), first look-up:       %.1f ms\n", screenful, firstScreenMs);
    std::printf("the other %d cards, first look-up each:           %.1f ms\n", books - screenful, restColdMs);
    std::printf("%d look-ups, next screen (index kept):            %.1f ms  (goal <= 50 ms)\n", books,
                warmMs);
    std::printf("baseline, decoding every log per look-up:\n");
    std::printf("  first %d cards: %.0f ms -> first screen %.0fx faster\n", screenful, naiveFirstScreenMs,
                naiveFirstScreenMs / firstScreenMs);
    std::printf("  all %d cards (scaled from %d): %.0f ms -> every card once %.0fx faster\n", books,
                baselineCards, naiveMs, naiveMs / (firstScreenMs + restColdMs));
    std::printf("hits %d of %d, baseline found %d of %d\n", hits, 2 * books, found, baselineCards);
    return hits == 2 * books ? 0 : 1;
}
