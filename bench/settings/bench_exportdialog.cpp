// "Export All Data" with War and Peace and five more fixture books in the
// library, offscreen at 1100 x 760, through the real settings screen: the
// time from the click on the row until the dialog is on screen (its first
// frame, and the end of its opening animation), and how much the process's
// resident memory grew, against the size of the document. Then the same
// after Copy, and what is left once the clipboard has let go and the
// dialog has closed. Three rounds.
// Prints figures, asserts nothing. Aims: on screen within 0.5 s, growth at
// most twice the document.

#include "objecttree.h"

#include "parsing/bookparserservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;

namespace {

const QSize windowSize(1100, 760);

// War and Peace first, then five more; the HTML one goes through the HTML
// parser as an upload would.
const char *const bookFiles[] = {"pg2600.txt", "pg1342.txt",       "pg2650.txt",
                                 "pg84.txt",   "pg11-images.html", "pg1513.txt"};

double residentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QObject *findObject(QQuickWindow *window, const QString &name)
{
    for (QObject *object : allObjectsUnder(window)) {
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

// Runs the event loop until `done`, checking every millisecond.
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

void click(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

int fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    prepareUi();

    QTemporaryDir dir;
    auto storage =
        std::make_unique<StorageService>(dir.filePath(u"data"_s), std::make_shared<MemoryCredentialStore>());
    syncWait(storage->init());
    {
        const BookParserService parser;
        for (const char *name : bookFiles) {
            QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/") + QLatin1String(name));
            if (!file.open(QIODevice::ReadOnly))
                return fail("a fixture book is missing");
            const QString text = QString::fromUtf8(file.readAll());
            const QString fileName = QLatin1String(name);
            const Book book = fileName.endsWith(u".html"_s) ? syncWait(parser.parseHtml(text, fileName))
                                                            : syncWait(parser.parsePlainText(text, fileName));
            syncWait(storage->saveBook(book));
        }
    }
    AppState state(std::move(storage));

    QQmlApplicationEngine engine;
    setUpEngine(engine, state, UiOptions{nullptr, dir.filePath(u"covers"_s)});
    engine.load(appRootUrl());
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail("the application root did not load");
    window->resize(windowSize);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return fail("the window was not shown");
    QTest::qWait(300);

    QQuickItem *settingsButton = findItem(window, u"settingsButton"_s);
    if (!settingsButton)
        return fail("no settings button");
    click(window, settingsButton);
    if (!spinUntil([&] { return findItem(window, u"settingsScreen"_s) && findItem(window, u"exportRow"_s); },
                   5000))
        return fail("the settings screen did not open");
    QTest::qWait(400);

    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });

    struct Round
    {
        double shownMs, openedMs, before, shown, copied, closed;
    };
    QList<Round> rounds;
    for (int round = 0; round < 3; ++round) {
        QGuiApplication::clipboard()->clear();
        QTest::qWait(300);
        const double before = residentMb();
        QQuickItem *row = findItem(window, u"exportRow"_s);
        QElapsedTimer timer;
        timer.start();
        click(window, row);
        QObject *dialog = nullptr;
        // On screen: visible, and a frame drawn with it.
        const auto dialogShown = [&] {
            dialog = findObject(window, u"exportDialog"_s);
            return dialog && dialog->property("visible").toBool();
        };
        if (!spinUntil(dialogShown, 120000))
            return fail("the export dialog did not show");
        const int framesThen = frames;
        spinUntil([&] { return frames > framesThen; }, 5000);
        const double shownMs = double(timer.nsecsElapsed()) / 1e6;
        spinUntil([&] { return dialog->property("opened").toBool(); }, 5000);
        const double openedMs = double(timer.nsecsElapsed()) / 1e6;
        const double shown = residentMb();

        QQuickItem *copy = findItem(window, u"copyButton"_s);
        if (!copy)
            return fail("no Copy button");
        click(window, copy);
        QTest::qWait(100);
        const double copied = residentMb();

        // The clipboard lets its share of the document go first, as when
        // something else is copied; then the dialog closes.
        QGuiApplication::clipboard()->clear();
        click(window, findItem(window, u"closeButton"_s));
        if (!spinUntil([&] { return !dialog->property("visible").toBool(); }, 5000))
            return fail("the export dialog did not close");
        QTest::qWait(300);
        rounds.append({shownMs, openedMs, before, shown, copied, residentMb()});
    }

    // The document's size, taken after the rounds so that making it here
    // warms nothing up for them.
    QElapsedTimer making;
    making.start();
    const QByteArray document = syncWait(state.storage().exportAllData()).toUtf8();
    const qint64 makingMs = making.elapsed();
    const double documentMb = double(document.size()) / (1024.0 * 1024.0);
    std::printf("export of %d books: document %.1f MiB (%lld bytes of UTF-8), window %dx%d, offscreen\n",
                int(std::size(bookFiles)), documentMb, qlonglong(document.size()), windowSize.width(),
                windowSize.height());
    std::printf("of the time to the screen, %lld ms go to making the document in storage\n",
                qlonglong(makingMs));
    std::printf("round  on screen  opened  RSS before  growth open     x doc  after Copy  after close\n");
    double worstMs = 0;
    double worstRatio = 0;
    for (qsizetype i = 0; i < rounds.size(); ++i) {
        const Round &r = rounds[i];
        const double ratio = (r.shown - r.before) / documentMb;
        worstMs = std::max(worstMs, r.shownMs);
        worstRatio = std::max(worstRatio, ratio);
        std::printf("%5lld  %6.0f ms  %3.0f ms  %6.1f MiB  %7.1f MiB  %6.2f  %6.1f MiB  %7.1f MiB\n",
                    qlonglong(i + 1), r.shownMs, r.openedMs, r.before, r.shown - r.before, ratio,
                    r.copied - r.before, r.closed - r.before);
    }
    std::printf("worst round: on screen in %.2f s (aim <= 0.5 s); growth %.2f x the document (aim <= 2)\n",
                worstMs / 1000.0, worstRatio);
    return 0;
}
