// Pagination of War and Peace at font 18 in an 800 x 600 page area: the
// plain search (the reference), the production path, and the floor, one
// layout pass over the whole display text with each paragraph laid out once
// at the content width. Prints the times (CPU time of this thread, the
// median of several runs where a run is short), the ratios to the floor,
// the longest stretch between two turns of the event loop, and the peak
// memory. Then the same for the book with its paragraph breaks removed (one
// paragraph as long as the book). Then the threaded path as the reader
// uses it: the time to the first page on the UI thread, the longest single
// page on the worker (the longest stretch without a cancel check), the
// longest stall of a timer on the UI thread meanwhile, and a superseded run
// stopped part-way. Asserts nothing.

#include "fonts/appfonts.h"
#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/pagesequence.h"
#include "pagination/paginationrun.h"
#include "pagination/readingtextlayout.h"
#include "parsing/bookparserservice.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        work();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Times between the start, each turn given to the event loop, and the end.
struct Stretches
{
    double lastCpu = 0;
    qint64 lastWall = 0;
    double longestCpu = 0;
    qint64 longestWall = 0;
    QElapsedTimer wall;

    void start()
    {
        wall.start();
        lastCpu = threadCpuMs();
        lastWall = 0;
    }
    void mark()
    {
        const double cpu = threadCpuMs();
        const qint64 now = wall.nsecsElapsed();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        longestWall = std::max(longestWall, now - lastWall);
        lastCpu = cpu;
        lastWall = now;
    }
};

// The floor for `text`: each paragraph of its display form laid out once;
// a paragraph longer than `chunk` is laid out a stretch at a time, each
// stretch starting at a line start of the one before, which is what one
// pass over it costs without holding a whole book in one layout.
double layoutFloorMs(const QString &text, const ReadingStyle &style, double width, qlonglong *lines)
{
    const QList<DisplayParagraph> paragraphs = displayParagraphs(text);
    constexpr qsizetype chunk = 65536;
    return medianMs(3, [&] {
        *lines = 0;
        for (const DisplayParagraph &paragraph : paragraphs) {
            qsizetype from = paragraph.start;
            bool first = true;
            while (from < paragraph.end) {
                const qsizetype to = std::min(paragraph.end, from + chunk);
                QString display = first ? displayIndent.toString() : QString();
                display.append(QStringView(text).sliced(from, to - from));
                ReadingTextLayout layout(display, style, width);
                layout.addAllLines();
                const int count = layout.lineCount();
                if (to == paragraph.end || count < 2) {
                    *lines += count;
                    break;
                }
                // Carry on from the start of the last line, which may change.
                *lines += count - 1;
                from = from + layout.lineStart(count - 1) - (first ? displayIndent.size() : 0);
                first = false;
            }
        }
    });
}

// The production path page by page, with the CPU time of its longest page.
QList<PageBounds> productionPages(const QString &text, const QMarginsF &padding, const ReadingStyle &style,
                                  const QSizeF &viewport, double *longestPageMs, double *firstPageMs)
{
    QList<PageBounds> pages;
    double longest = 0;
    const double start = threadCpuMs();
    PageSequence sequence(text, padding, style, viewport);
    while (!sequence.atEnd()) {
        const double before = threadCpuMs();
        pages.append(sequence.next());
        const double took = threadCpuMs() - before;
        longest = std::max(longest, took);
        if (pages.size() == 1)
            *firstPageMs = threadCpuMs() - start;
    }
    *longestPageMs = longest;
    return pages;
}

void longParagraphs(const QString &text, const QMarginsF &padding, const ReadingStyle &style,
                    const QSizeF &viewport, double shortRatio)
{
    QString joined = text;
    joined.replace(u"\n\n"_s, u" "_s);
    const PageGeometry geometry = PageGeometry::of(padding, style, viewport);
    qlonglong lines = 0;
    const double floor = layoutFloorMs(joined, style, geometry.contentWidth, &lines);
    double longest = 0;
    double first = 0;
    QList<PageBounds> pages;
    const double production =
        medianMs(3, [&] { pages = productionPages(joined, padding, style, viewport, &longest, &first); });
    std::printf("\nparagraph breaks removed: %lld paragraphs, %lld pages (%lld lines)\n",
                qlonglong(displayParagraphs(joined).size()), qlonglong(pages.size()), lines);
    std::printf("floor, one layout pass:  %9.1f ms\n", floor);
    std::printf(
        "production:              %9.1f ms  = %5.2f x floor (goal: at most 1.3; short paragraphs: %.2f)\n",
        production, production / floor, shortRatio);
    std::printf(
        "first page after %.2f ms of CPU; longest page (stretch without a cancel check): %.2f ms of CPU "
        "(goal: at most 8)\n",
        first, longest);
}

// Runs the event loop until the run has ended.
void waitForEnd(PaginationRun &run)
{
    QEventLoop loop;
    QObject::connect(&run, &PaginationRun::ended, &loop, &QEventLoop::quit);
    if (run.isRunning())
        loop.exec();
}

