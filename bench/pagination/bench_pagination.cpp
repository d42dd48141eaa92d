// Pagination of War and Peace at font 18 in an 800 x 600 page area: the
// plain search (the reference), the production path, and the floor, one
// layout pass over the whole display text with each paragraph laid out once
// at the content width. Prints the times (CPU time of this thread, the
// median of several runs where a run is short), the ratios to the floor,
// the longest stretch between two turns of the event loop, and the peak
// memory. Asserts nothing.

#include "fonts/appfonts.h"
#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/readingtextlayout.h"
#include "parsing/bookparserservice.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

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
    return production == reference ? 0 : 1;
}
