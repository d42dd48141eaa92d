#include "appundertest.h"
#include "fixtures.h"

#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLibraryScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void emptyLibraryThenAFixtureBookThroughTheUploadScreen()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QVERIFY(app.item(u"emptyLibrary"_s, true));
        QVERIFY(!app.item(u"addBookButton"_s, true));
        QVERIFY(app.cardTitles().isEmpty());

        app.click(app.item(u"addFirstBookButton"_s, true));
        QTRY_VERIFY(app.popupOpen(u"addBookSheet"_s));
        app.click(app.item(u"uploadFileEntry"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
        QTRY_VERIFY(!app.popupOpen(u"addBookSheet"_s));

        app.picker().answer({PickedFile{u"pg84.txt"_s, readFixture(u"books/pg84.txt"_s)}});
        app.click(app.item(u"chooseFileButton"_s, true));

        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.picker().lastExtensions(), (QStringList{u"epub"_s, u"html"_s, u"htm"_s, u"txt"_s}));
        const QList<Book> books = app.state().books().books();
        QCOMPARE(books.size(), 1);
        const QString title = books.first().title;
        QVERIFY(title.contains(u"Frankenstein"_s));
        QCOMPARE(app.notice(), u"\""_s + title + u"\" added to your library"_s);
        QTRY_VERIFY(app.card(title));
        QTRY_VERIFY(app.item(u"addBookButton"_s, true));
        QVERIFY(!app.item(u"emptyLibrary"_s, true));
        QCOMPARE(app.storage().getAllBooks().size(), 1);
    }

    // The add-book sheet, opened and closed again and again from either
    // button, rises each time whole: as tall as its content, its bottom on
    // the window's, every entry on screen. Closed by Escape, by a click
    // outside it, or by an entry whose screen is then left.
    void theSheetRisesWholeEveryTime_data()
    {
        QTest::addColumn<bool>("withBook");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("screen");
        const QList<std::pair<QString, QString>> closings{
            {u"escape"_s, u"libraryScreen"_s},
            {u"outside"_s, u"libraryScreen"_s},
            {u"browseGutenbergEntry"_s, u"gutenbergSearchScreen"_s},
            {u"uploadFileEntry"_s, u"fileUploadScreen"_s},
        };
        for (const bool withBook : {false, true}) {
            for (const auto &[closing, screen] : closings) {
                const QString button = withBook ? u"Add Book button, "_s : u"empty-library button, "_s;
                QTest::newRow(qPrintable(button + closing)) << withBook << closing << screen;
            }
        }
    }
    void theSheetRisesWholeEveryTime()
    {
        QFETCH(bool, withBook);
        QFETCH(QString, closing);
        QFETCH(QString, screen);
        AppUnderTest app;
        if (withBook)
            app.addBook(u"Emma"_s);
        QVERIFY(app.load());
        const QString button = withBook ? u"addBookButton"_s : u"addFirstBookButton"_s;
        QObject *sheet = app.object(u"addBookSheet"_s);
        QVERIFY(sheet);
        auto *panel = sheet->property("background").value<QQuickItem *>();
        QVERIFY(panel);
        const qreal windowHeight = app.window()->height();

        QRectF first;
        for (int opening = 1; opening <= 5; ++opening) {
            const QByteArray when = "opening " + QByteArray::number(opening);
            app.click(app.item(button, true));
            // Open once the rise has ended.
            QTRY_VERIFY(app.popupOpen(u"addBookSheet"_s));
            const QRectF drawn = AppUnderTest::sceneRect(panel);
            QVERIFY2(app.shownRect(panel) == drawn, when);
            QVERIFY2(qAbs(drawn.bottom() - windowHeight) < 0.5, when);
            QVERIFY2(qAbs(drawn.height() - sheet->property("implicitHeight").toReal()) < 0.5, when);
            for (const QString &name : {u"browseGutenbergEntry"_s, u"uploadFileEntry"_s}) {
                QQuickItem *entry = app.item(name, true);
                QVERIFY2(entry && entry->height() > 0, when);
                QVERIFY2(app.shownRect(entry) == AppUnderTest::sceneRect(entry), when);
            }
            if (opening == 1)
                first = drawn;
            else
                QVERIFY2(drawn == first, when);

            if (closing == u"escape"_s)
                app.key(Qt::Key_Escape);
            else if (closing == u"outside"_s)
                app.clickAt(QPointF(drawn.center().x(), drawn.top() / 2));
            else
                app.click(app.item(closing, true));
            // Gone, fall included.
            QTRY_VERIFY(!sheet->property("visible").toBool());
            QTRY_COMPARE(app.currentScreenName(), screen);
            if (screen != u"libraryScreen"_s) {
                app.click(app.item(u"backButton"_s, true));
                QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
            }
            app.settle();
        }
    }

    void bannerShowsWithoutAKey_data()
    {
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<bool>("withBook");
        QTest::addColumn<bool>("bannerShown");
        QTest::newRow("no key, above the empty panel") << std::optional<QString>() << false << true;
        QTest::newRow("no key, above the grid") << std::optional<QString>() << true << true;
        QTest::newRow("empty key, above the empty panel") << std::optional<QString>(u""_s) << false << true;
        QTest::newRow("empty key, above the grid") << std::optional<QString>(u""_s) << true << true;
        QTest::newRow("a key") << std::optional<QString>(u"sk-ant-test"_s) << true << false;
    }
    void bannerShowsWithoutAKey()
    {
        QFETCH(std::optional<QString>, key);
        QFETCH(bool, withBook);
        QFETCH(bool, bannerShown);
        AppUnderTest app;
        if (withBook)
            app.addBook(u"Emma"_s);
        syncWait(app.state().settings().setApiKey(key));
        QVERIFY(app.load());
        QQuickItem *banner = app.item(u"apiKeyBanner"_s, true);
        QCOMPARE(banner != nullptr, bannerShown);
        QQuickItem *below = withBook ? app.card(u"Emma"_s) : app.item(u"emptyLibrary"_s, true);
        QVERIFY(below);
        if (banner)
            QVERIFY(banner->mapToScene({0, banner->height()}).y() <= below->mapToScene({0, 0}).y());
    }

    void startupNoticeWithoutAKeychain_data()
    {
        QTest::addColumn<bool>("keychainAvailable");
        QTest::newRow("keychain") << true;
        QTest::newRow("no keychain") << false;
    }
    void startupNoticeWithoutAKeychain()
    {
        QFETCH(bool, keychainAvailable);
        AppUnderTest app(keychainAvailable);
        QVERIFY(app.load());
        if (keychainAvailable) {
            QTest::qWait(100);
            QCOMPARE(app.notice(), QString());
        } else {
            QTRY_VERIFY(app.notice().startsWith(u"No system keychain is available"_s));
        }
    }

    void bannerOpensSettingsAndGoesWhenAKeyIsSet()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        app.click(app.item(u"apiKeyBanner"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        syncWait(app.state().settings().setApiKey(u"sk-ant-key"_s));
        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QTRY_VERIFY(!app.item(u"apiKeyBanner"_s, true));
    }

    void deletingAsksFirst_data()
    {
        QTest::addColumn<bool>("byLongPress");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("menu, Delete") << false << u"confirm"_s << true;
        QTest::newRow("menu, Cancel") << false << u"cancel"_s << false;
        QTest::newRow("menu, Escape") << false << u"escape"_s << false;
        QTest::newRow("menu, click outside") << false << u"outside"_s << false;
        QTest::newRow("long press, Delete") << true << u"confirm"_s << true;
        QTest::newRow("long press, Cancel") << true << u"cancel"_s << false;
    }
    void deletingAsksFirst()
    {
        QFETCH(bool, byLongPress);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        AppUnderTest app;
        const Book doomed = app.addBook(u"The Doomed Book"_s);
        app.addReadingLog(doomed.id, 3, 40);
        app.addBook(u"The Other Book"_s);
        QVERIFY(app.load());
        QTRY_VERIFY(app.card(doomed.title));

        QQuickItem *card = app.card(doomed.title);
        if (byLongPress) {
            app.longPress(card);
        } else {
            app.click(card->findChild<QQuickItem *>(u"cardMenuButton"_s));
            QObject *menu = card->findChild<QObject *>(u"cardMenu"_s);
            QTRY_VERIFY(menu->property("opened").toBool());
            app.click(app.item(u"deleteMenuItem"_s, true));
        }
        QTRY_VERIFY(app.popupOpen(u"deleteDialog"_s));
        QCOMPARE(app.item(u"dialogTitle"_s, true)->property("text").toString(), u"Delete Book?"_s);
        QCOMPARE(
            app.item(u"dialogMessage"_s, true)->property("text").toString(),
            u"This will delete \"The Doomed Book\" and all your reading progress. This cannot be undone."_s);
        QQuickItem *cancel = app.item(u"cancelButton"_s, true);
        QQuickItem *confirm = app.item(u"confirmButton"_s, true);
        QCOMPARE(cancel->property("text").toString(), u"Cancel"_s);
        QCOMPARE(confirm->property("text").toString(), u"Delete"_s);
        QVERIFY(cancel->mapToScene({0, 0}).x() < confirm->mapToScene({0, 0}).x());
        QVERIFY(confirm->property("destructive").toBool());

        if (answer == u"confirm"_s)
            app.click(confirm);
        else if (answer == u"cancel"_s)
            app.click(cancel);
        else if (answer == u"escape"_s)
            app.key(Qt::Key_Escape);
        else
            app.clickAt(QPointF(6, app.window()->height() - 6));

        QTRY_VERIFY(!app.popupOpen(u"deleteDialog"_s));
        if (deleted) {
            QTRY_VERIFY(!app.card(doomed.title));
            QCOMPARE(app.storage().getAllBooks().size(), 1);
            QVERIFY(!app.storage().getReadingLogForBook(doomed.id));
        } else {
            QTest::qWait(200);
            QVERIFY(app.card(doomed.title));
            QCOMPARE(app.storage().getAllBooks().size(), 2);
            QVERIFY(app.storage().getReadingLogForBook(doomed.id));
        }
        QVERIFY(app.card(u"The Other Book"_s));
        QCOMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }

    void columnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // Columns: the width inside the 16-pixel margins over 216, rounded up.
        QTest::newRow("400") << 400 << 2;
        QTest::newRow("exactly two") << 464 << 2;
        QTest::newRow("800") << 800 << 4;
        QTest::newRow("1280") << 1280 << 6;
    }
    void columnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        AppUnderTest app;
        for (int i = 0; i < 8; ++i)
            app.addBook(u"Book %1"_s.arg(i));
        QVERIFY(app.load(QSize(width, 900)));
        QCOMPARE(app.item(u"bookGrid"_s)->property("columns").toInt(), columns);

        const qreal cardWidth = (width - 32 - (columns - 1) * 16.0) / columns;
        // Books are listed in key order; the first is in the top row.
        QQuickItem *first = app.card(app.state().books().books().first().title);
        QVERIFY(first);
        const qreal top = first->mapToScene({0, 0}).y();
        QList<qreal> firstRow;
        for (QQuickItem *card : app.items(u"bookCard"_s)) {
            QVERIFY(qAbs(card->width() - cardWidth) < 0.5);
            QVERIFY(qAbs(card->width() / card->height() - 0.58) < 0.001);
            const QPointF corner = card->mapToScene({0, 0});
            // A card under the pointer is lifted by 2.
            if (qAbs(corner.y() - top) < 3)
                firstRow.append(corner.x());
        }
        std::sort(firstRow.begin(), firstRow.end());
        QCOMPARE(firstRow.size(), columns);
        QVERIFY(qAbs(firstRow.first() - 16) < 0.5);
        QVERIFY(qAbs(firstRow.last() + cardWidth - (width - 16)) < 0.5);
    }

    void progressLineFromTheReadingLog()
    {
        AppUnderTest app;
        const Book started = app.addBook(u"Started"_s);
        app.addReadingLog(started.id, 0, 240);
        const Book unpaginated = app.addBook(u"Never Paginated"_s);
        app.addReadingLog(unpaginated.id, 0, std::nullopt);
        app.addBook(u"Never Opened"_s);
        QVERIFY(app.load());

        auto progress = [&](const QString &title) {
            QQuickItem *line = app.card(title)->findChild<QQuickItem *>(u"bookProgress"_s);
            return line->isVisible() ? line->property("text").toString() : QString();
        };
        QCOMPARE(progress(u"Started"_s), u"Page 1 of 240"_s);
        QCOMPARE(progress(u"Never Paginated"_s), QString());
        QCOMPARE(progress(u"Never Opened"_s), QString());
    }

    void openingABookAndComingBack()
    {
        AppUnderTest app;
        const Book first = app.addBook(u"First Book"_s, u"Ann"_s);
        app.addReadingLog(first.id, 4, 100);
        const Book second = app.addBook(u"Second Book"_s, u"Bea"_s);
        QVERIFY(app.load());
        // Pages of an earlier book are not carried over.
        app.state().setPageLayout({PageBounds{0, 10}});

        app.click(app.card(first.title));
        QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        app.settle();
        QVERIFY(app.item(u"readerTitle"_s, true));
        QCOMPARE(app.item(u"readerTitle"_s, true)->property("text").toString(), first.title);
        QCOMPARE(app.state().currentBook()->id, first.id);
        QCOMPARE(app.state().readingLog().log()->bookId(), first.id);

        // The book's short text makes one page: the stored page 5 of 100 is
        // held to it, and the card shows that once back.
        QTRY_COMPARE(app.item(u"pageLabel"_s, true)->property("text").toString(), u"Page 1 of 1"_s);
        QCOMPARE(app.state().readingLog().log()->currentPage(), 0);
        // Measured afresh: the pages of the earlier book are gone.
        QCOMPARE(app.state().pageLayout().size(), 1);
        QCOMPARE(app.state().pageLayout().first().endChar, qint64(first.content.size()));
        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QTRY_COMPARE(
            app.card(first.title)->findChild<QQuickItem *>(u"bookProgress"_s)->property("text").toString(),
            u"Page 1 of 1"_s);
        // Nothing is cleared on leaving the reader.
        QCOMPARE(app.state().currentBook()->id, first.id);

        app.click(app.card(second.title));
        QTRY_COMPARE(app.currentScreenName(), u"bookReaderScreen"_s);
        QCOMPARE(app.state().currentBook()->id, second.id);
        QCOMPARE(app.state().readingLog().log()->bookId(), second.id);
        QCOMPARE(app.state().readingLog().log()->currentPage(), 0);
        QVERIFY(app.storage().getReadingLogForBook(second.id));
    }

    void cardsAreMadeAsTheyScrollIntoView()
    {
        AppUnderTest app;
        for (int i = 0; i < 60; ++i)
            app.addBook(u"Book %1"_s.arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(app.load(QSize(800, 600)));
        const qsizetype made = app.items(u"bookCard"_s).size();
        QVERIFY2(made > 0 && made < 40, qPrintable(QString::number(made)));

        QObject *grid = app.object(u"bookGrid"_s);
        const QString last = app.state().books().books().constLast().title;
        QVERIFY(!app.card(last));
        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
        QTRY_VERIFY(app.card(last));
    }

    void headerCollapsesAndComesBackOnScrollingUp()
    {
        AppUnderTest app;
        for (int i = 0; i < 30; ++i)
            app.addBook(u"Book %1"_s.arg(i));
        QVERIFY(app.load(QSize(800, 600)));
        QQuickItem *header = app.item(u"libraryHeader"_s);
        QObject *grid = app.object(u"bookGrid"_s);
        const qreal top = grid->property("contentY").toReal();
        QCOMPARE(header->height(), 120.0);

        grid->setProperty("contentY", top + 40);
        QTRY_COMPARE(header->height(), 80.0);
        grid->setProperty("contentY", top + 600);
        QTRY_COMPARE(header->height(), 56.0);
        // Far down the page, a little scroll up brings the title area back.
        grid->setProperty("contentY", top + 570);
        QTRY_COMPARE(header->height(), 86.0);
        grid->setProperty("contentY", top + 500);
        QTRY_COMPARE(header->height(), 120.0);
        grid->setProperty("contentY", top + 700);
        QTRY_COMPARE(header->height(), 56.0);
    }
};

QTEST_MAIN(TestLibraryScreen)
#include "tst_libraryscreen.moc"
