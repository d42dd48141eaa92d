#include "appundertest.h"
#include "fakemessagesapi.h"
#include "fixtures.h"

#include "page/textpagepainter.h"

#include "pagination/paginationnotifier.h"
#include "parsing/bookparserservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QQuickItem>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// Everything here is done with the keys alone: real key events into the
// window, never a click, with what the reader sees checked after each.

namespace {

const QByteArray apiKey = "sk-ant-keyboard-test";
const QString reply = u"He is looking back on the day."_s;

// Pride and Prejudice: its chapter headings make the contents.
Book prideAndPrejudice()
{
    const BookParserService parser;
    return syncWait(
        parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg1342.txt"_s)), u"pg1342.txt"_s));
}

QString text(const Json &value)
{
    return value.is_string() ? json::toQString(value.get<std::string>()) : QString();
}

// A turn's text, whether sent as a string or as one text block.
QString turnText(const Json &turn)
{
    const Json &content = turn["content"];
    return content.is_array() && !content.empty() ? text(content[0]["text"]) : text(content);
}

// A press and release into the window, as a keyboard gives them.
void press(AppUnderTest &app, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(app.window(), key, modifiers);
}

// Typed key by key into whatever has the focus.
void typeKeys(AppUnderTest &app, const QString &typed)
{
    for (const QChar c : typed)
        QTest::keyClick(app.window(), c.toLatin1());
}

// Whether the popup of this name has closed and left the screen (its
// closing moves are over, and the keys are back where they were).
bool popupGone(const AppUnderTest &app, const QString &name)
{
    QObject *popup = app.object(name);
    return !popup || !popup->property("visible").toBool();
}

QQuickItem *focused(const AppUnderTest &app)
{
    return app.window()->activeFocusItem();
}

// The name of the item that has the focus, or of its nearest named
// ancestor (a control's inner parts have none).
QString focusedName(const AppUnderTest &app)
{
    for (QQuickItem *item = focused(app); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}

// Whether the focused control shows its focus ring: a button's own
// (visualFocus), or the ring drawn around the companion bar or a card.
bool ringShown(const AppUnderTest &app)
{
    QQuickItem *item = focused(app);
    if (!item)
        return false;
    if (item->property("visualFocus").isValid())
        return item->property("visualFocus").toBool();
    const QString ring = item->objectName() == u"companionBar"_s ? u"companionBarFocusRing"_s : QString();
    if (ring.isEmpty())
        return item->hasActiveFocus();
    auto *shown = item->findChild<QQuickItem *>(ring);
    return shown && shown->isVisible();
}

QObject *reader(const AppUnderTest &app)
{
    return app.object(u"readerController"_s);
}

QString pageLabel(const AppUnderTest &app)
{
    QQuickItem *label = app.item(u"pageLabel"_s, true);
    return label ? label->property("text").toString() : QString();
}

int viewPage(const AppUnderTest &app)
{
    QQuickItem *view = app.item(u"pageView"_s, true);
    return view ? qRound(view->property("position").toReal()) : -1;
}

// The painter of the page in view.
TextPagePainter *visiblePainter(const AppUnderTest &app)
{
    for (QQuickItem *candidate : app.items(u"pagePainter"_s, true)) {
        const QPointF centre = candidate->mapToScene({candidate->width() / 2, candidate->height() / 2});
        if (centre.x() > 0 && centre.x() < app.window()->width())
            return qobject_cast<TextPagePainter *>(candidate);
    }
    return nullptr;
}

// The display text of the first `lines` laid-out lines of the painter.
QString firstLines(TextPagePainter *painter, int lines)
{
    const QList<int> starts = painter->lineStarts();
    const QString &shown = painter->processedText();
    int end = lines < starts.size() ? starts[lines] : int(shown.size());
    if (end > 0 && shown[end - 1] == u'\n')
        --end;
    return shown.left(end);
}

// Waits until the reader shows the pages of the whole book.
bool readerReady(AppUnderTest &app)
{
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"bookReaderScreen"_s; }))
        return false;
    if (!QTest::qWaitFor(
            [&] {
                return app.item(u"pageView"_s, true) && !reader(app)->property("loading").toBool() &&
                       !reader(app)->property("counting").toBool();
            },
            60000))
        return false;
    app.settle();
    return true;
}

