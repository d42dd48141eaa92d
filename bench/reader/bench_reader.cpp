// The reader on War and Peace, offscreen at 1100 x 760: the first opening,
// with no pages stored, until its first page is painted while the rest of
// the book is measured on the worker; two quick resizes, until the new
// layout's first page is painted after the wait for the size to rest; the
// longest stall of a timer on the UI thread through all of that; opening
// the book whose pages are already stored, until its first page is on
// screen (less the reader's wait of 100 ms before paginating); each
// against the paint of one page by a lone page painter in the same run;
// the frame times while swiping across 50 pages; the peak memory before
// and with the book open. Prints figures, asserts nothing.

#include "library/bookopening.h"
#include "pagination/paginationnotifier.h"
#include "parsing/bookparserservice.h"
#include "reader/bookreadercontroller.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

const QSize windowSize(1100, 760);

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

double peakMemoryMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Every object of the window, through the QObject children and the visual
// children both (views give their delegates no QObject parent).
QList<QObject *> everything(QQuickWindow *window)
{
    QQuickItem *top = window->contentItem();
    while (top->parentItem())
        top = top->parentItem();
    QList<QObject *> result{window, top};
    QSet<QObject *> seen{window, top};
    for (qsizetype i = 0; i < result.size(); ++i) {
        QList<QObject *> next = result[i]->children();
        if (auto *item = qobject_cast<QQuickItem *>(result[i])) {
            for (QQuickItem *child : item->childItems())
                next.append(child);
        }
        for (QObject *object : next) {
            if (!seen.contains(object)) {
                seen.insert(object);
                result.append(object);
            }
        }
    }
    return result;
}

QObject *findObject(QQuickWindow *window, const QString &name)
{
    for (QObject *object : everything(window)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (object->objectName() == name && (!item || item->isVisible()))
            return object;
    }
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return qobject_cast<QQuickItem *>(findObject(window, name));
}

// When each frame of a window began (before synchronising) and was done.
class FrameClock : public QObject
{
public:
    explicit FrameClock(QQuickWindow *window)
    {
        connect(
            window, &QQuickWindow::beforeSynchronizing, this,
            [this] {
                const QMutexLocker lock(&m_mutex);
                m_start = Clock::now();
            },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::afterRendering, this,
            [this] {
                const QMutexLocker lock(&m_mutex);
                const Clock::time_point now = Clock::now();
                m_frames.push_back({m_start, now});
            },
            Qt::DirectConnection);
    }
    struct Frame
    {
        Clock::time_point start;
        Clock::time_point end;
    };
    std::vector<Frame> take()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_frames, {});
    }
    // The end of the first frame that began at or after `since`.
    std::optional<Clock::time_point> firstFrameAfter(Clock::time_point since)
    {
        const QMutexLocker lock(&m_mutex);
        for (const Frame &frame : m_frames) {
            if (frame.start >= since)
                return frame.end;
        }
        return std::nullopt;
    }

private:
    QMutex m_mutex;
    Clock::time_point m_start;
    std::vector<Frame> m_frames;
};

