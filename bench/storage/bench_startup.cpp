// Start-up of the whole app, offscreen at 1280 x 800, with an empty library
// and with 50 novels (the fixture books, War and Peace most often, about
// 70 MB of books box): the time from the start of the process's main to the
// library's first frame, and the peak memory (VmHWM) at that frame, each
// start in a process of its own, the median of three. For comparison, the
// same start with every book's text decoded first, as the library used to
// be read, and the time to open and checksum the box files alone. Prints
// figures and ratios, asserts nothing. Covers are not fetched (the books
// have none), so the goal's allowance for them is zero here.
// "--in DIR" keeps the two libraries in DIR; "--start DIR/novels [PNG]"
// then runs one start alone and prints its moments, for a profiler, and
// saves its first frame to PNG if given.

#include "models/book.h"
#include "parsing/bookparserservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/json.h"
#include "util/syncwait.h"
#include "util/uuid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;

namespace {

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

// The moments of one start, in milliseconds since main: where the time
// between main and the first frame goes.
struct Phases
{
    double storageOpened = 0; // the screens compiled while the boxes opened and the cards were read
    double stateMade = 0;     // the container made, the library's cards taken
    double loaded = 0;        // the root and the library screen made
    double polished = 0;      // the first frame begins: items laid out and polished
    double rendered = 0;      // the first frame drawn
};

int countItems(QQuickItem *item, const QString &name)
{
    int count = item->objectName() == name ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        count += countItems(child, name);
    return count;
}

// One start: storage opened, the container made, the root loaded and shown
// until its first frame. Prints "<ms> <MB> <books>" and then the phases.
int startOnce(const QString &directory, bool decodeAll, const QElapsedTimer &sinceMain, const QString &grabTo)
{
    Phases phases;
    auto now = [&] { return double(sinceMain.nsecsElapsed()) / 1e6; };
    // As the app starts: the library opens on a thread of its own while
    // the screens compile.
    auto storage = std::make_unique<StorageService>(directory, std::make_shared<MemoryCredentialStore>());
    storage->beginOpening();
    QQmlApplicationEngine engine;
    const std::unique_ptr<QQmlComponent> compiled = compileUi(engine);
    syncWait(storage->init());
    phases.storageOpened = now();
    QList<Book> decoded;
    if (decodeAll)
        decoded = storage->getAllBooks(); // kept, as the library once kept them
    AppState state(std::move(storage));
    // Made on first use; the library screen would make it.
    const qsizetype cards = state.books().books().size();
    phases.stateMade = now();
    QTemporaryDir covers;
    setUpEngine(engine, state, UiOptions{nullptr, covers.path()});
    engine.load(appRootUrl());
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    phases.loaded = now();
    double firstFrameMs = -1;
    int cardsMade = 0;
    // The render loop may draw on a thread of its own: only the first
    // moment of each kind is kept, each written once.
    std::atomic<double> polished{-1};
    std::atomic<double> rendered{-1};
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] {
            double unset = -1;
            polished.compare_exchange_strong(unset, now());
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [&] {
            double unset = -1;
            rendered.compare_exchange_strong(unset, now());
        },
        Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstFrameMs < 0) {
            firstFrameMs = now();
            cardsMade = countItems(window->contentItem(), u"bookCard"_s);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    });
    window->resize(1280, 800);
    window->show();
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    phases.polished = polished;
    phases.rendered = rendered;
    // The frame as the reader sees it, to compare a faster start with a
    // slower one pixel by pixel.
    if (!grabTo.isEmpty() && !window->grabWindow().save(grabTo))
        return 1;
    std::printf("%.2f %.1f %lld %.2f %.2f %.2f %.2f %.2f %d\n", firstFrameMs, peakMemoryMb(),
                qlonglong(cards), phases.storageOpened, phases.stateMade, phases.loaded, phases.polished,
                phases.rendered, cardsMade);
    return firstFrameMs < 0 ? 1 : 0;
}

// Opening the boxes alone, which reads and checksums every frame; with
// cards, then reading every book without its text, as the library does
// (each value is read from the file and checksummed again).
int openBoxesOnce(const QString &directory, bool cards, const QElapsedTimer &sinceMain)
{
    StorageService storage(directory, std::make_shared<MemoryCredentialStore>());
    syncWait(storage.init());
    const qsizetype books = cards ? storage.getLibraryBooks().size() : 0;
    std::printf("%.2f %.1f %lld\n", double(sinceMain.nsecsElapsed()) / 1e6, peakMemoryMb(), qlonglong(books));
    return 0;
}

struct Sample
{
    double ms = 0;
    double mb = 0;
    int books = 0;
    std::vector<double> phases; // a start's moments, as Phases lists them
};

std::optional<Sample> runChild(const QString &mode, const QString &directory)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, directory});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() < 3)
        return std::nullopt;
    Sample sample{parts[0].toDouble(), parts[1].toDouble(), parts[2].toInt(), {}};
    for (qsizetype i = 3; i < parts.size(); ++i)
        sample.phases.push_back(parts[i].toDouble());
    return sample;
}

