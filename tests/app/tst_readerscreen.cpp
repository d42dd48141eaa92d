#include "appundertest.h"
#include "fixtures.h"

#include "models/chatmessage.h"
#include "pagination/paginationnotifier.h"
#include "parsing/bookparserservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The Yellow Wallpaper: a real book, short enough to paginate quickly.
Book yellowWallpaper()
{
    const BookParserService parser;
    return syncWait(parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg1952.txt"_s)), u"pg1952.txt"_s));
}

// Frankenstein: long enough for twenty turns either way from the middle.
Book frankenstein()
{
    const BookParserService parser;
    return syncWait(parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg84.txt"_s)), u"pg84.txt"_s));
}

// The same book cut down to its first two paragraphs: one page.
Book onePageBook()
{
    Book book = yellowWallpaper();
    const QStringList paragraphs = book.content.split(u"\n\n"_s);
    book.content = paragraphs.mid(0, 2).join(u"\n\n"_s);
    return book;
}

QObject *controller(const AppUnderTest &app)
{
    return app.object(u"readerController"_s);
}

QQuickItem *pageView(const AppUnderTest &app)
{
    return app.item(u"pageView"_s, true);
}

int pageCount(AppUnderTest &app)
{
    return int(app.state().pagination().state().pages.size());
}

QString pageLabel(const AppUnderTest &app)
{
    QQuickItem *label = app.item(u"pageLabel"_s, true);
    return label ? label->property("text").toString() : QString();
}

QString expectedLabel(int page, int count)
{
    return u"Page %1 of %2"_s.arg(page).arg(count);
}

int loggedPage(AppUnderTest &app)
{
    const std::optional<ReadingLog> &log = app.state().readingLog().log();
    return log ? log->currentPage() : -1;
}

int storedPage(AppUnderTest &app, const QString &bookId)
{
    const std::optional<ReadingLog> log = app.storage().getReadingLogForBook(bookId);
    return log ? log->currentPage() : -1;
}

int viewPage(const AppUnderTest &app)
{
    QQuickItem *view = pageView(app);
    return view ? qRound(view->property("position").toReal()) : -1;
}

// Opens the book by clicking its card and waits for its page view.
bool openFromLibrary(AppUnderTest &app, const QString &title);

// Stores the book, shows the app and opens the book from its card.
bool storeLoadAndOpen(AppUnderTest &app, const Book &book)
{
    syncWait(app.storage().saveBook(book));
    return app.load() && openFromLibrary(app, book.title);
}

bool openFromLibrary(AppUnderTest &app, const QString &title)
{
    app.settle();
    QQuickItem *card = app.card(title);
    if (!card)
        return false;
    app.click(card);
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"bookReaderScreen"_s; }))
        return false;
    if (!QTest::qWaitFor([&] { return pageView(app) && !controller(app)->property("loading").toBool(); }, 60000))
        return false;
    app.settle();
    return true;
}

bool backToLibrary(AppUnderTest &app)
{
    app.click(app.item(u"backButton"_s, true));
    return QTest::qWaitFor([&] { return app.currentScreenName() == u"libraryScreen"_s; });
}

// Reopens the book at `page`: the log is set while the book is open, then
// the book is opened again from the library.
bool reopenAt(AppUnderTest &app, const Book &book, int page)
{
    if (!backToLibrary(app))
        return false;
    syncWait(app.state().readingLog().setCurrentPage(page));
    return openFromLibrary(app, book.title);
}

// One key press and release; whether the press was handled.
bool pressKey(AppUnderTest &app, Qt::Key key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(app.window(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(app.window(), &release);
    return press.isAccepted();
}

// A finger's swipe across the page view: leftwards (next page) or back.
void swipe(AppUnderTest &app, bool towardsNext)
{
    QQuickItem *view = pageView(app);
    QVERIFY(view);
    const qreal y = view->height() / 3;
    const qreal from = view->width() * (towardsNext ? 0.8 : 0.2);
    const qreal to = view->width() * (towardsNext ? 0.2 : 0.8);
    QWindow *window = app.window();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, view->mapToScene({from, y}).toPoint());
    for (int step = 1; step <= 12; ++step) {
        const qreal x = from + (to - from) * step / 12;
        QTest::mouseMove(window, view->mapToScene({x, y}).toPoint(), 16);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, view->mapToScene({to, y}).toPoint(), 16);
}

} // namespace

class TestReaderScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void noBookSelectedShowsOnlyTheMessage()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        // The library asks for the reader without having opened a book.
        QVERIFY(QMetaObject::invokeMethod(app.item(u"libraryScreen"_s), "readerRequested"));
        QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        app.settle();
        QTest::qWait(200);
        QQuickItem *message = app.item(u"noBookText"_s, true);
        QVERIFY(message);
        QCOMPARE(message->property("text").toString(), u"No book selected"_s);
        QVERIFY(!app.item(u"readerTopBar"_s, true));
        // No way back is shown on the screen (the screen's default bar,
        // replaced by the reader's, is in no window).
        for (QQuickItem *button : app.items(u"backButton"_s, true))
            QVERIFY(!button->window());
        QVERIFY(!pageView(app));
        QCOMPARE(controller(app)->property("paginationRuns").toInt(), 0);
    }

    void onePageBookHandlesBothArrowsAndStays()
    {
        AppUnderTest app;
        const Book book = onePageBook();
        QVERIFY(storeLoadAndOpen(app, book));

        QCOMPARE(pageCount(app), 1);
        QCOMPARE(pageLabel(app), u"Page 1 of 1"_s);
        QQuickItem *title = app.item(u"readerTitle"_s, true);
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), book.title);
        const QFont font = title->property("font").value<QFont>();
        QCOMPARE(font.family(), u"Cormorant Garamond"_s);
        QCOMPARE(font.pixelSize(), 18);
        QCOMPARE(font.weight(), QFont::DemiBold);

        QVERIFY(pressKey(app, Qt::Key_Right));
        QVERIFY(pressKey(app, Qt::Key_Left));
        QTest::qWait(400);
        QCOMPARE(viewPage(app), 0);
        QCOMPARE(loggedPage(app), 0);
        QCOMPARE(pageLabel(app), u"Page 1 of 1"_s);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("start"); // "first", "middle" or "last"
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("move");
        QTest::newRow("left on the first page") << u"first"_s << int(Qt::Key_Left) << false << true << 0;
        QTest::newRow("right on the last page") << u"last"_s << int(Qt::Key_Right) << false << true << 0;
        QTest::newRow("right in the middle") << u"middle"_s << int(Qt::Key_Right) << false << true << 1;
        QTest::newRow("left in the middle") << u"middle"_s << int(Qt::Key_Left) << false << true << -1;
        QTest::newRow("a held key repeating") << u"middle"_s << int(Qt::Key_Right) << true << false << 0;
        QTest::newRow("another key") << u"middle"_s << int(Qt::Key_Down) << false << false << 0;
        QTest::newRow("a letter") << u"middle"_s << int(Qt::Key_A) << false << false << 0;
    }
    void keys()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, handled);
        QFETCH(int, move);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        QVERIFY2(count > 5, "the book should have several pages");
        const int page = start == u"first"_s ? 0 : start == u"last"_s ? count - 1 : count / 2;
        if (page != 0)
            QVERIFY(reopenAt(app, book, page));
        QCOMPARE(viewPage(app), page);
        QCOMPARE(pageLabel(app), expectedLabel(page + 1, count));

        QCOMPARE(pressKey(app, Qt::Key(key), autoRepeat), handled);
        QTest::qWait(500);
        QCOMPARE(viewPage(app), page + move);
        QTRY_COMPARE(loggedPage(app), page + move);
        QCOMPARE(pageLabel(app), expectedLabel(page + move + 1, count));
        QCOMPARE(storedPage(app, book.id), page + move);
    }

    void rapidTurnsAllCount_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("start"); // from the end when negative
        QTest::addColumn<int>("gapMs"); // between presses
        QTest::addColumn<int>("end");   // from the end when negative
        QTest::newRow("right, 100 ms apart") << int(Qt::Key_Right) << 0 << 100 << 20;
        QTest::newRow("right, all at once") << int(Qt::Key_Right) << 0 << 0 << 20;
        QTest::newRow("left, 100 ms apart") << int(Qt::Key_Left) << 30 << 100 << 10;
        QTest::newRow("left, all at once") << int(Qt::Key_Left) << 30 << 0 << 10;
        QTest::newRow("right past the last page") << int(Qt::Key_Right) << -6 << 100 << -1;
        QTest::newRow("left past the first page") << int(Qt::Key_Left) << 5 << 100 << 0;
    }
    // Presses quicker than the 300 ms turn each move the page one further
    // on from the page being turned to.
    void rapidTurnsAllCount()
    {
        QFETCH(int, key);
        QFETCH(int, start);
        QFETCH(int, gapMs);
        QFETCH(int, end);
        AppUnderTest app;
        const Book book = frankenstein();
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        QVERIFY2(count > 40, "the book should have many pages");
        const int first = start < 0 ? count + start : start;
        const int last = end < 0 ? count + end : end;
        if (first != 0)
            QVERIFY(reopenAt(app, book, first));
        QCOMPARE(pageLabel(app), expectedLabel(first + 1, count));

        for (int press = 0; press < 20; ++press) {
            QTest::keyClick(app.window(), Qt::Key(key));
            if (gapMs > 0)
                QTest::qWait(gapMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pageLabel(app), expectedLabel(last + 1, count), 3000);
        QCOMPARE(viewPage(app), last);
        QTRY_COMPARE(storedPage(app, book.id), last);
        // Settled there: nothing is still on its way.
        QTest::qWait(400);
        QCOMPARE(viewPage(app), last);
        QCOMPARE(pageLabel(app), expectedLabel(last + 1, count));
        QCOMPARE(storedPage(app, book.id), last);
    }

    void pageLabelFollowsKeysAndSwipes()
    {
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        QCOMPARE(pageLabel(app), expectedLabel(1, count));
        QCOMPARE(app.state().readingLog().log()->totalPages(), std::optional<int>(count));

        QVERIFY(pressKey(app, Qt::Key_Right));
        QTest::qWait(400);
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(pageLabel(app), expectedLabel(3, count));
        QCOMPARE(viewPage(app), 2);
        QCOMPARE(storedPage(app, book.id), 2);

        swipe(app, true);
        QTRY_COMPARE(pageLabel(app), expectedLabel(4, count));
        QTRY_COMPARE(viewPage(app), 3);
        QCOMPARE(storedPage(app, book.id), 3);

        swipe(app, false);
        QTRY_COMPARE(pageLabel(app), expectedLabel(3, count));
        QTRY_COMPARE(viewPage(app), 2);
        QCOMPARE(storedPage(app, book.id), 2);
    }

    void resizesWithinHalfASecondPaginateOnce_data()
    {
        QTest::addColumn<QString>("start"); // "early" or "last"
        QTest::newRow("same page number") << u"early"_s;
        QTest::newRow("last page beyond the new count") << u"last"_s;
    }
    void resizesWithinHalfASecondPaginateOnce()
    {
        QFETCH(QString, start);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        syncWait(app.storage().saveBook(book));
        QVERIFY(app.load(QSize(700, 600)));
        QVERIFY(openFromLibrary(app, book.title));
        const int oldCount = pageCount(app);
        const int page = start == u"early"_s ? 2 : oldCount - 1;
        QVERIFY(reopenAt(app, book, page));
        QObject *reader = controller(app);
        const int runs = reader->property("paginationRuns").toInt();
        const int measured = app.state().pagination().measuringRuns();

        // Three sizes, each kept for less than half a second.
        app.window()->resize(QSize(900, 700));
        QTest::qWait(150);
        app.window()->resize(QSize(1100, 750));
        QTest::qWait(150);
        app.window()->resize(QSize(1300, 800));
        QTest::qWait(150);
        QCOMPARE(reader->property("paginationRuns").toInt(), runs);
        // The old pages stay in view meanwhile.
        QVERIFY(pageView(app));
        QCOMPARE(pageCount(app), oldCount);

        QTRY_VERIFY_WITH_TIMEOUT(reader->property("paginationRuns").toInt() > runs, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(pageView(app) && !reader->property("loading").toBool(), 30000);
        QTest::qWait(700);
        QCOMPARE(reader->property("paginationRuns").toInt(), runs + 1);
        QCOMPARE(app.state().pagination().measuringRuns(), measured + 1);
        const int newCount = pageCount(app);
        QVERIFY(newCount < oldCount);
        const int expected = std::min(page, newCount - 1);
        QCOMPARE(viewPage(app), expected);
        QTRY_COMPARE(loggedPage(app), expected);
        QCOMPARE(storedPage(app, book.id), expected);
        QCOMPARE(pageLabel(app), expectedLabel(expected + 1, newCount));
        QCOMPARE(app.state().pagination().state().layoutConfig->viewportWidth, 1300.0);
    }

    void storedPagesOpenWithoutMeasuring()
    {
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        QCOMPARE(app.state().pagination().measuringRuns(), 1);
        const LayoutConfig layout = *app.state().pagination().state().layoutConfig;
        const std::optional<QList<PageBounds>> stored = app.storage().getCachedPagination(book.id, layout);
        QVERIFY(stored);
        QCOMPARE(*stored, app.state().pagination().state().pages);

        QVERIFY(backToLibrary(app));
        QVERIFY(openFromLibrary(app, book.title));
        QCOMPARE(app.state().pagination().measuringRuns(), 1);
        QCOMPARE(app.state().pagination().state().pages, *stored);
        QCOMPARE(pageLabel(app), expectedLabel(1, int(stored->size())));
    }

    void aLogBeyondThePagesOpensAtTheLastPage()
    {
        AppUnderTest app;
        const Book book = yellowWallpaper();
        syncWait(app.storage().saveBook(book));
        app.addReadingLog(book.id, 9999, 10000);
        QVERIFY(app.load());
        QVERIFY(openFromLibrary(app, book.title));
        const int count = pageCount(app);
        QCOMPARE(viewPage(app), count - 1);
        QTRY_COMPARE(loggedPage(app), count - 1);
        QCOMPARE(pageLabel(app), expectedLabel(count, count));
        QCOMPARE(storedPage(app, book.id), count - 1);
    }

    void highlightGoesToTheDrawerUntilItIsCleared()
    {
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));

        QQuickItem *painter = nullptr;
        for (QQuickItem *candidate : app.items(u"pagePainter"_s, true)) {
            const QPointF centre = candidate->mapToScene({candidate->width() / 2, candidate->height() / 2});
            if (centre.x() > 0 && centre.x() < app.window()->width())
                painter = candidate;
        }
        QVERIFY(painter);
        app.longPress(painter);
        QObject *reader = controller(app);
        QTRY_VERIFY(!reader->property("selectedText").toString().isEmpty());
        const QString selected = reader->property("selectedText").toString();
        const QString pageText = painter->property("text").toString();
        QVERIFY2(pageText.contains(selected.trimmed().left(20)), qPrintable(selected));

        app.click(app.item(u"companionBar"_s, true));
        QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
        QObject *drawer = app.object(u"chatDrawer"_s);
        QCOMPARE(drawer->property("highlightedText").toString(), selected);

        QVERIFY(QMetaObject::invokeMethod(drawer, "clearHighlight"));
        QCOMPARE(reader->property("selectedText").toString(), QString());
        QVERIFY(QMetaObject::invokeMethod(drawer, "close"));
        QTRY_VERIFY(!app.object(u"chatDrawer"_s));

        app.click(app.item(u"companionBar"_s, true));
        QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
        QCOMPARE(app.object(u"chatDrawer"_s)->property("highlightedText").toString(), QString());
        // Closed, the drawer leaves the keys to the pages again.
        app.key(Qt::Key_Escape);
        QTRY_VERIFY(!app.object(u"chatDrawer"_s));
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(loggedPage(app), 1);
    }

    void restart_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("restart") << true;
        QTest::newRow("cancel") << false;
    }
    void restart()
    {
        QFETCH(bool, confirm);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        syncWait(app.state().readingLog().addMessage(ChatMessage::user(u"Who is John?"_s, 1)));
        const QString logId = app.state().readingLog().log()->id();
        const int count = pageCount(app);
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTest::qWait(400);
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(pageLabel(app), expectedLabel(3, count));
        QObject *reader = controller(app);
        const int runs = reader->property("paginationRuns").toInt();

        app.click(app.item(u"readerMenuButton"_s, true));
        QTRY_VERIFY(app.popupOpen(u"readerMenu"_s));
        app.click(app.item(u"restartMenuItem"_s, true));
        QTRY_VERIFY(app.popupOpen(u"restartDialog"_s));
        QCOMPARE(app.item(u"dialogTitle"_s, true)->property("text").toString(), u"Restart Book"_s);
        QCOMPARE(app.item(u"dialogMessage"_s, true)->property("text").toString(),
                 u"This will clear all chat history and reset your reading progress to the beginning. "
                 u"This cannot be undone."_s);
        app.click(app.item(confirm ? u"confirmButton"_s : u"cancelButton"_s, true));
        QTRY_VERIFY(!app.object(u"restartDialog"_s)->property("visible").toBool());

        if (confirm) {
            QTRY_COMPARE(pageLabel(app), expectedLabel(1, count));
            QTRY_COMPARE(viewPage(app), 0);
            const ReadingLog log = *app.state().readingLog().log();
            QVERIFY(log.id() != logId);
            QVERIFY(log.chatMessages().isEmpty());
            QCOMPARE(storedPage(app, book.id), 0);
            QVERIFY(app.storage().getReadingLogForBook(book.id)->chatMessages().isEmpty());
        } else {
            QTest::qWait(300);
            QCOMPARE(pageLabel(app), expectedLabel(3, count));
            QCOMPARE(viewPage(app), 2);
            QCOMPARE(app.state().readingLog().log()->id(), logId);
            QCOMPARE(app.state().readingLog().log()->chatMessages().size(), 1);
            QCOMPARE(storedPage(app, book.id), 2);
        }
        QCOMPARE(pageCount(app), count);
        QCOMPARE(reader->property("paginationRuns").toInt(), runs);
        // The keys still reach the pages.
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(loggedPage(app), confirm ? 1 : 3);
    }

    void positionSurvivesRestartingTheApp()
    {
        QString folder;
        std::shared_ptr<CredentialStore> credentials;
        QTemporaryDir dir;
        const Book book = yellowWallpaper();
        int count = 0;
        {
            AppUnderTest::Options options;
            options.dataFolder = dir.filePath(u"data"_s);
            AppUnderTest first(options);
            syncWait(first.storage().saveBook(book));
            QVERIFY(first.load());
            QVERIFY(openFromLibrary(first, book.title));
            count = pageCount(first);
            for (int turn = 0; turn < 3; ++turn) {
                QVERIFY(pressKey(first, Qt::Key_Right));
                QTest::qWait(400);
            }
            QTRY_COMPARE(storedPage(first, book.id), 3);
            folder = first.dataFolder();
            credentials = first.credentials();
        }
        AppUnderTest::Options options;
        options.dataFolder = folder;
        options.credentials = credentials;
        AppUnderTest second(options);
        QVERIFY(second.load());
        QVERIFY(openFromLibrary(second, book.title));
        QCOMPARE(second.state().pagination().measuringRuns(), 0);
        QCOMPARE(pageLabel(second), expectedLabel(4, count));
        QCOMPARE(viewPage(second), 3);
    }

    void closingCancelsPendingPagination_data()
    {
        QTest::addColumn<bool>("afterFirstPages");
        QTest::newRow("the first pagination") << false;
        QTest::newRow("a re-pagination") << true;
    }
    void closingCancelsPendingPagination()
    {
        QFETCH(bool, afterFirstPages);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        syncWait(app.storage().saveBook(book));
        QVERIFY(app.load());
        if (afterFirstPages) {
            QVERIFY(openFromLibrary(app, book.title));
            app.window()->resize(QSize(1000, 700));
            QTest::qWait(100);
        } else {
            app.click(app.card(book.title));
            QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        }
        const int measured = app.state().pagination().measuringRuns();
        const QList<PageBounds> pages = app.state().pagination().state().pages;
        // Back at once, before any timer ends.
        QVERIFY(QMetaObject::invokeMethod(app.currentScreen(), "closeRequested"));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QTest::qWait(800);
        QCOMPARE(app.state().pagination().measuringRuns(), measured);
        QCOMPARE(app.state().pagination().state().pages, pages);
    }
};

QTEST_MAIN(TestReaderScreen)
#include "tst_readerscreen.moc"