// Presses Tab until `name` has the focus; false when a whole round of
// `limit` presses never reaches it.
bool tabTo(AppUnderTest &app, const QString &name, int limit = 12)
{
    for (int i = 0; i < limit; ++i) {
        if (focusedName(app) == name)
            return true;
        press(app, Qt::Key_Tab);
    }
    return focusedName(app) == name;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    // From start to settings and back, with the keys alone: open a book,
    // turn pages, highlight lines, ask about them, go to a chapter, leave
    // the book, open the settings and leave them.
    void keyboardOnlyJourney()
    {
        FakeMessagesApi api(apiKey);
        QVERIFY(api.listen());
        api.setResponder([](const FakeHttpRequest &, const Json &body) {
            return FakeMessagesApi::success(body.value("max_tokens", 0) == 1024 ? reply : u"A page told."_s);
        });
        AppUnderTest::Options options;
        options.addresses.messagesApi = api.baseAddress();
        AppUnderTest app(options);
        const Book book = prideAndPrejudice();
        syncWait(app.storage().saveBook(book));
        syncWait(app.state().settings().setApiKey(QString::fromLatin1(apiKey)));
        QVERIFY(app.load());
        app.settle();

        // --- The library: Tab reaches the card, with its ring; Enter opens it.
        QVERIFY2(tabTo(app, u"bookCard"_s), qPrintable(focusedName(app)));
        QVERIFY(ringShown(app));
        QCOMPARE(focused(app)->property("title").toString(), book.title);
        press(app, Qt::Key_Return);
        QVERIFY(readerReady(app));
        const int count = int(app.state().pagination().state().pages.size());
        QVERIFY(count > 20);
        QCOMPARE(pageLabel(app), u"Page 1 of %1"_s.arg(count));

        // --- Three pages on.
        for (int page = 2; page <= 4; ++page) {
            press(app, Qt::Key_Right);
            QTRY_COMPARE(pageLabel(app), u"Page %1 of %2"_s.arg(page).arg(count));
        }
        QTRY_COMPARE(viewPage(app), 3);
        app.settle();

        // --- Three lines highlighted from the top of the page, one given back.
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        for (int i = 0; i < 3; ++i)
            press(app, Qt::Key_Down, Qt::ShiftModifier);
        press(app, Qt::Key_Up, Qt::ShiftModifier);
        const QString passage = firstLines(painter, 2);
        QVERIFY(!passage.trimmed().isEmpty());
        QCOMPARE(painter->selectedText(), passage);
        QCOMPARE(reader(app)->property("selectedText").toString(), passage);
        // Still on the same page: Shift with the arrows turns nothing.
        QCOMPARE(pageLabel(app), u"Page 4 of %1"_s.arg(count));

        // --- C opens the companion with the passage; the question is typed
        // and sent with Ctrl+Enter.
        press(app, Qt::Key_C);
        QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
        QQuickItem *input = app.item(u"messageInput"_s, true);
        QVERIFY(input);
        QTRY_VERIFY(input->hasActiveFocus());
        QCOMPARE(app.item(u"highlightText"_s, true)->property("text").toString(), passage.simplified());
        const QString question = u"Who speaks here?"_s;
        typeKeys(app, question);
        QCOMPARE(input->property("text").toString(), question);
        press(app, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(app.items(u"companionMessage"_s, true).size() == 1, 30000);
        QTRY_VERIFY(!app.object(u"chatDrawerController"_s)->property("loading").toBool());
        QList<Json> chats;
        for (const Json &body : api.bodies()) {
            if (body.value("max_tokens", 0) == 1024)
                chats.append(body);
        }
        QCOMPARE(chats.size(), 1);
        QCOMPARE(turnText(chats[0]["messages"].back()), u"<highlighted_text>\n"_s + passage +
                                                            u"\n</highlighted_text>\n\n<user_message>\n"_s +
                                                            question + u"\n</user_message>"_s);
        // Discussed: the highlight is gone from the drawer, the reader and the page.
        QVERIFY(!app.item(u"highlightRow"_s, true));
        QCOMPARE(reader(app)->property("selectedText").toString(), QString());

        // --- Escape closes the drawer and the reader is back on its page.
        press(app, Qt::Key_Escape);
        QTRY_VERIFY(!app.object(u"chatDrawer"_s));
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);

        // --- T opens the contents at the current heading; Down twice and
        // Enter go to the heading two further on.
        press(app, Qt::Key_T);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));
        QQuickItem *contents = app.item(u"contentsList"_s, true);
        QVERIFY(contents);
        QTRY_VERIFY(contents->hasActiveFocus());
        const int from = contents->property("currentIndex").toInt();
        QVERIFY(from >= 0);
        press(app, Qt::Key_Down);
        press(app, Qt::Key_Down);
        QCOMPARE(contents->property("currentIndex").toInt(), from + 2);
        QQuickItem *entry = qvariant_cast<QQuickItem *>(contents->property("currentItem"));
        QVERIFY(entry);
        const int target = entry->property("pageIndex").toInt();
        const QString heading = entry->property("title").toString();
        QVERIFY(target > 3);
        press(app, Qt::Key_Return);
        QTRY_VERIFY(popupGone(app, u"goToPageDialog"_s));
        QTRY_COMPARE(pageLabel(app), u"Page %1 of %2"_s.arg(target + 1).arg(count));
        QTRY_COMPARE(viewPage(app), target);
        app.settle();
        QVERIFY2(visiblePainter(app)->processedText().contains(heading.simplified()), qPrintable(heading));

        // --- Escape leaves the book; the library has the keys again.
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        app.settle();

        // --- Settings by Tab and Enter, left with Escape.
        QVERIFY2(tabTo(app, u"settingsButton"_s), qPrintable(focusedName(app)));
        QVERIFY(ringShown(app));
        press(app, Qt::Key_Return);
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        app.settle();
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QVERIFY(api.faults().isEmpty());
    }

    // Tab goes round the top bar's buttons and the companion bar, each
    // with its ring; Shift+Tab goes back. The paging keys still turn pages
    // with a button focused.
    void readerTabOrder()
    {
        AppUnderTest app;
        const Book book = prideAndPrejudice();
        syncWait(app.storage().saveBook(book));
        QVERIFY(app.load());
        app.settle();
        QVERIFY(tabTo(app, u"bookCard"_s));
        press(app, Qt::Key_Return);
        QVERIFY(readerReady(app));

        const QStringList round{u"backButton"_s, u"readerMenuButton"_s, u"companionBar"_s};
        for (int lap = 0; lap < 2; ++lap) {
            for (const QString &name : round) {
                press(app, Qt::Key_Tab);
                QCOMPARE(focusedName(app), name);
                QVERIFY2(ringShown(app), qPrintable(name));
            }
        }
        for (qsizetype i = round.size() - 2; i >= 0; --i) {
            press(app, Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(focusedName(app), round[i]);
            QVERIFY(ringShown(app));
        }
        // On the back button, Right still turns the page and leaves the focus.
        QCOMPARE(focusedName(app), u"backButton"_s);
        press(app, Qt::Key_Right);
        QTRY_COMPARE(viewPage(app), 1);
        QCOMPARE(focusedName(app), u"backButton"_s);
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);

        // The companion bar opens the drawer with Enter, and with Space.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            QVERIFY(tabTo(app, u"companionBar"_s, 4));
            press(app, key);
            QTRY_VERIFY(app.popupOpen(u"chatDrawer"_s));
            press(app, Qt::Key_Escape);
            QTRY_VERIFY(!app.object(u"chatDrawer"_s));
        }
        QCOMPARE(viewPage(app), 1);
    }

    // The menu is reached with Tab and Enter, or with M; Down and Enter
    // choose in it. G opens "Go to page" at its number. Escape closes what
    // is open, one thing at a time, then leaves the reader.
    void readerMenuAndEscape()
    {
        AppUnderTest app;
        const Book book = prideAndPrejudice();
        syncWait(app.storage().saveBook(book));
        QVERIFY(app.load());
        app.settle();
        QVERIFY(tabTo(app, u"bookCard"_s));
        press(app, Qt::Key_Return);
        QVERIFY(readerReady(app));

        // Tab to the menu button, Enter: the first entry is current.
        QVERIFY(tabTo(app, u"readerMenuButton"_s, 4));
        press(app, Qt::Key_Return);
        QTRY_VERIFY(app.popupOpen(u"readerMenu"_s));
        QTRY_COMPARE(focusedName(app), u"goToPageMenuItem"_s);
        press(app, Qt::Key_Down);
        QCOMPARE(focusedName(app), u"restartMenuItem"_s);
        press(app, Qt::Key_Return);
        QTRY_VERIFY(app.popupOpen(u"restartDialog"_s));
        QVERIFY(!app.popupOpen(u"readerMenu"_s));
        press(app, Qt::Key_Escape);
        QTRY_VERIFY(popupGone(app, u"restartDialog"_s));
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);

        // M: the menu; Enter on its first entry opens "Go to page".
        press(app, Qt::Key_M);
        QTRY_VERIFY(app.popupOpen(u"readerMenu"_s));
        press(app, Qt::Key_Return);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));
        press(app, Qt::Key_Escape);
        QTRY_VERIFY(popupGone(app, u"goToPageDialog"_s));

        // G: a page number, typed and entered.
        press(app, Qt::Key_G);
        QTRY_VERIFY(app.popupOpen(u"goToPageDialog"_s));
        QTRY_VERIFY(app.item(u"pageNumberField"_s, true)->hasActiveFocus());
        typeKeys(app, u"7"_s);
        press(app, Qt::Key_Return);
        QTRY_VERIFY(popupGone(app, u"goToPageDialog"_s));
        QTRY_COMPARE(viewPage(app), 6);

        // Escape: the menu, then the reader.
        press(app, Qt::Key_M);
        QTRY_VERIFY(app.popupOpen(u"readerMenu"_s));
        press(app, Qt::Key_Escape);
        QTRY_VERIFY(popupGone(app, u"readerMenu"_s));
        QCOMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        // Left by choice: the book is on the page it was left at.
        QTRY_COMPARE(app.storage().getReadingLogForBook(book.id)->currentPage(), 6);
    }

    // Shift+Down and Shift+Up highlight whole lines from the first line of
    // the page; taking the last one back leaves nothing highlighted.
    void shiftArrowsHighlightLines_data()
    {
        QTest::addColumn<int>("down");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("lines"); // highlighted after the presses
        QTest::newRow("one line") << 1 << 0 << 1;
        QTest::newRow("four lines") << 4 << 0 << 4;
        QTest::newRow("four, then one back") << 4 << 1 << 3;
        QTest::newRow("all taken back") << 2 << 2 << 0;
        QTest::newRow("more taken back than given") << 1 << 3 << 0;
        QTest::newRow("past the last line") << 200 << 0 << -1; // every line
    }
    void shiftArrowsHighlightLines()
    {
        QFETCH(int, down);
        QFETCH(int, up);
        QFETCH(int, lines);
        AppUnderTest app;
        const Book book = prideAndPrejudice();
        syncWait(app.storage().saveBook(book));
        app.addReadingLog(book.id, 2, std::nullopt);
        QVERIFY(app.load());
        app.settle();
        QVERIFY(tabTo(app, u"bookCard"_s));
        press(app, Qt::Key_Return);
        QVERIFY(readerReady(app));
        QCOMPARE(viewPage(app), 2);
        TextPagePainter *painter = visiblePainter(app);
        QVERIFY(painter);
        for (int i = 0; i < down; ++i)
            press(app, Qt::Key_Down, Qt::ShiftModifier);
        for (int i = 0; i < up; ++i)
            press(app, Qt::Key_Up, Qt::ShiftModifier);
        const QString expected = lines == 0 ? QString() : firstLines(painter, lines < 0 ? 1000 : lines);
        QCOMPARE(painter->selectedText(), expected);
        QCOMPARE(reader(app)->property("selectedText").toString(), expected);
        // Never a page turned.
        QCOMPARE(viewPage(app), 2);
        QCOMPARE(app.state().readingLog().log()->currentPage(), 2);
    }

    // In the library Tab goes through the cards in the order the grid
    // shows them, also after a book read last has moved to the front, and
    // on to "Add Book", round to the settings button; Enter does what
    // Space does on each.
    void libraryTabOrderAndEnter()
    {
        AppUnderTest app;
        const QStringList titles{u"Emma"_s, u"Persuasion"_s, u"Sanditon"_s, u"Lady Susan"_s,
                                 u"Mansfield Park"_s};
        for (const QString &title : titles)
            app.addBook(title);
        QVERIFY(app.load());
        app.settle();

        // Opened and left: that book moves to the front of the grid.
        QVERIFY(tabTo(app, u"bookCard"_s));
        for (int i = 0; i < 3; ++i)
            press(app, Qt::Key_Tab);
        const QString opened = focused(app)->property("title").toString();
        press(app, Qt::Key_Space);
        QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        app.settle();
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        app.settle();

        // The cards as shown: row by row, left to right.
        QList<QQuickItem *> cards = app.items(u"bookCard"_s, true);
        std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) {
            const QPointF pa = AppUnderTest::sceneRect(a).topLeft();
            const QPointF pb = AppUnderTest::sceneRect(b).topLeft();
            return qFuzzyCompare(pa.y(), pb.y()) ? pa.x() < pb.x() : pa.y() < pb.y();
        });
        QStringList shown;
        for (QQuickItem *card : cards)
            shown.append(card->property("title").toString());
        QCOMPARE(shown.size(), titles.size());
        QCOMPARE(shown.first(), opened);

        // Round once: settings, the banner (no key), every card, Add Book.
        QVERIFY(tabTo(app, u"settingsButton"_s));
        QStringList visited;
        for (int i = 0; i < titles.size() + 3; ++i) {
            press(app, Qt::Key_Tab);
            QVERIFY2(ringShown(app), qPrintable(focusedName(app)));
            const QString name = focusedName(app);
            visited.append(name == u"bookCard"_s ? focused(app)->property("title").toString() : name);
        }
        const QStringList expectedRound =
            QStringList{u"apiKeyBanner"_s} + shown + QStringList{u"addBookButton"_s, u"settingsButton"_s};
        QCOMPARE(visited, expectedRound);
        // And back the other way.
        QStringList back;
        for (int i = 0; i < titles.size() + 2; ++i) {
            press(app, Qt::Key_Tab, Qt::ShiftModifier);
            const QString name = focusedName(app);
            back.append(name == u"bookCard"_s ? focused(app)->property("title").toString() : name);
        }
        QStringList reversed = shown;
        std::reverse(reversed.begin(), reversed.end());
        const QStringList expectedBack =
            QStringList{u"addBookButton"_s} + reversed + QStringList{u"apiKeyBanner"_s};
        QCOMPARE(back, expectedBack);

        // Enter (the keypad's) on "Add Book" opens the sheet.
        QVERIFY(tabTo(app, u"addBookButton"_s));
        press(app, Qt::Key_Enter);
        QTRY_VERIFY(app.popupOpen(u"addBookSheet"_s));
        press(app, Qt::Key_Escape);
        QTRY_VERIFY(popupGone(app, u"addBookSheet"_s));
        // Enter on the banner opens the settings; Escape leaves them.
        QVERIFY(tabTo(app, u"apiKeyBanner"_s));
        press(app, Qt::Key_Return);
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        app.settle();
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        // Enter on a card opens its book.
        app.settle();
        QVERIFY(tabTo(app, u"bookCard"_s));
        const QString first = focused(app)->property("title").toString();
        QCOMPARE(first, shown.first());
        press(app, Qt::Key_Return);
        QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        QCOMPARE(app.state().currentBook()->title, first);
    }

    // Escape leaves the settings from wherever the focus is on the screen;
    // a dialog over it closes first.
    void escapeLeavesSettings_data()
    {
        QTest::addColumn<QString>("focus"); // "" for the screen itself
        QTest::addColumn<bool>("resetDialog");
        QTest::newRow("the screen") << QString() << false;
        QTest::newRow("the key field") << u"apiKeyField"_s << false;
        QTest::newRow("a dialog open") << QString() << true;
    }
    void escapeLeavesSettings()
    {
        QFETCH(QString, focus);
        QFETCH(bool, resetDialog);
        AppUnderTest app;
        QVERIFY(app.load());
        app.settle();
        QVERIFY(tabTo(app, u"settingsButton"_s));
        press(app, Qt::Key_Return);
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        app.settle();
        if (!focus.isEmpty()) {
            QVERIFY(tabTo(app, focus, 20));
            typeKeys(app, u"sk"_s);
        }
        if (resetDialog) {
            QVERIFY(tabTo(app, u"resetRow"_s, 30));
            press(app, Qt::Key_Space);
            QTRY_VERIFY(app.popupOpen(u"resetDialog"_s));
            press(app, Qt::Key_Escape);
            QTRY_VERIFY(popupGone(app, u"resetDialog"_s));
            QCOMPARE(app.currentScreenName(), u"settingsScreen"_s);
        }
        press(app, Qt::Key_Escape);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