std::optional<Sample> median(const QString &mode, const QString &directory)
{
    std::vector<Sample> samples;
    for (int run = 0; run < 3; ++run) {
        const std::optional<Sample> sample = runChild(mode, directory);
        if (!sample)
            return std::nullopt;
        samples.push_back(*sample);
    }
    auto middle = [&](auto field) {
        std::vector<double> values;
        for (const Sample &sample : samples)
            values.push_back(field(sample));
        std::sort(values.begin(), values.end());
        return values[1];
    };
    Sample result{middle([](const Sample &s) { return s.ms; }),
                  middle([](const Sample &s) { return s.mb; }),
                  samples.front().books,
                  {}};
    for (size_t i = 0; i < samples.front().phases.size(); ++i)
        result.phases.push_back(
            middle([i](const Sample &s) { return i < s.phases.size() ? s.phases[i] : 0.0; }));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // "--in DIR" makes the libraries in DIR and keeps them, so that one
    // start can be profiled on its own ("--start DIR/novels").
    const bool kept = args.size() == 3 && args[1] == u"--in"_s;
    if ((args.size() == 3 || args.size() == 4) && !kept) {
        if (args[1] == u"--boxes"_s || args[1] == u"--cards"_s)
            return openBoxesOnce(args[2], args[1] == u"--cards"_s, sinceMain);
        prepareUi();
        return startOnce(args[2], args[1] == u"--decode-all"_s, sinceMain, args.value(3));
    }

    QTemporaryDir temporary;
    const QDir root(kept ? args[2] : temporary.path());
    const QString empty = root.filePath(u"empty"_s);
    const QString full = root.filePath(u"novels"_s);
    if (kept && QDir(full).exists()) {
        std::fprintf(stderr, "%s holds libraries already\n", qPrintable(root.path()));
        return 1;
    }
    QDir().mkpath(empty);
    {
        const QStringList files = {u"pg2600.txt"_s, u"pg2650.txt"_s, u"pg1342.txt"_s,
                                   u"pg2600.txt"_s, u"pg84.txt"_s,   u"pg1513.txt"_s};
        QList<Book> parsed;
        const BookParserService parser;
        for (const QString &name : files) {
            QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/") + name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot open the fixture %s\n", qPrintable(name));
                return 1;
            }
            parsed.append(syncWait(parser.parsePlainText(QString::fromUtf8(file.readAll()), name)));
        }
        StorageService storage(full, std::make_shared<MemoryCredentialStore>());
        syncWait(storage.init());
        for (int i = 0; i < 50; ++i) {
            Book book = parsed[i % parsed.size()];
            book.id = newUuid();
            book.title = book.title + u" ("_s + QString::number(i + 1) + u")"_s;
            syncWait(storage.saveBook(book));
        }
        // The cards are read from the ends of each stored book; they must
        // be what decoding the whole record gives, less its text.
        const QList<Book> cards = storage.getLibraryBooks();
        QList<Book> decoded = storage.getAllBooks();
        int mismatches = int(std::abs(cards.size() - decoded.size()));
        for (qsizetype i = 0; i < std::min(cards.size(), decoded.size()); ++i) {
            decoded[i].content = QString();
            if (json::dump(cards[i].toJson()) != json::dump(decoded[i].toJson()))
                ++mismatches;
        }
        std::printf(
            "cards read from the ends of the stored books: %lld, differing from a full decoding: %d\n",
            qlonglong(cards.size()), mismatches);
    }
    const double boxMb = double(QFileInfo(full + u"/books.leafbox"_s).size()) / (1024.0 * 1024.0);

    const std::optional<Sample> emptyStart = median(u"--start"_s, empty);
    const std::optional<Sample> fullStart = median(u"--start"_s, full);
    const std::optional<Sample> decodedStart = median(u"--decode-all"_s, full);
    const std::optional<Sample> boxes = median(u"--boxes"_s, full);
    const std::optional<Sample> emptyBoxes = median(u"--boxes"_s, empty);
    const std::optional<Sample> cards = median(u"--cards"_s, full);
    if (!emptyStart || !fullStart || !decodedStart || !boxes || !emptyBoxes || !cards) {
        std::fprintf(stderr, "a start did not show its first frame\n");
        return 1;
    }
    std::printf("50 novels, books box %.1f MB; each start in its own process, median of 3\n", boxMb);
    std::printf("empty library:                 first frame %8.1f ms, peak %6.1f MB\n", emptyStart->ms,
                emptyStart->mb);
    std::printf("50 novels (%d cards):           first frame %8.1f ms, peak %6.1f MB\n", fullStart->books,
                fullStart->ms, fullStart->mb);
    std::printf("  ratios to the empty library: first frame %.2f x (goal: at most 1.5), peak memory %.2f x "
                "(goal: at most 1.5, no covers here)\n",
                fullStart->ms / emptyStart->ms, fullStart->mb / emptyStart->mb);
    // Where each start spends its time, each step the median of its own
    // over the three starts.
    auto printPhases = [](const char *name, const Sample &sample) {
        const std::vector<double> &p = sample.phases;
        if (p.size() < 6)
            return;
        std::printf("  %-14s compiled and opened %6.1f, cards taken %6.1f, screen made %6.1f, laid out "
                    "%6.1f, drawn %6.1f, "
                    "shown %6.1f ms; %d cards made for the first frame\n",
                    name, p[0], p[1] - p[0], p[2] - p[1], p[3] - p[2], p[4] - p[3], sample.ms - p[4],
                    int(p[5]));
    };
    printPhases("empty library:", *emptyStart);
    printPhases("50 novels:", *fullStart);
    std::printf("50 novels, every text decoded at start (as before): first frame %8.1f ms, peak %6.1f MB "
                "(%.2f x, %.2f x the empty library)\n",
                decodedStart->ms, decodedStart->mb, decodedStart->ms / emptyStart->ms,
                decodedStart->mb / emptyStart->mb);
    std::printf("opening and checksumming the box files alone: %.1f ms, peak %.1f MB (empty boxes: %.1f ms, "
                "%.1f MB)\n",
                boxes->ms, boxes->mb, emptyBoxes->ms, emptyBoxes->mb);
    std::printf(
        "opening, then reading the %d cards' fields (every value read and checksummed again): %.1f ms, "
        "peak %.1f MB\n",
        cards->books, cards->ms, cards->mb);
    return 0;
}
