#include "appundertest.h"
#include "fixtures.h"

#include "page/textpagepainter.h"
#include "reader/bookcontents.h"

#include "models/chatmessage.h"
#include "pagination/pagecalculator.h"
#include "pagination/paginationnotifier.h"
#include "parsing/bookparserservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The Yellow Wallpaper: a real book, short enough to paginate quickly.
Book yellowWallpaper()
{
    const BookParserService parser;
    return syncWait(
        parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg1952.txt"_s)), u"pg1952.txt"_s));
}

// Frankenstein: long enough for twenty turns either way from the middle.
Book frankenstein()
{
    const BookParserService parser;
    return syncWait(
        parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg84.txt"_s)), u"pg84.txt"_s));
}

// Pride and Prejudice: its chapter headings survive the parser.
Book prideAndPrejudice()
{
    const BookParserService parser;
    return syncWait(
        parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg1342.txt"_s)), u"pg1342.txt"_s));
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

// Holds the app's pagination worker before each page beyond the first
// `pages` until released, so a test sees a book part-way through being
// measured. Releases the worker when it goes (before the app).
class HeldWorker
{
public:
    HeldWorker(AppUnderTest &app, int pages) : m_permits(pages)
    {
        app.state().pagination().setPacer([this](const LayoutConfig &, qsizetype measured) {
            m_measured = std::max<qsizetype>(m_measured, measured);
            if (!m_free)
                m_permits.acquire();
        });
    }
    ~HeldWorker() { release(); }
    void release()
    {
        m_free = true;
        m_permits.release(1 << 20);
    }
    // The most pages measured when the worker last came to wait.
    [[nodiscard]] qsizetype measured() const { return m_measured; }

private:
    QSemaphore m_permits;
    std::atomic<bool> m_free{false};
    std::atomic<qsizetype> m_measured{0};
};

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
    if (!QTest::qWaitFor([&] { return pageView(app) && !controller(app)->property("loading").toBool(); },
                         60000))
        return false;
    // The pages come as they are measured; these tests read the whole book.
    if (!QTest::qWaitFor([&] { return !controller(app)->property("counting").toBool(); }, 60000))
        return false;
    app.settle();
    return true;
}

// Waits for the reader to come by itself (as after a restart) and show the
// pages of the whole book.
bool readerShown(AppUnderTest &app)
{
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"bookReaderScreen"_s; }))
        return false;
    if (!QTest::qWaitFor(
            [&] {
                return pageView(app) && !controller(app)->property("loading").toBool() &&
                       !controller(app)->property("counting").toBool();
            },
            60000))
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

// Stores the book with its reading log at `page` (beyond the last page for
// the last), shows the app and opens the book.
bool storeLoadAndOpenAt(AppUnderTest &app, const Book &book, int page)
{
    syncWait(app.storage().saveBook(book));
    app.addReadingLog(book.id, page, std::nullopt);
    return app.load() && openFromLibrary(app, book.title);
}

// One key press and release; whether the press was handled.
bool pressKey(AppUnderTest &app, Qt::Key key, bool autoRepeat = false, Qt::KeyboardModifiers modifiers = {},
              const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(app.window(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(app.window(), &release);
    return press.isAccepted();
}

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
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
    auto at = [&](qreal x) { return view->mapToScene({x, y}).toPoint(); };
    QTest::touchEvent(window, touchScreen()).press(0, at(from), window);
    for (int step = 1; step <= 12; ++step) {
        QTest::qWait(16);
        QTest::touchEvent(window, touchScreen()).move(0, at(from + (to - from) * step / 12), window);
    }
    QTest::qWait(16);
    QTest::touchEvent(window, touchScreen()).release(0, at(to), window);
}

// The painter of the page in view (the view keeps its neighbours made).
TextPagePainter *visiblePainter(const AppUnderTest &app)
{
    for (QQuickItem *candidate : app.items(u"pagePainter"_s, true)) {
        const QPointF centre = candidate->mapToScene({candidate->width() / 2, candidate->height() / 2});
        if (centre.x() > 0 && centre.x() < app.window()->width())
            return qobject_cast<TextPagePainter *>(candidate);
    }
    return nullptr;
}

// A point in the middle of the text column on a laid-out line of the page
// in view, in window coordinates.
QPoint onLine(TextPagePainter *painter, int line, qreal x = 40)
{
    const qreal pitch = painter->fontSize() * painter->lineHeight();
    return painter->mapToScene({painter->leftPadding() + x, painter->topPadding() + (line + 0.5) * pitch})
        .toPoint();
}

// The range of a laid-out line of the painter: up to the next line's
// start, less the line feed that ends a paragraph.
std::pair<int, int> lineRange(TextPagePainter *painter, int line)
{
    const QList<int> starts = painter->lineStarts();
    const QString &text = painter->processedText();
    int end = line + 1 < starts.size() ? starts[line + 1] : int(text.size());
    if (end > starts[line] && text[end - 1] == u'\n')
        --end;
    return {starts[line], end};
}

// The wheel turned over the middle of the pages.
void turnWheel(AppUnderTest &app, QPoint angleDelta)
{
    QQuickItem *view = pageView(app);
    QVERIFY(view);
    const QPointF at = view->mapToScene({view->width() / 2, view->height() / 3});
    QWheelEvent event(at, app.window()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(app.window(), &event);
}

// Opens the reader's menu and picks one of its entries.
void pickMenuEntry(AppUnderTest &app, const QString &entry)
{
    app.click(app.item(u"readerMenuButton"_s, true));
    QTRY_VERIFY(app.popupOpen(u"readerMenu"_s));
    app.click(app.item(entry, true));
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

    // Every paging key at the first, a middle and the last page: where the
    // reader is afterwards, and that the page is saved.
    void keys_data()
    {
        QTest::addColumn<QString>("start"); // "first", "middle" or "last"
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("goesTo"); // "same", "next", "previous", "first" or "last"

        struct Key
        {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char *goesTo;
        };
        const QList<Key> keys = {
            {"right", Qt::Key_Right, {}, "next"},
            {"down", Qt::Key_Down, {}, "next"},
            {"page down", Qt::Key_PageDown, {}, "next"},
            {"space", Qt::Key_Space, {}, "next"},
            {"left", Qt::Key_Left, {}, "previous"},
            {"up", Qt::Key_Up, {}, "previous"},
            {"page up", Qt::Key_PageUp, {}, "previous"},
            {"shift+space", Qt::Key_Space, Qt::ShiftModifier, "previous"},
            {"home", Qt::Key_Home, {}, "first"},
            {"end", Qt::Key_End, {}, "last"},
        };
        for (const char *start : {"first", "middle", "last"}) {
            for (const Key &key : keys) {
                const QString text = key.key == Qt::Key_Space ? u" "_s : QString();
                QTest::addRow("%s on the %s page", key.name, start)
                    << QString::fromLatin1(start) << int(key.key) << int(key.modifiers) << text << false
                    << true << QString::fromLatin1(key.goesTo);
            }
        }
        QTest::newRow("a held key repeating")
            << u"middle"_s << int(Qt::Key_Right) << 0 << QString() << true << false << u"same"_s;
        QTest::newRow("a letter") << u"middle"_s << int(Qt::Key_A) << 0 << u"a"_s << false << false
                                  << u"same"_s;
    }
    void keys()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, handled);
        QFETCH(QString, goesTo);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        // A log beyond the last page opens the book at its last page.
        QVERIFY(storeLoadAndOpenAt(app, book, start == u"first"_s ? 0 : start == u"middle"_s ? 5 : 9999));
        const int count = pageCount(app);
        QVERIFY2(count > 10, "the book should have several pages");
        const int page = start == u"first"_s ? 0 : start == u"middle"_s ? 5 : count - 1;
        QCOMPARE(pageLabel(app), expectedLabel(page + 1, count));

        QCOMPARE(pressKey(app, Qt::Key(key), autoRepeat, Qt::KeyboardModifiers(modifiers), text), handled);
        const int expected = goesTo == u"next"_s       ? std::min(page + 1, count - 1)
                             : goesTo == u"previous"_s ? std::max(page - 1, 0)
                             : goesTo == u"first"_s    ? 0
                             : goesTo == u"last"_s     ? count - 1
                                                       : page;
        QTRY_COMPARE(pageLabel(app), expectedLabel(expected + 1, count));
        QTest::qWait(400);
        QCOMPARE(pageLabel(app), expectedLabel(expected + 1, count));
        QCOMPARE(viewPage(app), expected);
        QTRY_COMPARE(storedPage(app, book.id), expected);
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
    }

    // The wheel turns one page per notch, down towards the end; a
    // touchpad's small steps turn a page once they add up to a notch.
    void wheel_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("deltas"); // vertical angle deltas, one event each
        QTest::addColumn<int>("move");          // before limiting to the book

        for (const char *start : {"first", "middle", "last"}) {
            QTest::addRow("one notch down on the %s page", start)
                << QString::fromLatin1(start) << QList<int>{-120} << 1;
            QTest::addRow("one notch up on the %s page", start)
                << QString::fromLatin1(start) << QList<int>{120} << -1;
        }
        QTest::newRow("two notches down") << u"middle"_s << QList<int>{-120, -120} << 2;
        QTest::newRow("touchpad steps adding up to a notch") << u"middle"_s << QList<int>{-40, -40, -40} << 1;
        QTest::newRow("touchpad steps short of a notch") << u"middle"_s << QList<int>{-30, -30, -30} << 0;
        QTest::newRow("half a notch each way") << u"middle"_s << QList<int>{-60, 60, -60} << 0;
        QTest::newRow("down, then up") << u"middle"_s << QList<int>{-120, 120} << 0;
        QTest::newRow("a fast spin") << u"middle"_s << QList<int>{-480} << 4;
    }
    void wheel()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, deltas);
        QFETCH(int, move);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpenAt(app, book, start == u"first"_s ? 0 : start == u"middle"_s ? 5 : 9999));
        const int count = pageCount(app);
        const int page = start == u"first"_s ? 0 : start == u"middle"_s ? 5 : count - 1;
        QCOMPARE(pageLabel(app), expectedLabel(page + 1, count));

        for (int delta : deltas)
            turnWheel(app, QPoint(0, delta));
        const int expected = std::clamp(page + move, 0, count - 1);
        QTRY_COMPARE(pageLabel(app), expectedLabel(expected + 1, count));
        QTest::qWait(400);
        QCOMPARE(pageLabel(app), expectedLabel(expected + 1, count));
        QCOMPARE(viewPage(app), expected);
        QTRY_COMPARE(storedPage(app, book.id), expected);
    }

    // A question typed in the drawer outlives the drawer: closed by a click
    // above it, the next drawer opens with the text; discarded on purpose,
    // it is gone.
    void aTypedQuestionIsKeptForTheNextDrawer_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("closed by a click above") << false;
        QTest::newRow("discarded after Escape") << true;
    }
    void aTypedQuestionIsKeptForTheNextDrawer()
    {
        QFETCH(bool, discard);
        AppUnderTest app;
        QVERIFY(storeLoadAndOpenAt(app, yellowWallpaper(), 0));
        for (int round = 0; round < 2; ++round) {
            app.click(app.item(u"companionBar"_s, true));
            QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
            QQuickItem *input = app.item(u"messageInput"_s, true);
            QVERIFY(input);
            const QString expected = round == 0 || discard ? QString() : u"Why the wallpaper?"_s;
            QCOMPARE(input->property("text").toString(), expected);
            if (round == 1)
                break;
            QTRY_VERIFY(input->hasActiveFocus());
            for (const QChar c : u"Why the wallpaper?"_s)
                QTest::keyClick(app.window(), c.toLatin1());
            QCOMPARE(input->property("text").toString(), u"Why the wallpaper?"_s);
            if (discard) {
                app.key(Qt::Key_Escape);
                QTRY_VERIFY(app.popupOpen(u"discardQuestionDialog"_s));
                app.click(app.item(u"confirmButton"_s, true));
            } else {
                app.clickAt(QPointF(app.window()->width() / 2.0, 10));
            }
            QTRY_VERIFY(!app.object(u"chatDrawer"_s));
        }
    }

    // Escape closes what is open over the pages first; with nothing open
    // it goes back to the library.
    void escape_data()
    {
        QTest::addColumn<QString>("open"); // what is open when Escape is pressed
        QTest::newRow("nothing") << QString();
        QTest::newRow("the shortcut sheet") << u"shortcutSheet"_s;
        QTest::newRow("the go-to dialog") << u"goToPageDialog"_s;
        QTest::newRow("the menu") << u"readerMenu"_s;
        QTest::newRow("the restart dialog") << u"restartDialog"_s;
        QTest::newRow("the discussion drawer") << u"chatDrawer"_s;
    }
    void escape()
    {
        QFETCH(QString, open);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        if (open == u"shortcutSheet"_s)
            app.key(Qt::Key_F1);
        else if (open == u"goToPageDialog"_s)
            pickMenuEntry(app, u"goToPageMenuItem"_s);
        else if (open == u"readerMenu"_s)
            app.click(app.item(u"readerMenuButton"_s, true));
        else if (open == u"restartDialog"_s)
            pickMenuEntry(app, u"restartMenuItem"_s);
        else if (open == u"chatDrawer"_s)
            app.click(app.item(u"companionBar"_s, true));
        if (!open.isEmpty()) {
            QTRY_VERIFY(app.popupOpen(open));
            app.key(Qt::Key_Escape);
            QTRY_VERIFY(!app.popupOpen(open));
            QTest::qWait(300);
            QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
            QCOMPARE(app.state().readingLog().log()->currentPage(), 0);
            // The keys reach the pages again.
            QVERIFY(pressKey(app, Qt::Key_Right));
            QTRY_COMPARE(pageLabel(app), expectedLabel(2, pageCount(app)));
        }
        app.key(Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }

    // "?" and F1 open the list of keys, which names every key the reader
    // answers to and the app-wide ones.
    void shortcutSheet_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << QString();
        QTest::newRow("question mark") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << u"?"_s;
    }
    void shortcutSheet()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        AppUnderTest app;
        QVERIFY(storeLoadAndOpen(app, yellowWallpaper()));
        QVERIFY(!app.popupOpen(u"shortcutSheet"_s));
        QVERIFY(pressKey(app, Qt::Key(key), false, Qt::KeyboardModifiers(modifiers), text));
        QTRY_VERIFY(app.popupOpen(u"shortcutSheet"_s));
        QStringList rows;
        for (QQuickItem *row : app.items(u"shortcutRow"_s, true))
            rows.append(row->property("text").toString());
        const QString listed = rows.join(u'\n');
        for (const QString &name :
             {u"Right"_s,   u"Down"_s,        u"Page Down"_s, u"Space"_s,  u"Left"_s,       u"Up"_s,
              u"Page Up"_s, u"Shift+Space"_s, u"wheel"_s,     u"Home"_s,   u"End"_s,        u"Escape"_s,
              u"F1"_s,      u"?"_s,           u"F11"_s,       u"Ctrl+Q"_s, u"Shift+Down"_s, u"Shift+Up"_s,
              u"C"_s,       u"T"_s,           u"G"_s,         u"M"_s,      u"Tab"_s,        u"Shift+Tab"_s,
              u"Enter"_s,   u"Ctrl+Enter"_s,  u"Alt+Left"_s,  u"Delete"_s})
            QVERIFY2(listed.contains(name), qPrintable(name + u" is not listed in:\n"_s + listed));
        QCOMPARE(pageLabel(app), expectedLabel(1, pageCount(app)));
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
        QTest::newRow("an early page") << u"early"_s;
        QTest::newRow("the last page") << u"last"_s;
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
        const QList<PageBounds> oldPages = app.state().pagination().state().pages;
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
        QTRY_VERIFY_WITH_TIMEOUT(!reader->property("counting").toBool(), 30000);
        QTest::qWait(700);
        QCOMPARE(reader->property("paginationRuns").toInt(), runs + 1);
        QCOMPARE(app.state().pagination().measuringRuns(), measured + 1);
        const int newCount = pageCount(app);
        QVERIFY(newCount < oldCount);
        // The page holding the first character the reader saw.
        const qsizetype holding =
            pageIndexAt(app.state().pagination().state().pages, oldPages[page].startChar);
        QVERIFY(holding >= 0);
        const int expected = int(holding);
        QCOMPARE(viewPage(app), expected);
        QTRY_COMPARE(loggedPage(app), expected);
        QCOMPARE(storedPage(app, book.id), expected);
        QCOMPARE(pageLabel(app), expectedLabel(expected + 1, newCount));
        // The column at its comfortable width, with its padding.
        const double column = reader->property("maxTextWidth").toDouble();
        QVERIFY(column + 48 < 1300);
        QCOMPARE(app.state().pagination().state().layoutConfig->viewportWidth, column + 48);
    }

    // The reader's place is the first character they were shown: a resize,
    // a font change or reopening at another size lands on the page holding
    // it, and going back to the layout before lands on the page they left.
    void placeSurvivesLayoutChanges_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("place");  // "middle", "last" or "paragraph"
        QTest::addColumn<QString>("change"); // "grow", "shrink", "font" or "reopen"
        for (const QString &change : {u"grow"_s, u"shrink"_s, u"font"_s, u"reopen"_s}) {
            QTest::addRow("Frankenstein, middle, %s", qPrintable(change))
                << u"frankenstein"_s << u"middle"_s << change;
            QTest::addRow("Pride and Prejudice, last page, %s", qPrintable(change))
                << u"pride"_s << u"last"_s << change;
        }
        for (const QString &change : {u"grow"_s, u"shrink"_s, u"font"_s})
            QTest::addRow("The Yellow Wallpaper in one paragraph, %s", qPrintable(change))
                << u"wallpaper"_s << u"paragraph"_s << change;
    }
    void placeSurvivesLayoutChanges()
    {
        QFETCH(QString, book);
        QFETCH(QString, place);
        QFETCH(QString, change);
        Book chosen = book == u"frankenstein"_s ? frankenstein()
                      : book == u"pride"_s      ? prideAndPrejudice()
                                                : yellowWallpaper();
        if (place == u"paragraph"_s) {
            // A file whose line endings were lost: one paragraph, so pages
            // begin and end inside it.
            chosen.content.replace(u'\n', u' ');
        }
        AppUnderTest app;
        syncWait(app.storage().saveBook(chosen));
        const QSize first = change == u"shrink"_s ? QSize(1300, 860) : QSize(820, 620);
        QVERIFY(app.load(first));
        QVERIFY(openFromLibrary(app, chosen.title));
        const int count = pageCount(app);
        const int page = place == u"middle"_s ? count / 2 : place == u"last"_s ? count - 1 : count / 3;
        QVERIFY(reopenAt(app, chosen, page));
        QCOMPARE(viewPage(app), page);
        const QList<PageBounds> before = app.state().pagination().state().pages;
        const LayoutConfig layoutBefore = *app.state().pagination().state().layoutConfig;
        const qint64 firstChar = before[page].startChar;
        QTRY_COMPARE(app.state().readingLog().log()->currentChar(), std::optional(firstChar));
        QVERIFY(place != u"paragraph"_s || !chosen.content.contains(u'\n'));

        QObject *reader = controller(app);
        const auto newLayoutShown = [&] {
            const PaginationState &state = app.state().pagination().state();
            return state.layoutConfig && !state.layoutConfig->matches(layoutBefore) && !state.isCalculating &&
                   pageView(app) && !reader->property("loading").toBool() &&
                   !reader->property("counting").toBool();
        };
        if (change == u"grow"_s) {
            app.window()->resize(QSize(1400, 900));
        } else if (change == u"shrink"_s) {
            app.window()->resize(QSize(640, 520));
        } else {
            QVERIFY(backToLibrary(app));
            if (change == u"font"_s)
                syncWait(app.state().settings().setFontSize(26));
            else
                app.window()->resize(QSize(600, 500));
            QVERIFY(openFromLibrary(app, chosen.title));
            reader = controller(app);
        }
        QTRY_VERIFY_WITH_TIMEOUT(newLayoutShown(), 60000);
        app.settle();
        const QList<PageBounds> after = app.state().pagination().state().pages;
        QVERIFY(after != before);
        const qsizetype holding = pageIndexAt(after, firstChar);
        QVERIFY(holding >= 0);
        QTRY_COMPARE(viewPage(app), int(holding));
        QTRY_VERIFY(visiblePainter(app));
        QCOMPARE(visiblePainter(app)->property("text").toString(),
                 PageCalculator::getPageText(chosen.content, after[holding]));
        QCOMPARE(pageLabel(app), expectedLabel(int(holding) + 1, int(after.size())));
        // Saved as the page shown, and still the same character.
        QTRY_COMPARE(storedPage(app, chosen.id), int(holding));
        QCOMPARE(app.storage().getReadingLogForBook(chosen.id)->currentChar(), std::optional(firstChar));

        // Back to the layout before: the page the reader left.
        if (change == u"grow"_s || change == u"shrink"_s) {
            app.window()->resize(first);
            QTRY_VERIFY_WITH_TIMEOUT(app.state().pagination().state().layoutConfig->matches(layoutBefore) &&
                                         pageView(app) && !reader->property("loading").toBool(),
                                     60000);
        } else {
            QVERIFY(backToLibrary(app));
            if (change == u"font"_s)
                syncWait(app.state().settings().setFontSize(layoutBefore.fontSize));
            else
                app.window()->resize(first);
            QVERIFY(openFromLibrary(app, chosen.title));
        }
        QTRY_COMPARE(viewPage(app), page);
        QTRY_COMPARE(storedPage(app, chosen.id), page);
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

    // Justification is the reader's to turn off and on while reading: the
    // page in view is drawn again at once, with the same lines on it, and
    // neither the place nor the pages move (nothing is measured again).
    void justificationKeepsThePlace()
    {
        AppUnderTest app;
        const Book book = frankenstein();
        QVERIFY(storeLoadAndOpen(app, book));
        QVERIFY(reopenAt(app, book, 5));
        const QList<PageBounds> pages = app.state().pagination().state().pages;
        const int runs = app.state().pagination().measuringRuns();
        QTRY_VERIFY(visiblePainter(app));
        QVERIFY(visiblePainter(app)->justify());
        const QList<int> lines = visiblePainter(app)->lineStarts();
        const QString text = visiblePainter(app)->property("text").toString();
        for (const bool justify : {false, true, false}) {
            syncWait(app.state().settings().setJustifyText(justify));
            QTRY_COMPARE(visiblePainter(app)->justify(), justify);
            QCOMPARE(visiblePainter(app)->property("text").toString(), text);
            QCOMPARE(visiblePainter(app)->lineStarts(), lines);
            QCOMPARE(viewPage(app), 5);
            QCOMPARE(pageLabel(app), expectedLabel(6, int(pages.size())));
            QCOMPARE(app.state().pagination().state().pages, pages);
            QCOMPARE(app.state().pagination().measuringRuns(), runs);
            QTRY_COMPARE(app.storage().getSettings().justifyText, justify);
        }
        // Kept for the next time the book is opened.
        QVERIFY(backToLibrary(app));
        QVERIFY(openFromLibrary(app, book.title));
        QTRY_VERIFY(visiblePainter(app));
        QVERIFY(!visiblePainter(app)->justify());
        QCOMPARE(viewPage(app), 5);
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

    // A mouse drag over the text highlights whole lines, from the line it
    // began on to the line under the pointer, and turns no page; a click
    // turns none either. A finger's swipe turns the page.
    void pointer_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("fromLine");
        QTest::addColumn<int>("toLine");
        QTest::addColumn<int>("move"); // pages turned
        QTest::newRow("mouse drag down three lines") << u"mouseDrag"_s << 2 << 5 << 0;
        QTest::newRow("mouse drag upward") << u"mouseDrag"_s << 6 << 4 << 0;
        QTest::newRow("mouse drag sideways, as a swipe") << u"mouseSideways"_s << 3 << 3 << 0;
        QTest::newRow("mouse click") << u"click"_s << 3 << 3 << 0;
        QTest::newRow("finger swipe leftwards") << u"swipeNext"_s << -1 << -1 << 1;
        QTest::newRow("finger swipe rightwards") << u"swipePrevious"_s << -1 << -1 << -1;
    }
    void pointer()
    {
        QFETCH(QString, gesture);
        QFETCH(int, fromLine);
        QFETCH(int, toLine);
        QFETCH(int, move);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpenAt(app, book, 5));
        const int count = pageCount(app);
        QCOMPARE(pageLabel(app), expectedLabel(6, count));
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        QVERIFY(painter->lineCount() > 8);
        QWindow *window = app.window();

        if (gesture == u"mouseDrag"_s || gesture == u"mouseSideways"_s) {
            const QPoint from = onLine(painter, fromLine, gesture == u"mouseSideways"_s ? 500 : 40);
            const QPoint to = gesture == u"mouseSideways"_s ? QPoint(int(window->width() * 0.1), from.y())
                                                            : onLine(painter, toLine, 200);
            QTest::mousePress(window, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 12; ++step)
                QTest::mouseMove(window, from + (to - from) * step / 12, 16);
            QTest::mouseRelease(window, Qt::LeftButton, {}, to, 16);
        } else if (gesture == u"click"_s) {
            QTest::mouseClick(window, Qt::LeftButton, {}, onLine(painter, fromLine));
        } else {
            swipe(app, gesture == u"swipeNext"_s);
        }
        QTest::qWait(500);
        QTRY_COMPARE(pageLabel(app), expectedLabel(6 + move, count));
        QCOMPARE(viewPage(app), 5 + move);

        QObject *reader = controller(app);
        if (fromLine >= 0 && gesture != u"click"_s) {
            const int first = std::min(fromLine, toLine);
            const int last = std::max(fromLine, toLine);
            const std::pair<int, int> expected(lineRange(painter, first).first,
                                               lineRange(painter, last).second);
            QCOMPARE(painter->selection(), std::optional(expected));
            const QString lines =
                painter->processedText().mid(expected.first, expected.second - expected.first);
            QCOMPARE(painter->selectedText(), lines);
            QCOMPARE(reader->property("selectedText").toString(), lines);
        } else {
            QVERIFY(!painter->hasSelection());
            for (QQuickItem *page : app.items(u"pagePainter"_s))
                QVERIFY(!page->property("hasSelection").toBool());
            QCOMPARE(reader->property("selectedText").toString(), QString());
        }
    }

    // Each heading of the contents leads to the page that holds it.
    void contentsLeadToHeadings_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::newRow("an early chapter") << u"CHAPTER II."_s;
        QTest::newRow("a middle chapter") << u"CHAPTER XXX."_s;
        QTest::newRow("the last chapter") << u"CHAPTER LXI."_s;
    }
    void contentsLeadToHeadings()
    {
        QFETCH(QString, heading);
        AppUnderTest app;
        const Book book = prideAndPrejudice();
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        pickMenuEntry(app, u"goToPageMenuItem"_s);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));

        QQuickItem *list = app.item(u"contentsList"_s, true);
        QVERIFY(list);
        QAbstractItemModel *model = list->property("model").value<QAbstractItemModel *>();
        QVERIFY(model);
        QVERIFY(model->rowCount() > 50);
        int row = -1;
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->data(model->index(i, 0), model->roleNames().key("title")).toString() == heading)
                row = i;
        }
        QVERIFY2(row >= 0, qPrintable(heading));
        // ListView.Center
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1)));
        app.settle();
        QQuickItem *entry = nullptr;
        for (QQuickItem *candidate : app.items(u"contentsEntry"_s, true)) {
            if (candidate->property("title").toString() == heading)
                entry = candidate;
        }
        QVERIFY(entry);
        const int shownPage = entry->property("pageNumber").toInt();
        app.click(entry);
        QTRY_VERIFY(!app.popupOpen(u"goToPageDialog"_s));

        QTRY_COMPARE(pageLabel(app), expectedLabel(shownPage, count));
        QTRY_COMPARE(storedPage(app, book.id), shownPage - 1);
        app.settle();
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        QVERIFY2(painter->text().contains(heading), qPrintable(painter->text().left(200)));
        // The page holding the heading in the book itself, not only a page
        // that happens to repeat its words.
        const qsizetype at = book.content.indexOf(u"\n\n"_s + heading + u"\n"_s) + 2;
        QVERIFY(at >= 2);
        QCOMPARE(BookContents::pageHolding(app.state().pagination().state().pages, at), shownPage - 1);
    }

    // A book with contents of its own (an EPUB's navigation) lists those,
    // and each leads to the page holding the place it names, also after
    // the book was stored and read back.
    void contentsComeFromTheBook()
    {
        AppUnderTest app;
        const BookParserService parser;
        const Book book =
            syncWait(parser.parseEpub(readFixture(u"books/se_pride-and-prejudice.epub"_s), u"pp.epub"_s));
        QCOMPARE(book.contents.size(), 61);
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        pickMenuEntry(app, u"goToPageMenuItem"_s);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));
        QQuickItem *list = app.item(u"contentsList"_s, true);
        QVERIFY(list);
        QAbstractItemModel *model = list->property("model").value<QAbstractItemModel *>();
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 61);
        const int titleRole = model->roleNames().key("title");
        QCOMPARE(model->data(model->index(0, 0), titleRole).toString(), u"I"_s);
        QCOMPARE(model->data(model->index(29, 0), titleRole).toString(), u"XXX"_s);
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 29), Q_ARG(int, 1)));
        app.settle();
        QQuickItem *entry = nullptr;
        for (QQuickItem *candidate : app.items(u"contentsEntry"_s, true)) {
            if (candidate->property("title").toString() == u"XXX"_s)
                entry = candidate;
        }
        QVERIFY(entry);
        const int shownPage = entry->property("pageNumber").toInt();
        app.click(entry);
        QTRY_VERIFY(!app.popupOpen(u"goToPageDialog"_s));
        QTRY_COMPARE(pageLabel(app), expectedLabel(shownPage, count));
        const qsizetype at = book.contents.at(29).position;
        QCOMPARE(BookContents::pageHolding(app.state().pagination().state().pages, at), shownPage - 1);
        app.settle();
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        QVERIFY2(painter->text().contains(u"XXX\n"_s), qPrintable(painter->text()));
    }

    // A page number typed in the go-to dialog: a page of the book goes
    // there; anything else is refused with the range, and nothing moves.
    void goToPageNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("page"); // 1-based; 0 when refused
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("a page, by the button") << u"12"_s << 12 << QString() << false;
        QTest::newRow("a page, by Enter") << u"7"_s << 7 << QString() << true;
        QTest::newRow("the last page") << u"last"_s << -1 << QString() << true;
        QTest::newRow("zero") << u"0"_s << 0 << u"range"_s << true;
        QTest::newRow("past the end") << u"9999"_s << 0 << u"range"_s << false;
        QTest::newRow("not a number") << u"ten"_s << 0 << u"range"_s << true;
        QTest::newRow("nothing") << QString() << 0 << u"Enter a page number."_s << false;
    }
    void goToPageNumber()
    {
        QFETCH(QString, typed);
        QFETCH(int, page);
        QFETCH(QString, problem);
        QFETCH(bool, byEnter);
        AppUnderTest app;
        const Book book = yellowWallpaper();
        QVERIFY(storeLoadAndOpen(app, book));
        const int count = pageCount(app);
        if (typed == u"last"_s) {
            typed = QString::number(count);
            page = count;
        }
        if (problem == u"range"_s)
            problem = u"Enter a page from 1 to %1."_s.arg(count);

        pickMenuEntry(app, u"goToPageMenuItem"_s);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));
        QQuickItem *field = app.item(u"pageNumberField"_s, true);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : std::as_const(typed))
            QTest::keyClick(app.window(), c.toLatin1());
        QCOMPARE(field->property("text").toString(), typed);
        if (byEnter)
            app.key(Qt::Key_Return);
        else
            app.click(app.item(u"goToPageButton"_s, true));

        if (page > 0) {
            QTRY_VERIFY(!app.popupOpen(u"goToPageDialog"_s));
            QTRY_COMPARE(pageLabel(app), expectedLabel(page, count));
            QCOMPARE(viewPage(app), page - 1);
            QTRY_COMPARE(storedPage(app, book.id), page - 1);
            // The keys turn pages from there, once the dialog has gone.
            QTRY_VERIFY(!app.object(u"goToPageDialog"_s)->property("visible").toBool());
            QVERIFY(pressKey(app, Qt::Key_Left));
            QTRY_COMPARE(pageLabel(app), expectedLabel(page - 1, count));
        } else {
            QQuickItem *shown = app.item(u"pageNumberProblem"_s, true);
            QVERIFY(shown);
            QCOMPARE(shown->property("text").toString(), problem);
            QTest::qWait(300);
            QVERIFY(app.popupOpen(u"goToPageDialog"_s));
            QCOMPARE(pageLabel(app), expectedLabel(1, count));
            // The number is ready to be typed over, and typing takes the
            // complaint away.
            QTest::keyClick(app.window(), Qt::Key_5);
            QTRY_VERIFY(!app.item(u"pageNumberProblem"_s, true));
            QCOMPARE(field->property("text").toString(), u"5"_s);
        }
    }

    // The text runs in a column of a comfortable measure, centred on a wide
    // window; a narrow window is filled as before. Either way the column
    // is the width the pages were measured at.
    void textColumn_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1600x900") << QSize(1600, 900) << true;
        QTest::newRow("1100x760") << QSize(1100, 760) << true;
        QTest::newRow("520x600") << QSize(520, 600) << false;
    }
    void textColumn()
    {
        QFETCH(QSize, window);
        QFETCH(bool, wide);
        AppUnderTest app;
        const Book book = frankenstein();
        syncWait(app.storage().saveBook(book));
        app.addReadingLog(book.id, 40, std::nullopt);
        QVERIFY(app.load(window));
        QVERIFY(openFromLibrary(app, book.title));
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        const LayoutConfig layout = *app.state().pagination().state().layoutConfig;
        const double measured = layout.viewportWidth - 2 * layout.paddingHorizontal;
        QCOMPARE(painter->textWidth(), measured);

        const QRectF page = AppUnderTest::sceneRect(painter);
        QCOMPARE(page.width(), double(window.width()));
        if (wide) {
            // Centred, to the pixel.
            QVERIFY(painter->leftPadding() > 100);
            QVERIFY(std::abs(painter->leftPadding() - painter->rightPadding()) <= 1);
            // What the reader sees: full lines of the page hold a
            // comfortable number of characters.
            const QList<int> starts = painter->lineStarts();
            const QString &text = painter->processedText();
            qsizetype characters = 0;
            int lines = 0;
            for (qsizetype line = 0; line + 1 < starts.size(); ++line) {
                if (text[starts[line + 1] - 1] == u'\n')
                    continue;
                characters += starts[line + 1] - starts[line];
                ++lines;
            }
            QVERIFY(lines > 10);
            const double perLine = double(characters) / lines;
            QVERIFY2(perLine >= 58 && perLine <= 75, qPrintable(QString::number(perLine)));
        } else {
            QCOMPARE(painter->leftPadding(), 24.0);
            QCOMPARE(painter->rightPadding(), 24.0);
            QCOMPARE(layout.viewportWidth, double(window.width()));
        }
        // Every line the painter lays out is within the page area.
        QVERIFY(painter->lineCount() * painter->fontSize() * painter->lineHeight() <=
                layout.viewportHeight - 2 * layout.paddingVertical);
    }

    // A new reader is told how to highlight, once: until the hint is
    // dismissed, a highlight is made, or the first book is closed. It
    // stays gone after the app restarts, also when the app was quit while
    // it showed.
    void highlightHint_data()
    {
        QTest::addColumn<QString>("endedBy");
        QTest::newRow("dismissed") << u"dismiss"_s;
        QTest::newRow("a highlight") << u"highlight"_s;
        QTest::newRow("closing the book") << u"close"_s;
        QTest::newRow("quitting while it shows") << u"quit"_s;
    }
    void highlightHint()
    {
        QFETCH(QString, endedBy);
        QTemporaryDir dir;
        AppUnderTest::Options options;
        options.dataFolder = dir.filePath(u"data"_s);
        std::shared_ptr<CredentialStore> credentials;
        const Book book = yellowWallpaper();
        {
            AppUnderTest app(options);
            QVERIFY(storeLoadAndOpen(app, book));
            QQuickItem *hint = app.item(u"highlightHintText"_s, true);
            QVERIFY(hint);
            QCOMPARE(hint->property("text").toString(),
                     u"Drag over lines to highlight them, then ask the companion"_s);
            // Clear of the text and of the companion bar.
            const QRectF hintRect = AppUnderTest::sceneRect(app.item(u"highlightHint"_s, true));
            const QRectF bar = AppUnderTest::sceneRect(app.item(u"companionBar"_s, true));
            TextPagePainter *painter = visiblePainter(app);
            const double textBottom = painter->mapToScene({0, painter->topPadding()}).y() +
                                      painter->lineCount() * painter->fontSize() * painter->lineHeight();
            QVERIFY(hintRect.top() >= textBottom);
            QVERIFY(hintRect.bottom() <= bar.top() + 8);

            if (endedBy == u"dismiss"_s) {
                app.click(app.item(u"dismissHintButton"_s, true));
            } else if (endedBy == u"highlight"_s) {
                QWindow *window = app.window();
                QTest::mousePress(window, Qt::LeftButton, {}, onLine(painter, 1));
                QTest::mouseMove(window, onLine(painter, 3), 16);
                QTest::mouseRelease(window, Qt::LeftButton, {}, onLine(painter, 3), 16);
            }
            credentials = app.credentials();
            if (endedBy != u"quit"_s) {
                if (endedBy != u"close"_s)
                    QTRY_VERIFY(!app.item(u"highlightHint"_s, true));
                QVERIFY(backToLibrary(app));
                QVERIFY(openFromLibrary(app, book.title));
                QVERIFY(!app.item(u"highlightHint"_s, true));
            }
        }
        options.credentials = credentials;
        AppUnderTest again(options);
        QVERIFY(again.load());
        // Quit while reading, the app opens the book again by itself.
        QVERIFY(endedBy == u"quit"_s ? readerShown(again) : openFromLibrary(again, book.title));
        QTest::qWait(200);
        QVERIFY(!again.item(u"highlightHint"_s, true));
        // And stays gone on the next opening too.
        QVERIFY(backToLibrary(again));
        QVERIFY(openFromLibrary(again, book.title));
        QTest::qWait(200);
        QVERIFY(!again.item(u"highlightHint"_s, true));
    }

    // F11 switches the window to full screen and back; Ctrl+Q quits.
    void appShortcuts()
    {
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData("import Ambleleaf\nAppShortcuts {}", QUrl());
        QQuickWindow window;
        window.resize(640, 480);
        std::unique_ptr<QQuickItem> shortcuts(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(shortcuts, qPrintable(component.errorString()));
        shortcuts->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy quit(&engine, &QQmlEngine::quit);

        QCOMPARE(window.visibility(), QWindow::Windowed);
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_COMPARE(window.visibility(), QWindow::Windowed);
        window.showMaximized();
        QTRY_COMPARE(window.visibility(), QWindow::Maximized);
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_COMPARE(window.visibility(), QWindow::FullScreen);
        QTest::keyClick(&window, Qt::Key_F11);
        QTRY_COMPARE(window.visibility(), QWindow::Maximized);
        QCOMPARE(quit.size(), 0);

        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.size(), 1);
    }

    // Lines of the fixture books, as they stand in the text, that open a
    // division of the book, and lines that do not.
    void headingLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("heading");
        // Headings.
        QTest::newRow("pg84 letter") << u"Letter 4"_s << true;
        QTest::newRow("pg84 chapter") << u"Chapter 24"_s << true;
        QTest::newRow("pg2600 chapter") << u"CHAPTER XXVIII"_s << true;
        QTest::newRow("pg2600 book") << u"BOOK ONE: 1805"_s << true;
        QTest::newRow("pg2600 book with a span") << u"BOOK FIVE: 1806 - 07"_s << true;
        QTest::newRow("pg2600 epilogue") << u"FIRST EPILOGUE: 1813 - 20"_s << true;
        QTest::newRow("pg1342 chapter") << u"CHAPTER XLVII."_s << true;
        QTest::newRow("pg1342 chapter in title case") << u"Chapter XLVI."_s << true;
        QTest::newRow("pg1513 act") << u"ACT III"_s << true;
        QTest::newRow("pg1513 scene") << u"SCENE II. A Room in Capulet’s House."_s << true;
        QTest::newRow("pg1513 prologue") << u"THE PROLOGUE"_s << true;
        QTest::newRow("pg2650 part") << u"DEUXIÈME PARTIE"_s << true;
        QTest::newRow("pg2650 title") << u"UN AMOUR DE SWANN"_s << true;
        QTest::newRow("a roman numeral alone") << u"XIV."_s << true;
        QTest::newRow("indented") << u"   Chapter 3   "_s << true;
        QTest::newRow("front matter") << u"ETYMOLOGY."_s << true;
        QTest::newRow("front matter with a note") << u"EXTRACTS (Supplied by a Sub-Sub-Librarian)."_s << true;
        QTest::newRow("front matter in title case") << u"The Preface"_s << true;
        // Not headings.
        QTest::newRow("pg1513 speaker") << u"LADY CAPULET."_s << false;
        QTest::newRow("pg1513 stage direction") << u"Enter Chorus."_s << false;
        QTest::newRow("pg1342 signature") << u"“WILLIAM COLLINS.”"_s << false;
        QTest::newRow("pg1342 imprint") << u"156 CHARING CROSS ROAD"_s << false;
        QTest::newRow("pg1342 illustration") << u"[Illustration: Chapter I.]"_s << false;
        QTest::newRow("pg1342 list of illustrations") << u"Heading to Chapter IV. 18"_s << false;
        QTest::newRow("pg84 emphasis") << u"_To Mrs. Saville, England._"_s << false;
        QTest::newRow("pg84 date") << u"August 5th, 17—."_s << false;
        QTest::newRow("pg84 sentence") << u"Concerning the picture she could give no account."_s << false;
        QTest::newRow("pg2650 quotation") << u"«QUEL EST DONC CE MYSTÈRE"_s << false;
        QTest::newRow("a sentence starting with a division word")
            << u"Part of the night was spent in conversation."_s << false;
        QTest::newRow("a long line in capitals")
            << u"THE FULL PROJECT GUTENBERG LICENSE AND EVERYTHING THAT FOLLOWS IT"_s << false;
        QTest::newRow("blank") << u"   "_s << false;
        QTest::newRow("a title page line leading into the next") << u"LONDON:"_s << false;
        QTest::newRow("a sentence starting with a front matter word")
            << u"Extracts from his diary were read aloud."_s << false;
    }
    void headingLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, heading);
        QCOMPARE(BookContents::isHeadingLine(line), heading);
    }

    // The contents of whole books: their divisions in order, and neither
    // their tables of contents nor the distributor's licence.
    void headingsOfBooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("inOrder"); // among the entries, in this order
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("once"); // in the table of contents and again in the text
        QTest::newRow("pg1342") << u"pg1342.txt"_s
                                << QStringList{u"CHAPTER II."_s, u"CHAPTER XXX."_s, u"Chapter XLVI."_s}
                                << QString()
                                << QStringList{u"\u201CWILLIAM COLLINS.\u201D"_s, u"156 CHARING CROSS ROAD"_s}
                                << QStringList{u"CHAPTER II."_s};
        QTest::newRow("pg1513") << u"pg1513.txt"_s
                                << QStringList{u"THE PROLOGUE"_s, u"SCENE I. A public place."_s,
                                               u"SCENE II. A Street."_s}
                                << u"SCENE II. Friar Lawrence\u2019s Cell."_s
                                << QStringList{u"LADY CAPULET."_s, u"FRIAR LAWRENCE."_s,
                                               u"Scene II. A Street."_s}
                                << QStringList{u"SCENE I. A public place."_s};
        QTest::newRow("pg2600") << u"pg2600.txt"_s
                                << QStringList{u"BOOK ONE: 1805"_s, u"CHAPTER III"_s, u"BOOK TWO: 1805"_s,
                                               u"FIRST EPILOGUE: 1813 - 20"_s}
                                << QString() << QStringList{} << QStringList{u"BOOK ONE: 1805"_s};
        // The short headings of letters and chapters are kept by the parser.
        QTest::newRow("pg84") << u"pg84.txt"_s
                              << QStringList{u"Letter 1"_s, u"Letter 4"_s, u"Chapter 1"_s, u"Chapter 12"_s,
                                             u"Chapter 24"_s}
                              << QString() << QStringList{} << QStringList{u"Letter 1"_s, u"Chapter 1"_s};
        QTest::newRow("pg1952") << u"pg1952.txt"_s << QStringList{} << QString()
                                << QStringList{u"THE FULL PROJECT GUTENBERG LICENSE"_s} << QStringList{};
    }
    void headingsOfBooks()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, inOrder);
        QFETCH(QString, last);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, once);
        const BookParserService parser;
        const Book book =
            syncWait(parser.parsePlainText(QString::fromUtf8(readFixture(u"books/"_s + file)), file));
        const QList<ContentsEntry> entries = BookContents::headings(book.content);
        QStringList titles;
        for (const ContentsEntry &entry : entries) {
            titles.append(entry.title);
            // Where the heading stands in the book.
            QCOMPARE(book.content.mid(entry.position, entry.title.size()), entry.title);
        }
        qsizetype from = 0;
        for (const QString &title : inOrder) {
            from = titles.indexOf(title, from);
            QVERIFY2(from >= 0, qPrintable(title));
        }
        if (!last.isEmpty())
            QCOMPARE(titles.last(), last);
        for (const QString &title : absent)
            QVERIFY2(!titles.contains(title), qPrintable(title));
        for (const QString &title : once)
            QCOMPARE(titles.count(title), 1);
        for (qsizetype i = 1; i < entries.size(); ++i)
            QVERIFY(entries[i - 1].position < entries[i].position);
    }

    // Only real headings are entries: a title page's fragments in
    // capitals are not, the front matter the book titles is, and where
    // the book's styles mark headings, those are the contents.
    void headingsOfATitlePage()
    {
        const QString prose =
            u"The evening was quiet, and the house had gone to sleep long before anyone came."_s;
        const QString content = u"THE TRAGEDY OF HAMLET\n\nWITH\n\nAS PERFORMED ON\n\nLONDON:\n\n"
                                u"ETYMOLOGY.\n\n"_s +
                                prose + u"\n\nEXTRACTS (Supplied by a Sub-Sub-Librarian).\n\n"_s + prose +
                                u"\n\nCHAPTER 1. Loomings.\n\n"_s + prose + u"\n\nTHE CARPET-BAG\n\n"_s +
                                prose;
        QStringList titles;
        for (const ContentsEntry &entry : BookContents::headings(content))
            titles.append(entry.title);
        QCOMPARE(titles, (QStringList{u"ETYMOLOGY."_s, u"EXTRACTS (Supplied by a Sub-Sub-Librarian)."_s,
                                      u"CHAPTER 1. Loomings."_s, u"THE CARPET-BAG"_s}));

        const qsizetype loomings = content.indexOf(u"CHAPTER 1."_s);
        const QList<StyleRange> styles{{StyleKind::italic, 0, 4, 0},
                                       {StyleKind::heading, loomings, loomings + 20, 2}};
        const QList<ContentsEntry> marked = BookContents::headings(content, styles);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.first().title, u"CHAPTER 1. Loomings."_s);
        QCOMPARE(marked.first().position, loomings);
        QCOMPARE(BookContents::headings(content, {{StyleKind::italic, 0, 4, 0}}).size(), titles.size());
    }

    // The page holding a position: the one whose range has it.
    void pageHolding_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("page");
        QTest::newRow("the first character") << qint64(0) << 0;
        QTest::newRow("inside a page") << qint64(150) << 1;
        QTest::newRow("a page's last character") << qint64(99) << 0;
        QTest::newRow("a page's end, which the next page starts at") << qint64(100) << 1;
        QTest::newRow("the last character") << qint64(249) << 2;
        QTest::newRow("past the end") << qint64(250) << -1;
        QTest::newRow("before the start") << qint64(-1) << -1;
    }
    void pageHolding()
    {
        QFETCH(qint64, position);
        QFETCH(int, page);
        const QList<PageBounds> pages{{0, 100}, {100, 220}, {220, 250}};
        QCOMPARE(BookContents::pageHolding(pages, position), page);
        QCOMPARE(BookContents::pageHolding({}, position), -1);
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

    // A restart opens the book the reader was in, at their place, when
    // they quit while reading; the library when they had left the book, or
    // when the book is gone by then.
    void restartOpensTheBookBeingRead_data()
    {
        QTest::addColumn<QString>("quitFrom");
        QTest::addColumn<bool>("bookDeleted");
        QTest::addColumn<bool>("readerExpected");
        QTest::newRow("quit while reading") << u"reader"_s << false << true;
        QTest::newRow("quit with the drawer open") << u"drawer"_s << false << true;
        QTest::newRow("quit in the library") << u"library"_s << false << false;
        QTest::newRow("quit while reading a book deleted since") << u"reader"_s << true << false;
    }
    void restartOpensTheBookBeingRead()
    {
        QFETCH(QString, quitFrom);
        QFETCH(bool, bookDeleted);
        QFETCH(bool, readerExpected);
        QString folder;
        std::shared_ptr<CredentialStore> credentials;
        QTemporaryDir dir;
        const Book book = yellowWallpaper();
        Book other = onePageBook();
        other.title = u"A Page of It"_s;
        int count = 0;
        {
            AppUnderTest::Options options;
            options.dataFolder = dir.filePath(u"data"_s);
            AppUnderTest first(options);
            syncWait(first.storage().saveBook(other));
            syncWait(first.storage().saveBook(book));
            QVERIFY(first.load());
            QVERIFY(openFromLibrary(first, book.title));
            count = pageCount(first);
            for (int turn = 0; turn < 3; ++turn) {
                QVERIFY(pressKey(first, Qt::Key_Right));
                QTest::qWait(400);
            }
            QTRY_COMPARE(storedPage(first, book.id), 3);
            if (quitFrom == u"library"_s)
                QVERIFY(backToLibrary(first));
            if (quitFrom == u"drawer"_s) {
                first.click(first.item(u"companionBar"_s, true));
                QTRY_VERIFY(first.popupOpen(u"chatDrawer"_s));
            }
            folder = first.dataFolder();
            credentials = first.credentials();
        }
        AppUnderTest::Options options;
        options.dataFolder = folder;
        options.credentials = credentials;
        auto second = std::make_unique<AppUnderTest>(options);
        if (bookDeleted)
            syncWait(second->storage().deleteBook(book.id));
        QVERIFY(second->load());
        if (!readerExpected) {
            // Given the time the reader would take to come.
            QTest::qWait(500);
            QCOMPARE(second->currentScreenName(), u"libraryScreen"_s);
            QCOMPARE(second->notice(), QString());
            if (bookDeleted) {
                QCOMPARE(second->cardTitles(), QStringList{other.title});
                return;
            }
            QVERIFY(openFromLibrary(*second, book.title));
        } else {
            QVERIFY(readerShown(*second));
        }
        QCOMPARE(second->state().currentBook()->id, book.id);
        QCOMPARE(second->state().pagination().measuringRuns(), 0);
        QCOMPARE(pageLabel(*second), expectedLabel(4, count));
        QCOMPARE(viewPage(*second), 3);
        // Left for the library this time: the next start shows the library.
        QVERIFY(backToLibrary(*second));
        second.reset();
        AppUnderTest third(options);
        QVERIFY(third.load());
        QTest::qWait(500);
        QCOMPARE(third.currentScreenName(), u"libraryScreen"_s);
    }

    // A highlight stays with its book while the reader is elsewhere: back
    // in the book it is on its page again and goes with the next question,
    // until it is discussed or cleared. Each book keeps its own.
    void highlightSurvivesLeavingTheBook_data()
    {
        QTest::addColumn<QString>("endedBy"); // how it goes in the end
        QTest::newRow("cleared in the drawer") << u"clear"_s;
        QTest::newRow("taken back by the keys") << u"keys"_s;
    }
    void highlightSurvivesLeavingTheBook()
    {
        QFETCH(QString, endedBy);
        AppUnderTest app;
        const Book book = frankenstein();
        const Book other = yellowWallpaper();
        syncWait(app.storage().saveBook(other));
        QVERIFY(storeLoadAndOpenAt(app, book, 2));
        QCOMPARE(viewPage(app), 2);
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        QWindow *window = app.window();
        QTest::mousePress(window, Qt::LeftButton, {}, onLine(painter, 1));
        QTest::mouseMove(window, onLine(painter, 3), 16);
        QTest::mouseRelease(window, Qt::LeftButton, {}, onLine(painter, 3), 16);
        QTRY_VERIFY(painter->hasSelection());
        const std::pair<int, int> range{lineRange(painter, 1).first, lineRange(painter, 3).second};
        QCOMPARE(painter->selection(), std::optional(range));
        const QString passage = painter->selectedText();
        QTRY_COMPARE(controller(app)->property("selectedText").toString(), passage);
        // A page turned away from it and the book left, twice, with another
        // book read in between.
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(viewPage(app), 3);
        for (int visit = 0; visit < 2; ++visit) {
            QVERIFY(backToLibrary(app));
            QVERIFY(openFromLibrary(app, other.title));
            QCOMPARE(controller(app)->property("selectedText").toString(), QString());
            QVERIFY(!visiblePainter(app)->hasSelection());
            QVERIFY(backToLibrary(app));
            QVERIFY(openFromLibrary(app, book.title));
            QCOMPARE(controller(app)->property("selectedText").toString(), passage);
            QVERIFY(pressKey(app, Qt::Key_Left));
            QTRY_COMPARE(viewPage(app), 2);
            app.settle();
            // Drawn where it was made.
            painter = visiblePainter(app);
            QTRY_COMPARE(painter->selection(), std::optional(range));
            QVERIFY(pressKey(app, Qt::Key_Right));
            QTRY_COMPARE(viewPage(app), 3);
        }
        // The drawer has it.
        app.click(app.item(u"companionBar"_s, true));
        QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
        QTRY_VERIFY(app.item(u"highlightRow"_s, true));
        QCOMPARE(app.item(u"highlightText"_s, true)->property("text").toString(), passage.simplified());
        if (endedBy == u"clear"_s) {
            app.click(app.item(u"clearHighlightButton"_s, true));
            QTRY_VERIFY(!app.item(u"highlightRow"_s, true));
            app.key(Qt::Key_Escape);
            QTRY_VERIFY(!app.object(u"chatDrawer"_s));
        } else {
            app.key(Qt::Key_Escape);
            QTRY_VERIFY(!app.object(u"chatDrawer"_s));
            QVERIFY(pressKey(app, Qt::Key_Left));
            QTRY_COMPARE(viewPage(app), 2);
            app.settle();
            // The keys start from the first line, then give it back.
            QVERIFY(pressKey(app, Qt::Key_Down, false, Qt::ShiftModifier));
            QVERIFY(pressKey(app, Qt::Key_Up, false, Qt::ShiftModifier));
            QVERIFY(!visiblePainter(app)->hasSelection());
        }
        QCOMPARE(controller(app)->property("selectedText").toString(), QString());
        QVERIFY(backToLibrary(app));
        QVERIFY(openFromLibrary(app, book.title));
        QCOMPARE(controller(app)->property("selectedText").toString(), QString());
        if (viewPage(app) != 2) {
            QVERIFY(pressKey(app, Qt::Key_Left));
            QTRY_COMPARE(viewPage(app), 2);
        }
        app.settle();
        QTest::qWait(100);
        QVERIFY(!visiblePainter(app)->hasSelection());
    }

    // "Previously…" sits above the page's text, never over it: the pages
    // are laid out below the card, with every line of the page clear of
    // it, and take the whole height again once it is dismissed, on the
    // same place in the book.
    void recapNeverCoversTheText_data()
    {
        QTest::addColumn<int>("dismissKey"); // 0: the card's button
        QTest::newRow("dismissed with its button") << 0;
        QTest::newRow("dismissed with Escape") << int(Qt::Key_Escape);
    }
    void recapNeverCoversTheText()
    {
        QFETCH(int, dismissKey);
        AppUnderTest app;
        const Book book = frankenstein();
        syncWait(app.storage().saveBook(book));
        ReadingLog::Fields fields;
        fields.bookId = book.id;
        fields.currentPage = 5;
        for (int page = 1; page <= 5; ++page)
            fields.pageSummaries.append(
                PageSummary{page, std::nullopt, 0,
                            u"Page %1 is told at some length, so that the recap takes "
                            u"more than one line of the card."_s.arg(page),
                            LocalDateTime::now()});
        const QDateTime then = QDateTime::currentDateTime().addDays(-2);
        fields.updatedAt = LocalDateTime(then.date(), then.time());
        syncWait(app.storage().saveReadingLog(ReadingLog(fields)));
        QVERIFY(app.load());
        QVERIFY(openFromLibrary(app, book.title));
        QQuickItem *card = app.item(u"previouslyCard"_s, true);
        QVERIFY(card);
        // The pages shown are those measured for the height under the card.
        QQuickItem *area = app.item(u"pagesArea"_s, true);
        const auto measuredForArea = [&] {
            const std::optional<LayoutConfig> &layout = app.state().pagination().state().layoutConfig;
            return layout && qFuzzyCompare(layout->viewportHeight, area->height() - 80) &&
                   !controller(app)->property("loading").toBool() && pageView(app);
        };
        QTRY_VERIFY(measuredForArea());
        app.settle();
        QCOMPARE(viewPage(app), 5);
        const QRectF cardRect = AppUnderTest::sceneRect(card);
        QVERIFY(cardRect.height() > 60);
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        const double pitch = painter->fontSize() * painter->lineHeight();
        const double textTop = painter->mapToScene({0, painter->topPadding()}).y();
        const double textBottom = textTop + painter->lineCount() * pitch;
        QVERIFY2(cardRect.bottom() <= textTop,
                 qPrintable(u"card ends at %1, text starts at %2"_s.arg(cardRect.bottom()).arg(textTop)));
        // Every line is on screen, above the companion bar.
        const QRectF bar = AppUnderTest::sceneRect(app.item(u"companionBar"_s, true));
        QVERIFY2(textBottom <= bar.top() + 8, qPrintable(u"%1 > %2"_s.arg(textBottom).arg(bar.top())));
        const qint64 firstChar = app.state().readingLog().log()->currentChar().value_or(-1);
        QVERIFY(firstChar >= 0);

        if (dismissKey == 0)
            app.click(app.item(u"dismissRecapButton"_s, true));
        else
            app.key(Qt::Key(dismissKey));
        QTRY_VERIFY(!app.item(u"previouslyCard"_s, true));
        // Still reading: Escape closed the card, not the book.
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        QTRY_VERIFY(measuredForArea());
        QCOMPARE(area->height(), app.item(u"readerBody"_s, true)->height());
        app.settle();
        painter = visiblePainter(app);
        // The text starts at the top of the reader's body again.
        const double topNow = painter->mapToScene({0, painter->topPadding()}).y();
        const QRectF body = AppUnderTest::sceneRect(app.item(u"readerBody"_s, true));
        QCOMPARE(topNow, body.top() + painter->topPadding());
        QVERIFY(topNow < textTop);
        // The page shown holds the place the reader was at.
        const QList<PageBounds> &pages = app.state().pagination().state().pages;
        const int shown = viewPage(app);
        QVERIFY(pages[shown].startChar <= firstChar && firstChar < pages[shown].endChar);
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

    // The first pages show while the rest of the book is measured; a turn
    // onto the page after the last one measured shows a wait there, and
    // the page lands in place once measured. The count shows it is still
    // counting until the end.
    void aPageNotYetMeasuredShowsAWaitAndLands()
    {
        AppUnderTest app;
        const Book book = frankenstein();
        syncWait(app.storage().saveBook(book));
        HeldWorker worker(app, 2);
        QVERIFY(app.load());
        app.click(app.card(book.title));
        QObject *reader = nullptr;
        QTRY_VERIFY((reader = controller(app)) && pageView(app) && !reader->property("loading").toBool());
        QVERIFY(reader->property("counting").toBool());
        // The worker waits after its second page.
        QTRY_COMPARE(pageCount(app), 2);
        QTRY_COMPARE(pageLabel(app), u"Page 1 of 2…"_s);
        QVERIFY(visiblePainter(app));

        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(pageLabel(app), u"Page 2 of 2…"_s);
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(viewPage(app), 2);
        QTRY_COMPARE(pageLabel(app), u"Page 3 of 2…"_s);
        QTRY_COMPARE(storedPage(app, book.id), 2);
        QVERIFY(app.item(u"pageWait"_s, true));
        QCOMPARE(visiblePainter(app), nullptr);
        // No further than the page still to come.
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTest::qWait(400);
        QCOMPARE(viewPage(app), 2);

        worker.release();
        QTRY_VERIFY_WITH_TIMEOUT(!reader->property("counting").toBool(), 30000);
        const QList<PageBounds> pages = app.state().pagination().state().pages;
        QVERIFY(pages.size() > 40);
        QCOMPARE(viewPage(app), 2);
        QTRY_VERIFY(visiblePainter(app));
        QCOMPARE(visiblePainter(app)->property("text").toString(),
                 PageCalculator::getPageText(book.content, pages[2]));
        QCOMPARE(app.item(u"pageWait"_s, true), nullptr);
        QCOMPARE(pageLabel(app), expectedLabel(3, int(pages.size())));
        QVERIFY(pressKey(app, Qt::Key_Right));
        QTRY_COMPARE(pageLabel(app), expectedLabel(4, int(pages.size())));
        // Stored once whole.
        const LayoutConfig layout = *app.state().pagination().state().layoutConfig;
        QCOMPARE(app.storage().getCachedPagination(book.id, layout), std::optional(pages));
    }

    // A reader whose place lies beyond the first pages sees that page as
    // soon as it is measured, and a wait until then.
    void theReadersPlaceShowsOnceMeasured()
    {
        AppUnderTest app;
        const Book book = frankenstein();
        syncWait(app.storage().saveBook(book));
        app.addReadingLog(book.id, 5, std::nullopt);
        HeldWorker worker(app, 3);
        QVERIFY(app.load());
        app.click(app.card(book.title));
        QTRY_VERIFY(controller(app) && pageCount(app) == 3);
        QTest::qWait(200);
        QVERIFY(controller(app)->property("loading").toBool());
        QCOMPARE(pageView(app), nullptr);
        worker.release();
        QTRY_VERIFY(pageView(app) && !controller(app)->property("loading").toBool());
        QCOMPARE(viewPage(app), 5);
        const QList<PageBounds> pages = app.state().pagination().state().pages;
        QTRY_VERIFY(visiblePainter(app));
        QCOMPARE(visiblePainter(app)->property("text").toString(),
                 PageCalculator::getPageText(book.content, pages[5]));
    }

    // Leaving the reader while its book is measured stops the measuring:
    // no further page, nothing stored.
    void closingMidRunStopsMeasuring()
    {
        AppUnderTest app;
        const Book book = frankenstein();
        syncWait(app.storage().saveBook(book));
        HeldWorker worker(app, 2);
        QVERIFY(app.load());
        app.click(app.card(book.title));
        QTRY_VERIFY(pageView(app) && controller(app)->property("counting").toBool());
        QTRY_COMPARE(pageCount(app), 2);
        const LayoutConfig layout = *app.state().pagination().state().layoutConfig;
        QVERIFY(backToLibrary(app));
        QCOMPARE(app.state().pagination().currentRun(), nullptr);
        QVERIFY(!app.state().pagination().state().isCalculating);
        worker.release();
        QTest::qWait(300);
        QCOMPARE(worker.measured(), 2);
        QCOMPARE(app.state().pagination().state().pages.size(), 2);
        QCOMPARE(app.storage().getCachedPagination(book.id, layout), std::nullopt);
        // Opened again, the book is measured to its end and stored.
        QVERIFY(openFromLibrary(app, book.title));
        QVERIFY(app.storage().getCachedPagination(book.id, layout));
        QCOMPARE(pageLabel(app), expectedLabel(1, pageCount(app)));
    }
};

QTEST_MAIN(TestReaderScreen)
#include "tst_readerscreen.moc"