// Runs the threaded path as the reader does and watches the UI thread.
void threaded(const QString &text, const QList<PageBounds> &expected)
{
    const LayoutConfig layout{18, 1.7, 24, 24, 800, 600};
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // A timer on the UI thread every millisecond: the longest gap between
    // two of its ticks, less the millisecond, is the longest stall.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    QElapsedTimer wall;
    std::optional<qint64> firstPageNs;
    int batches = 0;
    PaginationRun run(text, layout);
    QObject::connect(&run, &PaginationRun::pagesArrived, [&] {
        ++batches;
        if (!firstPageNs)
            firstPageNs = wall.nsecsElapsed();
    });
    clock.start();
    ticker.start();
    wall.start();
    run.start(pool);
    waitForEnd(run);
    const qint64 totalNs = wall.nsecsElapsed();
    ticker.stop();
    std::printf(
        "\nthreaded, as the reader uses it: first page on the UI thread after %.2f ms, whole book %.0f ms, "
        "%d batches; identical: %s\n",
        double(firstPageNs.value_or(0)) / 1e6, double(totalNs) / 1e6, batches,
        run.pages() == expected ? "yes" : "NO");
    std::printf("longest stall of a 1 ms timer on the UI thread meanwhile: %.2f ms (goal: at most 16)\n",
                double(std::max<qint64>(0, longestGap - 1000000)) / 1e6);

    // A run superseded after its first pages: how soon the worker is free.
    PaginationRun superseded(text, layout);
    superseded.start(pool);
    {
        QEventLoop loop;
        QObject::connect(&superseded, &PaginationRun::pagesArrived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QElapsedTimer stopping;
    stopping.start();
    superseded.cancel();
    pool.waitForDone();
    std::printf("a superseded run, cancelled after %lld pages: the worker free %.2f ms later\n",
                qlonglong(superseded.pages().size()), double(stopping.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (!AppFonts::registerAll()) {
        std::fprintf(stderr, "the embedded fonts did not load\n");
        return 1;
    }
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/pg2600.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open the War and Peace fixture\n");
        return 1;
    }
    const Book book = QCoro::waitFor(
        BookParserService().parsePlainText(QString::fromUtf8(file.readAll()), u"pg2600.txt"_s));
    const QString &text = book.content;
    const double afterParsing = peakMemoryMb();

    const QMarginsF padding(24, 24, 24, 24);
    const QSizeF viewport(800, 600);
    const ReadingStyle style{AppFonts::literata(), 18, 1.7};
    const PageGeometry geometry = PageGeometry::of(padding, style, viewport);
    const QList<DisplayParagraph> paragraphs = displayParagraphs(text);
    std::printf(
        "War and Peace: %lld characters in %lld paragraphs; font 18, page area 800x600, content %gx%g, "
        "estimate %lld characters\n",
        qlonglong(text.size()), qlonglong(paragraphs.size()), geometry.contentWidth, geometry.contentHeight,
        qlonglong(geometry.estimate));

    // The floor: every paragraph of the display text laid out once.
    qlonglong floorLines = 0;
    const double floorMs = medianMs(3, [&] {
        floorLines = 0;
        for (const DisplayParagraph &paragraph : paragraphs) {
            QString display;
            display.reserve(paragraph.end - paragraph.start + displayIndent.size());
            display.append(displayIndent);
            display.append(QStringView(text).sliced(paragraph.start, paragraph.end - paragraph.start));
            floorLines += ReadingTextLayout::countLines(display, style, geometry.contentWidth);
        }
    });

    // The production path, with the stretches between its turns.
    QList<PageBounds> production;
    Stretches stretches;
    const double productionMs = medianMs(3, [&] {
        stretches = Stretches{};
        stretches.start();
        production = QCoro::waitFor(PageCalculator::calculatePages(text, padding, style, viewport,
                                                                   [&](qsizetype) { stretches.mark(); }));
        stretches.mark();
    });
    const double afterProduction = peakMemoryMb();

    QList<PageBounds> reference;
    const double referenceMs = medianMs(1, [&] {
        reference = QCoro::waitFor(PageCalculator::calculatePagesReference(text, padding, style, viewport));
    });

    std::printf("pages: %lld (%lld lines); production and reference identical: %s\n",
                qlonglong(production.size()), floorLines, production == reference ? "yes" : "NO");
    std::printf("floor, one layout pass:  %9.1f ms\n", floorMs);
    std::printf("production:              %9.1f ms  = %5.2f x floor (goal: at most 1.5)\n", productionMs,
                productionMs / floorMs);
    std::printf("reference:               %9.1f ms  = %5.2f x floor, %5.2f x production\n", referenceMs,
                referenceMs / floorMs, referenceMs / productionMs);
    std::printf("longest stretch between yields: %.2f ms of CPU, %.2f ms of wall time (goal: at most 16)\n",
                stretches.longestCpu, double(stretches.longestWall) / 1e6);
    std::printf("peak memory: %.1f MB after parsing, %.1f MB after the production runs, %.1f MB at the end\n",
                afterParsing, afterProduction, peakMemoryMb());
    {
        double longest = 0;
        double first = 0;
        productionPages(text, padding, style, viewport, &longest, &first);
        std::printf("first page after %.2f ms of CPU; longest page (stretch without a cancel check): %.2f ms "
                    "of CPU\n",
                    first, longest);
    }
    longParagraphs(text, padding, style, viewport, productionMs / floorMs);
    threaded(text, production);
    return production == reference ? 0 : 1;
}