// A timer on the UI thread every millisecond; the longest gap between two
// ticks, less the millisecond, is the longest the thread was kept busy.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            const qint64 faults = threadPageFaults();
            if (now - m_last > m_longest)
                m_faultsInLongest = faults - m_lastFaults;
            m_longest = std::max(m_longest, now - m_last);
            m_lastFaults = faults;
            // The UI thread's own CPU time in the gap: what it was busy
            // with, apart from time the system gave other threads.
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_lastCpu = threadCpuNs();
        m_longestCpu = 0;
        m_lastFaults = threadPageFaults();
        m_faultsInLongest = 0;
        m_timer.start();
    }
    // The page faults the UI thread took within the longest stall: memory
    // touched for the first time, each a trap into the system.
    [[nodiscard]] qint64 faultsInLongest() const { return m_faultsInLongest; }
    static qint64 threadPageFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
    // The most CPU time the UI thread spent between two ticks.
    [[nodiscard]] double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    // In milliseconds, beyond the timer's own interval.
    double stop()
    {
        m_timer.stop();
        return double(std::max<qint64>(0, m_longest - 1000000)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
    qint64 m_lastFaults = 0;
    qint64 m_faultsInLongest = 0;
};

// What one page fault costs on this machine: 32 MiB of fresh memory
// touched page by page, the median of three, in microseconds. Virtual
// machines make it tens of times dearer than bare hardware, and a window
// drawn at a new size touches several new images' worth.
double pageFaultMicroseconds()
{
    std::vector<double> costs;
    const size_t bytes = size_t(32) << 20;
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    for (int run = 0; run < 3; ++run) {
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return 0;
        auto *bytesAt = static_cast<volatile char *>(memory);
        const Clock::time_point start = Clock::now();
        for (size_t at = 0; at < bytes; at += page)
            bytesAt[at] = 1;
        costs.push_back(msBetween(start, Clock::now()) * 1000.0 / double(bytes / page));
        munmap(memory, bytes);
    }
    return median(costs);
}

struct Opening
{
    double toPaintedMs = 0;    // from the open to the first page painted, less the wait
    double createMs = 0;       // the book opened and the screen made
    double waitMs = 0;         // the wait before the first pagination, as it turned out
    double afterTriggerMs = 0; // from the pagination starting to the first page painted
};

// Runs the event loop until `done`, checking every millisecond (without
// the sleeps of QTest::qWaitFor, which would delay frames and timers).
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// Opens the book as the library does and waits for its first page on
// screen.
std::optional<Opening> openBook(QQuickWindow *window, AppState &state, const Book &book, FrameClock &frames)
{
    QQuickItem *library = findItem(window, u"libraryScreen"_s);
    if (!library)
        return std::nullopt;
    frames.take();
    std::optional<Clock::time_point> triggered;
    std::optional<Clock::time_point> shown;
    const Clock::time_point start = Clock::now();
    openBook(state, book);
    QMetaObject::invokeMethod(library, "readerRequested");
    // The screen is made, and its body laid out, within the push.
    const Clock::time_point created = Clock::now();
    auto *reader = qobject_cast<BookReaderController *>(findObject(window, u"readerController"_s));
    if (!reader)
        return std::nullopt;
    const QMetaObject::Connection onRun =
        QObject::connect(reader, &BookReaderController::paginationRunsChanged, reader, [&] {
            if (!triggered)
                triggered = Clock::now();
        });
    const QMetaObject::Connection onLoading =
        QObject::connect(reader, &BookReaderController::loadingChanged, reader, [&] {
            if (!shown && !reader->isLoading())
                shown = Clock::now();
        });
    const bool done = spinUntil([&] { return shown && frames.firstFrameAfter(*shown); }, 60000);
    QObject::disconnect(onRun);
    QObject::disconnect(onLoading);
    if (!done || !triggered)
        return std::nullopt;
    const Clock::time_point painted = *frames.firstFrameAfter(*shown);
    Opening opening;
    opening.createMs = msBetween(start, created);
    opening.waitMs = msBetween(created, *triggered);
    opening.afterTriggerMs = msBetween(*triggered, painted);
    opening.toPaintedMs = opening.createMs + opening.afterTriggerMs;
    return opening;
}

// The same two resizes of a window that holds nothing but a filled
// rectangle: what the platform itself costs a window that changes size
// (new pixels to fill, a new frame drawn), measured as the reader's stalls
// are. Nothing when the window did not show.
struct BareStall
{
    double ms = 0;
    double cpuMs = 0;
    qint64 faults = 0;
};
std::optional<BareStall> bareWindowResizeStall()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Window { color: \"#1c1a17\"; Rectangle { anchors.fill: parent; anchors.margins: 24;"
                      " color: \"#24211c\" } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "the bare window was not made: %s\n", qPrintable(component.errorString()));
        return std::nullopt;
    }
    window->resize(windowSize);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the bare window did not show\n");
        return std::nullopt;
    }
    QTest::qWait(300);
    StallWatch stalls;
    stalls.start();
    window->resize(QSize(1000, 700));
    QTest::qWait(150);
    window->resize(QSize(1200, 800));
    QTest::qWait(800);
    BareStall stall;
    stall.ms = stalls.stop();
    stall.cpuMs = stalls.longestCpuMs();
    stall.faults = stalls.faultsInLongest();
    return stall;
}

bool closeReader(QQuickWindow *window)
{
    QQuickItem *screen = findItem(window, u"bookReaderScreen"_s);
    if (!screen)
        return false;
    QMetaObject::invokeMethod(screen, "closeRequested");
    return QTest::qWaitFor([window] { return findItem(window, u"bookReaderScreen"_s) == nullptr; }, 5000);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    prepareUi();

    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/pg2600.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open the War and Peace fixture\n");
        return 1;
    }
    const Book book =
        syncWait(BookParserService().parsePlainText(QString::fromUtf8(file.readAll()), u"pg2600.txt"_s));

    QTemporaryDir dir;
    auto storage =
        std::make_unique<StorageService>(dir.filePath(u"data"_s), std::make_shared<MemoryCredentialStore>());
    syncWait(storage->init());
    syncWait(storage->saveBook(book));
    AppState state(std::move(storage));

    QQmlApplicationEngine engine;
    setUpEngine(engine, state, UiOptions{nullptr, dir.filePath(u"covers"_s)});
    engine.load(appRootUrl());
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "the application root did not load\n");
        return 1;
    }
    window->resize(windowSize);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    QTest::qWait(300);
    FrameClock frames(window);

    // A small book opened and closed first, so that the reader's screen has
    // been made once and what follows times pagination, not the first
    // compilation of the screen.
    {
        QFile small(QStringLiteral(AMBLELEAF_FIXTURES "/books/pg1952.txt"));
        if (!small.open(QIODevice::ReadOnly))
            return 1;
        const Book warmUp =
            syncWait(BookParserService().parsePlainText(QString::fromUtf8(small.readAll()), u"pg1952.txt"_s));
        syncWait(state.storage().saveBook(warmUp));
        if (!openBook(window, state, warmUp, frames) ||
            !spinUntil([&] { return !state.pagination().state().isCalculating; }, 60000) ||
            !closeReader(window)) {
            std::fprintf(stderr, "the warm-up book did not open\n");
            return 1;
        }
        QTest::qWait(300);
    }

    // The first opening measures the pages on the worker, shows the first
    // as soon as it is measured, and stores them all at the end.
    const double memoryBefore = peakMemoryMb();
    StallWatch stalls;
    stalls.start();
    QElapsedTimer measuring;
    measuring.start();
    const std::optional<Opening> firstOpening = openBook(window, state, book, frames);
    if (!firstOpening) {
        std::fprintf(stderr, "the first opening did not show a page\n");
        return 1;
    }
    const qsizetype pagesAtFirstPaint = state.pagination().state().pages.size();
    auto *reader = qobject_cast<BookReaderController *>(findObject(window, u"readerController"_s));
    if (!spinUntil([&] { return !state.pagination().state().isCalculating; }, 120000)) {
        std::fprintf(stderr, "the book was not measured to its end\n");
        return 1;
    }
    const qint64 measuringMs = measuring.elapsed();
    const double openingStall = stalls.stop();
    const double openingStallCpu = stalls.longestCpuMs();
    const qint64 openingStallFaults = stalls.faultsInLongest();
    const qsizetype pageCount = state.pagination().state().pages.size();
    const QList<PageBounds> pages = state.pagination().state().pages;
    const double memoryOpen = peakMemoryMb();

    // Two resizes within the half second the reader waits for the size to
    // rest: one measuring, whose first page is timed from the wait's end.
    QTest::qWait(300);
    const int measuredBeforeResize = state.pagination().measuringRuns();
    std::optional<Clock::time_point> resizeTriggered;
    std::optional<Clock::time_point> resizeShown;
    // The stalls while the window changes size (the old pages laid out and
    // painted at each size), apart from those once the measuring starts.
    double sizingStall = 0;
    double sizingStallCpu = 0;
    qint64 sizingStallFaults = 0;
    const QMetaObject::Connection onRun =
        QObject::connect(reader, &BookReaderController::paginationRunsChanged, reader, [&] {
            if (!resizeTriggered) {
                resizeTriggered = Clock::now();
                sizingStall = stalls.stop();
                sizingStallCpu = stalls.longestCpuMs();
                sizingStallFaults = stalls.faultsInLongest();
                stalls.start();
            }
        });
    const QMetaObject::Connection onLoading =
        QObject::connect(reader, &BookReaderController::loadingChanged, reader, [&] {
            if (resizeTriggered && !resizeShown && !reader->isLoading())
                resizeShown = Clock::now();
        });
    frames.take();
    stalls.start();
    window->resize(QSize(1000, 700));
    QTest::qWait(150);
    window->resize(QSize(1200, 800));
    if (!spinUntil([&] { return resizeShown && frames.firstFrameAfter(*resizeShown); }, 60000)) {
        std::fprintf(stderr, "the resized pages did not show\n");
        return 1;
    }
    const double resizeMs = msBetween(*resizeTriggered, *frames.firstFrameAfter(*resizeShown));
    spinUntil([&] { return !state.pagination().state().isCalculating; }, 120000);
    const double resizeStall = stalls.stop();
    const double resizeStallCpu = stalls.longestCpuMs();
    const qint64 resizeStallFaults = stalls.faultsInLongest();
    QObject::disconnect(onRun);
    QObject::disconnect(onLoading);
    const int resizeMeasurings = state.pagination().measuringRuns() - measuredBeforeResize;
    window->resize(windowSize);
    QTest::qWait(700);
    spinUntil([&] { return !state.pagination().state().isCalculating; }, 120000);
    if (!closeReader(window)) {
        std::fprintf(stderr, "the reader did not close\n");
        return 1;
    }
    std::printf(
        "War and Peace: %lld characters, %lld pages at %dx%d (font 18); first opening, whole book measured "
        "after %lld ms\n",
        qlonglong(book.content.size()), qlonglong(pageCount), windowSize.width(), windowSize.height(),
        qlonglong(measuringMs));
    // Openings with the pages in storage.
    std::vector<double> openings;
    std::vector<double> afterTrigger;
    std::vector<double> creates;
    std::vector<double> waits;
    const int measuredBefore = state.pagination().measuringRuns();
    for (int run = 0; run < 9; ++run) {
        QTest::qWait(250);
        const std::optional<Opening> opening = openBook(window, state, book, frames);
        if (!opening || !closeReader(window)) {
            std::fprintf(stderr, "an opening did not show a page\n");
            return 1;
        }
        openings.push_back(opening->toPaintedMs);
        afterTrigger.push_back(opening->afterTriggerMs);
        creates.push_back(opening->createMs);
        waits.push_back(opening->waitMs);
    }
    const bool measuredAgain = state.pagination().measuringRuns() != measuredBefore;

    // One page alone: a page painter in the same window, shown with the
    // text of one page, until the frame that painted it.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ambleleaf\nTextPagePainter { fontSize: 18; lineHeight: 1.7; "
                      "textColor: \"#3e2723\"; visible: false }",
                      QUrl::fromLocalFile(dir.filePath(u"onepage.qml"_s)));
    auto *painter = qobject_cast<QQuickItem *>(component.create());
    if (!painter) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    painter->setParentItem(window->contentItem());
    painter->setZ(1000);
    painter->setSize(QSizeF(windowSize.width(), windowSize.height() - 56 - 80));
    std::vector<double> onePage;
    for (int run = 0; run < 9; ++run) {
        const PageBounds &page = pages.at(qsizetype(run + 1) * pages.size() / 11);
        painter->setProperty("text", book.content.mid(page.startChar, page.endChar - page.startChar));
        QTest::qWait(100);
        frames.take();
        const Clock::time_point start = Clock::now();
        painter->setVisible(true);
        painter->update();
        if (!spinUntil([&] { return frames.firstFrameAfter(start).has_value(); }, 5000)) {
            std::fprintf(stderr, "the lone page was not painted\n");
            return 1;
        }
        onePage.push_back(msBetween(start, *frames.firstFrameAfter(start)));
        painter->setVisible(false);
    }
    delete painter;

    const double openMs = median(openings);
    const double pageMs = median(onePage);
    std::printf(
        "open with stored pages -> first page painted, less the 100 ms wait: %8.2f ms (median of 9)%s\n",
        openMs, measuredAgain ? "  [MEASURED AGAIN]" : "");
    std::printf("  the book opened and the screen made:                         %8.2f ms\n", median(creates));
    std::printf("  from the pagination starting to the page on screen:          %8.2f ms\n",
                median(afterTrigger));
    std::printf("  (the wait before paginating, not counted:                    %8.2f ms)\n", median(waits));
    std::printf("one page painted alone:                                          %8.2f ms (median of 9)\n",
                pageMs);
    std::printf("ratio: %.2f x the one-page paint (goal: at most 3)\n", openMs / pageMs);
    std::printf(
        "\nuncached: open -> first page painted: %.3f s with the reader's 100 ms wait (goal: at most 0.15), "
        "%.3f s without it\n",
        (firstOpening->toPaintedMs + firstOpening->waitMs) / 1000, firstOpening->toPaintedMs / 1000);
    std::printf("  = %.1f x the one-page paint without the wait; %lld of %lld pages measured at that paint\n",
                firstOpening->toPaintedMs / pageMs, qlonglong(pagesAtFirstPaint), qlonglong(pageCount));
    std::printf("  the book opened and the screen made %.1f ms, the wait %.1f ms, from the pagination "
                "starting to the "
                "page on screen %.1f ms\n",
                firstOpening->createMs, firstOpening->waitMs, firstOpening->afterTriggerMs);
    std::printf(
        "after two quick resizes: %d measuring; its first page painted %.1f ms after the wait for the size "
        "ended (goal: at most 150) = %.1f x the one-page paint\n",
        resizeMeasurings, resizeMs, resizeMs / pageMs);
    std::printf("longest UI-thread stall (1 ms timer): %.2f ms opening and measuring, %.2f ms while the size "
                "changes, %.2f ms measuring the new size (goal: at most 16)\n",
                openingStall, sizingStall, resizeStall);
    std::printf("  of which the UI thread's own CPU time at most: %.2f ms, %.2f ms, %.2f ms (the rest is the "
                "system running other threads)\n",
                openingStallCpu, sizingStallCpu, resizeStallCpu);
    std::printf("peak memory (VmHWM): %.1f MB before opening, %.1f MB with War and Peace open and measured\n",
                memoryBefore, memoryOpen);

    // Swiping across 50 pages.
    QQuickItem *view = openBook(window, state, book, frames) ? findItem(window, u"pageView"_s) : nullptr;
    if (!view) {
        std::fprintf(stderr, "the page view did not show\n");
        return 1;
    }
    QTest::qWait(300);
    frames.take();
    const QElapsedTimer swipeTime = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // A finger's swipe turns the page; a mouse's drag would highlight lines.
    QPointingDevice *const finger = QTest::createTouchDevice();
    const qreal y = view->height() / 3;
    for (int swipe = 0; swipe < 50; ++swipe) {
        const QPoint from = view->mapToScene({view->width() * 0.8, y}).toPoint();
        const QPoint to = view->mapToScene({view->width() * 0.2, y}).toPoint();
        QTest::touchEvent(window, finger).press(0, from, window);
        for (int step = 1; step <= 10; ++step) {
            spinUntil([] { return false; }, 16);
            QTest::touchEvent(window, finger).move(0, from + (to - from) * step / 10, window);
        }
        spinUntil([] { return false; }, 16);
        QTest::touchEvent(window, finger).release(0, to, window);
        if (!spinUntil([view] { return !view->property("moving").toBool(); }, 3000))
            std::fprintf(stderr, "swipe %d did not come to rest\n", swipe + 1);
    }
    const qint64 swipeMs = swipeTime.elapsed();
    std::vector<double> frameMs;
    for (const FrameClock::Frame &frame : frames.take())
        frameMs.push_back(msBetween(frame.start, frame.end));
    const int landed = qRound(view->property("position").toReal());
    std::printf("swiping 50 pages (to page %d): %zu frames in %lld ms; frame work median %.2f ms, "
                "95th percentile %.2f ms, longest %.2f ms\n",
                landed + 1, frameMs.size(), qlonglong(swipeMs), median(frameMs), percentile(frameMs, 0.95),
                frameMs.empty() ? 0.0 : *std::max_element(frameMs.begin(), frameMs.end()));
    std::printf("peak memory (VmHWM) with War and Peace open: %.1f MB\n", peakMemoryMb());
    // Last, as both take memory of their own, which would count in the
    // peaks above.
    if (const std::optional<BareStall> bare = bareWindowResizeStall()) {
        std::printf(
            "a bare window (a filled rectangle) resized the same way: longest UI-thread stall %.2f ms "
            "(%.2f ms of its own CPU, %lld page faults); the reader's stalls while the size changes "
            "and measuring the new size are %.2f x and %.2f x that\n",
            bare->ms, bare->cpuMs, qlonglong(bare->faults), sizingStall / bare->ms, resizeStall / bare->ms);
    }
    const double faultUs = pageFaultMicroseconds();
    const auto lessFaults = [faultUs](double stall, qint64 faults) {
        return std::max(0.0, stall - double(faults) * faultUs / 1000.0);
    };
    std::printf("page faults in the reader's longest stalls: %lld, %lld, %lld, at %.2f us each on this "
                "machine (measured now); "
                "less their cost: %.2f ms, %.2f ms, %.2f ms\n",
                qlonglong(openingStallFaults), qlonglong(sizingStallFaults), qlonglong(resizeStallFaults),
                faultUs, lessFaults(openingStall, openingStallFaults),
                lessFaults(sizingStall, sizingStallFaults), lessFaults(resizeStall, resizeStallFaults));
    return 0;
}
