/*
 * Drives the app's Project Gutenberg search screen end to end against one local fake HTTP server
 * that answers for both the catalogue and the book site. Each test builds a FakeGutenberg and
 * hands its addresses to AppUnderTest through options. It opens the screen from the empty
 * library's add-book sheet, then clicks and types as a user would. It checks the controller's View
 * enum, the result model's ids, the cards on screen, the requests the server logged, and the books
 * in app state and storage. Routes can be reassigned mid-test, turning a failure into a success
 * before Retry.
 */
#include "appundertest.h"
#include "fakehttpserver.h"
#include "fixtures.h"

#include "catalogue/gutenbergresultmodel.h"
#include "catalogue/gutenbergsearchcontroller.h"
#include "catalogue/gutenbergservice.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "storage/storageservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using View = GutenbergSearchController::View;

// Title of entry 84, the first entry of the 2025 popular listing. It is compared with card text,
// cover titles, notices and the stored book.
const QString frankenstein = u"Frankenstein; Or, The Modern Prometheus"_s;

// A fake catalogue and book site on one local server. The fixture
// listings are served as they are, except that their addresses on
// gutenberg.org point at this server, so covers never reach the internet.
class FakeGutenberg
{
public:
    // The server must listen before anything asks for server.url(). The /books lambda captures
    // this and reads popular and searches at each request, not at setup. So tests can reassign
    // them after construction, and popular can be filled in after the route is added.
    FakeGutenberg()
    {
        QVERIFY(server.listen());
        server.route("GET", "/books", [this](const FakeHttpRequest &request) {
            // The query is matched byte for byte as sent, so parameter order and encoding must
            // match exactly, e.g. "search=great+expectations&page=1".
            if (request.query == "sort=popular")
                return popular;
            // A search with no entry in searches gets 200 with an empty results array, which the
            // screen shows as Empty rather than Failure.
            return searches.value(request.query, FakeHttpResponse::json(R"({"results":[]})"));
        });
        popular = listing(u"catalogue/books_default_page1_2025.json"_s);
    }

    [[nodiscard]] FakeHttpResponse listing(const QString &fixture) const
    {
        QByteArray body = readFixture(fixture);
        body.replace("https://www.gutenberg.org", server.url().toString().toUtf8());
        return FakeHttpResponse::json(body);
    }

    // Both addresses point at the same server, so listing queries and book downloads show up in
    // one request log.
    [[nodiscard]] AppUnderTest::Options options() const
    {
        AppUnderTest::Options options;
        options.addresses.catalogue = server.url();
        options.addresses.bookSite = server.url();
        return options;
    }

    // Query strings of the /books requests logged since the last clearRequests(). Tests clear
    // first when only the requests caused by a later action should count.
    [[nodiscard]] QList<QByteArray> listingQueries() const
    {
        QList<QByteArray> queries;
        for (const FakeHttpRequest &request : server.requestsTo("/books"))
            queries.append(request.query);
        return queries;
    }

    // Frankenstein's plain text where the 2025 listing sends the client:
    // the entry names only a US-ASCII plain text, so the cache path is used.
    void serveFrankenstein(int delayMs = 0)
    {
        // The delay, in milliseconds, keeps a download in flight long enough to see the progress
        // card or to leave the screen before it ends.
        server.route("GET", "/cache/epub/84/pg84.txt",
                     FakeHttpResponse::ok(readFixture(u"books/pg84.txt"_s), "text/plain; charset=utf-8")
                         .withDelay(delayMs));
    }

    FakeHttpServer server;
    // What "sort=popular" returns. Tests replace it to make the popular list fail or recover.
    FakeHttpResponse popular;
    QHash<QByteArray, FakeHttpResponse> searches; // by the query as sent
};

// The ids of a fixture listing, in its order.
QStringList fixtureIds(const QString &fixture)
{
    // Ids are read as JSON integers and turned back into decimal text to match the string ids of
    // the result model. A fixture with no "results" array gives an empty list.
    QStringList ids;
    const QJsonArray results =
        QJsonDocument::fromJson(readFixture(fixture)).object().value(u"results"_s).toArray();
    for (const QJsonValue &result : results)
        ids.append(QString::number(result.toObject().value(u"id"_s).toInteger()));
    return ids;
}

// "Browse Project Gutenberg" in the sheet of the empty library, once the
// sheet has risen into the window.
bool chooseCatalogue(AppUnderTest &app)
{
    // The sheet rises with an animation. The entry is clicked only once its bottom edge, mapped to
    // scene coordinates, is at or above the window's height, i.e. fully inside the window.
    app.click(app.item(u"addFirstBookButton"_s, true));
    if (!QTest::qWaitFor([&] { return app.popupOpen(u"addBookSheet"_s); }))
        return false;
    QQuickItem *entry = app.item(u"browseGutenbergEntry"_s, true);
    const auto inWindow = [&] {
        return entry->mapToScene({0, entry->height()}).y() <= app.window()->height();
    };
    // Gives false on a missing entry or on a wait that times out, so callers can wrap the whole
    // step in QVERIFY.
    if (!entry || !QTest::qWaitFor(inWindow))
        return false;
    app.click(entry);
    return true;
}

// Loads the app, picks the catalogue, waits for gutenbergSearchScreen to be current, then settles.
// It stops with false at the first step that fails.
bool openCatalogue(AppUnderTest &app)
{
    if (!app.load())
        return false;
    if (!chooseCatalogue(app))
        return false;
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"gutenbergSearchScreen"_s; }))
        return false;
    app.settle();
    return true;
}

// Null when no object has that name or it is not a GutenbergSearchController, as after the screen
// has closed.
GutenbergSearchController *controller(const AppUnderTest &app)
{
    return qobject_cast<GutenbergSearchController *>(app.object(u"gutenbergSearchController"_s));
}

// The view the screen shows ("Loading", "Failure", "Empty", "Results"), or
// "none" without a screen.
QString viewOf(const AppUnderTest &app)
{
    GutenbergSearchController *screen = controller(app);
    if (!screen)
        return u"none"_s;
    // Maps the enum value to its key name through the meta-enum, so tests compare against words
    // such as "Results" instead of numbers.
    return QString::fromLatin1(QMetaEnum::fromType<View>().valueToKey(screen->view()));
}

// Reads the model's entries, all of them, not just those with cards. Gives an empty list while
// there is no screen.
QStringList entryIds(const AppUnderTest &app)
{
    QStringList ids;
    if (GutenbergSearchController *screen = controller(app)) {
        for (const GutenbergBook &entry : screen->results()->entries())
            ids.append(entry.id);
    }
    return ids;
}

// The result cards on screen, top to bottom.
QList<QQuickItem *> cards(const AppUnderTest &app)
{
    // Sorted by the scene y of each card's top-left corner, so index 0 is the topmost card.
    QList<QQuickItem *> shown = app.items(u"gutenbergResultCard"_s, true);
    std::sort(shown.begin(), shown.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    return shown;
}

// Null when no card from cards() carries that entryId. Tests wait on it with QTRY_VERIFY until the
// list is built.
QQuickItem *cardOf(const AppUnderTest &app, const QString &entryId)
{
    for (QQuickItem *card : cards(app)) {
        if (card->property("entryId").toString() == entryId)
            return card;
    }
    return nullptr;
}

// A named item inside `parent`, shown or not.
QQuickItem *inside(QQuickItem *parent, const QString &name)
{
    // findChildren searches the whole subtree, so the named item may sit at any depth. If the name
    // repeats, the first one found is used.
    const QList<QQuickItem *> found = parent->findChildren<QQuickItem *>(name);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// Gives an empty string when the item is absent, so the comparison fails instead of dereferencing
// null.
QString textOf(const AppUnderTest &app, const QString &name)
{
    QQuickItem *item = app.item(name, true);
    return item ? item->property("text").toString() : QString();
}

// The field is clicked to take focus, then each character is sent as its own key click. toLatin1
// limits this to Latin-1 text. The field's text is checked before Return, so a lost keystroke
// fails here and not later as a wrong query.
void submit(AppUnderTest &app, const QString &text)
{
    QQuickItem *field = app.item(u"catalogueSearchField"_s, true);
    QVERIFY(field);
    app.click(field);
    // Spaces are typed too, so the "trimmed" and "only spaces" rows reach the controller
    // untrimmed.
    for (const QChar c : text)
        QTest::keyClick(app.window(), c.toLatin1());
    QCOMPARE(field->property("text").toString(), text);
    app.key(Qt::Key_Return);
}

} // namespace

// QTest runs each private slot as a test, in declaration order after initTestCase. Each test
// builds its own FakeGutenberg and AppUnderTest, so no server state carries over between tests.
class TestGutenbergSearchScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Called once, before the first test.
    void initTestCase() { prepareUi(); }

    void opensOnThePopularList()
    {
        FakeGutenberg gutenberg;
        gutenberg.popular.withDelay(400);
        AppUnderTest app(gutenberg.options());

        // The first frame with the screen shows the notifier's state as it
        // was: at the first opening, the empty results.
        std::optional<QString> firstFrame;
        // Context object for the frameSwapped connection. It is declared after app, so it is
        // destroyed first, and the lambda that captures app and firstFrame by reference is
        // disconnected before they go.
        QObject watcher;
        QVERIFY(app.load());
        // Connected after load but before the catalogue is chosen. It records the view on the
        // first swapped frame in which a controller exists, and ignores later frames until
        // firstFrame is reset.
        connect(app.window(), &QQuickWindow::frameSwapped, &watcher, [&] {
            if (!firstFrame && controller(app))
                firstFrame = viewOf(app);
        });
        QVERIFY(chooseCatalogue(app));
        QTRY_VERIFY(firstFrame.has_value());
        QCOMPARE(*firstFrame, u"Empty"_s);

        QTRY_COMPARE(viewOf(app), u"Loading"_s);
        QVERIFY(app.item(u"catalogueLoading"_s, true));
        QTRY_COMPARE(viewOf(app), u"Results"_s);
        // Exactly one listing request so far, the popular one.
        QCOMPARE(gutenberg.listingQueries(), QList<QByteArray>{"sort=popular"});
        QCOMPARE(textOf(app, u"topBarTitle"_s), u"Project Gutenberg"_s);
        QCOMPARE(app.item(u"catalogueSearchField"_s, true)->property("placeholderText").toString(),
                 u"Search for books..."_s);
        QVERIFY(app.item(u"catalogueSearchIcon"_s, true));
        // The clear button is absent while the field is empty.
        QVERIFY(!app.item(u"catalogueClearButton"_s, true));

        // Every entry, in the catalogue's order; the cards on screen are the
        // first of them.
        const QStringList expected = fixtureIds(u"catalogue/books_default_page1_2025.json"_s);
        // 32 entries in the fixture; the model holds every one, and the list's count matches.
        QCOMPARE(expected.size(), 32);
        QCOMPARE(entryIds(app), expected);
        QCOMPARE(app.item(u"catalogueResults"_s, true)->property("count").toInt(), 32);
        const QList<QQuickItem *> shown = cards(app);
        QVERIFY(shown.size() >= 3);
        // The visible cards match the catalogue order position by position, from the top.
        for (qsizetype i = 0; i < shown.size(); ++i)
            QCOMPARE(shown[i]->property("entryId").toString(), expected[i]);

        QQuickItem *first = shown.first();
        QCOMPARE(inside(first, u"resultTitle"_s)->property("text").toString(), frankenstein);
        QCOMPARE(inside(first, u"resultTitle"_s)->property("maximumLineCount").toInt(), 2);
        QCOMPARE(inside(first, u"resultAuthor"_s)->property("text").toString(),
                 u"Shelley, Mary Wollstonecraft"_s);
        QCOMPARE(inside(first, u"resultAuthor"_s)->property("maximumLineCount").toInt(), 1);
        QCOMPARE(inside(first, u"resultNumber"_s)->property("text").toString(), u"Gutenberg #84"_s);
        QVERIFY(inside(first, u"resultDownloadIcon"_s)->isVisible());
        QVERIFY(!inside(first, u"resultProgress"_s)->isVisible());
        QQuickItem *cover = inside(first, u"resultCover"_s);
        QCOMPARE(cover->width(), 60.0);
        QCOMPARE(cover->height(), 80.0);
        QCOMPARE(cover->property("cornerRadius").toReal(), 8.0);
        QCOMPARE(cover->property("title").toString(), frankenstein);
        // The cover address is the rewritten one produced by listing(), pointing at the local
        // server.
        QCOMPARE(cover->property("coverUrl").toString(),
                 gutenberg.server.url("/cache/epub/84/pg84.cover.medium.jpg").toString());

        // Back and in again: the list left behind shows first, then the
        // popular list is asked for anew.
        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        app.settle();
        // Until the end of this test, the popular listing answers 500 after 400 ms. So the second
        // opening first shows the results left from before, then Failure.
        gutenberg.popular = FakeHttpResponse::withStatus(500).withDelay(400);
        // Cleared so the watcher records the first frame of the second opening.
        firstFrame.reset();
        // Straight from the library: the add-book sheet, opened a second
        // time, does not rise fully into the window.
        QVERIFY(QMetaObject::invokeMethod(app.item(u"libraryScreen"_s), "catalogueRequested"));
        QTRY_VERIFY(firstFrame.has_value());
        QCOMPARE(*firstFrame, u"Results"_s);
        QTRY_COMPARE(viewOf(app), u"Failure"_s);
        // Two requests in total: the first opening and this one, since nothing cleared the log.
        QCOMPARE(gutenberg.listingQueries().size(), 2);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("ids");

        // Spaces inside the text become "+", and page=1 is always added. Leading and trailing
        // spaces are dropped, as the "trimmed" row shows. Text of only spaces trims to nothing and
        // brings back the popular list instead of a search.
        QTest::newRow("two words") << u"great expectations"_s
                                   << QByteArray("search=great+expectations&page=1") << u"Results"_s
                                   << QStringList{u"1400"_s, u"8608"_s};
        QTest::newRow("trimmed") << u"  great expectations "_s
                                 << QByteArray("search=great+expectations&page=1") << u"Results"_s
                                 << QStringList{u"1400"_s, u"8608"_s};
        QTest::newRow("no match") << u"qwxzv"_s << QByteArray("search=qwxzv&page=1") << u"Empty"_s
                                  << QStringList();
        QTest::newRow("only spaces") << u"   "_s << QByteArray("sort=popular") << u"Results"_s
                                     << fixtureIds(u"catalogue/books_default_page1_2025.json"_s);
    }
    void searches()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, query);
        QFETCH(QString, view);
        QFETCH(QStringList, ids);
        FakeGutenberg gutenberg;
        // Only the great expectations query has a listing; "qwxzv" falls through to the empty
        // results of the route.
        gutenberg.searches.insert(
            "search=great+expectations&page=1",
            gutenberg.listing(u"catalogue/books_search_great_expectations_2022.json"_s));
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_COMPARE(viewOf(app), u"Results"_s);
        // Clears the popular request made at opening, so only the request caused by submit is
        // compared.
        gutenberg.server.clearRequests();

        submit(app, typed);
        QTRY_COMPARE(gutenberg.listingQueries(), QList<QByteArray>{query});
        QTRY_COMPARE(viewOf(app), view);
        QCOMPARE(entryIds(app), ids);
        // The results list exists exactly when there are ids; with none, the empty view replaces
        // it.
        QCOMPARE(bool(app.item(u"catalogueResults"_s, true)), !ids.isEmpty());
        if (ids.isEmpty()) {
            QVERIFY(app.item(u"catalogueEmpty"_s, true));
            QCOMPARE(textOf(app, u"catalogueEmptyTitle"_s), u"No books found"_s);
            QCOMPARE(textOf(app, u"catalogueEmptyHint"_s), u"Try a different search term"_s);
        } else {
            QVERIFY(!app.item(u"catalogueEmpty"_s, true));
            QCOMPARE(cards(app).first()->property("entryId").toString(), ids.first());
        }
    }

    // The clear button appears only while the field holds text. Clearing empties the field and
    // requests the popular list again.
    void clearButtonComesWithTextAndBringsBackThePopularList()
    {
        FakeGutenberg gutenberg;
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_COMPARE(viewOf(app), u"Results"_s);
        QVERIFY(!app.item(u"catalogueClearButton"_s, true));

        submit(app, u"qwxzv"_s);
        QTRY_COMPARE(viewOf(app), u"Empty"_s);
        QVERIFY(app.item(u"catalogueClearButton"_s, true));
        // From here only requests caused by the clear button are counted.
        gutenberg.server.clearRequests();

        app.click(app.item(u"catalogueClearButton"_s, true));
        // Plain QCOMPARE: the field is already empty when the click returns, before any request
        // completes.
        QCOMPARE(app.item(u"catalogueSearchField"_s, true)->property("text").toString(), QString());
        QVERIFY(!app.item(u"catalogueClearButton"_s, true));
        QTRY_COMPARE(gutenberg.listingQueries(), QList<QByteArray>{"sort=popular"});
        QTRY_COMPARE(viewOf(app), u"Results"_s);
        QCOMPARE(entryIds(app).size(), 32);
    }

    void failureShowsTheErrorAndRetryRepeats_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // The status code appears in the error text; the body of the failed response does not.
        QTest::newRow("popular") << QString() << QByteArray("sort=popular") << 500
                                 << u"Failed to fetch popular books: 500"_s;
        QTest::newRow("search") << u"dickens"_s << QByteArray("search=dickens&page=1") << 503
                                << u"Failed to search Gutenberg: 503"_s;
    }
    void failureShowsTheErrorAndRetryRepeats()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(QString, error);
        FakeGutenberg gutenberg;
        // Both rows recover to the great expectations listing, so either path ends with ids 1400
        // and 8608.
        const FakeHttpResponse listing =
            gutenberg.listing(u"catalogue/books_search_great_expectations_2022.json"_s);
        const FakeHttpResponse failed = FakeHttpResponse::withStatus(status, "<html>down</html>");
        // An empty typed value makes the first opening fail. A search failure needs the popular
        // list to load first, so its row waits for Results before typing.
        if (typed.isEmpty())
            gutenberg.popular = failed;
        else
            gutenberg.searches.insert(query, failed);
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        if (!typed.isEmpty()) {
            QTRY_COMPARE(viewOf(app), u"Results"_s);
            submit(app, typed);
        }

        QTRY_COMPARE(viewOf(app), u"Failure"_s);
        QVERIFY(app.item(u"catalogueFailure"_s, true));
        QVERIFY(!app.item(u"catalogueResults"_s, true));
        QCOMPARE(textOf(app, u"catalogueFailureTitle"_s), u"Error loading books"_s);
        QCOMPARE(textOf(app, u"catalogueErrorText"_s), error);

        // The service is back: Retry asks again for what the field holds.
        if (typed.isEmpty())
            gutenberg.popular = listing;
        else
            gutenberg.searches.insert(query, listing);
        gutenberg.server.clearRequests();
        app.click(app.item(u"catalogueRetryButton"_s, true));
        // Retry repeats the last query: "sort=popular" for the first row, "search=dickens&page=1"
        // for the second.
        QTRY_COMPARE(gutenberg.listingQueries(), QList<QByteArray>{query});
        QTRY_COMPARE(viewOf(app), u"Results"_s);
        QCOMPARE(entryIds(app), (QStringList{u"1400"_s, u"8608"_s}));
        QVERIFY(!app.item(u"catalogueFailure"_s, true));
    }

    // With the catalogue out of reach (here, a port nothing listens on),
    // the screen says so in plain words, not in the network client's, and
    // offers adding a book from a file in its place; going back from there
    // leads to the library. Retry asks again, for as long as it takes.
    void offlineCatalogueOffersAddingAFile()
    {
        // Once closed goes out of scope at the end of the block, nothing listens at its address.
        // The options then use that address for both the catalogue and the book site.
        QUrl nowhere;
        {
            FakeHttpServer closed;
            QVERIFY(closed.listen());
            nowhere = closed.url();
        }
        AppUnderTest::Options options;
        options.addresses.catalogue = nowhere;
        options.addresses.bookSite = nowhere;
        AppUnderTest app(options);
        QVERIFY(openCatalogue(app));
        // The first pass checks the failure, then presses Retry. The second pass checks that the
        // same failure is shown again after the retry.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QTRY_COMPARE(viewOf(app), u"Failure"_s);
            QCOMPARE(textOf(app, u"catalogueFailureTitle"_s), u"The catalogue cannot be reached"_s);
            QCOMPARE(textOf(app, u"catalogueErrorText"_s),
                     QString::fromLatin1(GutenbergService::catalogueUnreachableMessage));
            // Besides matching the service's message, the text must carry none of the network
            // client's own wording.
            QVERIFY(!textOf(app, u"catalogueErrorText"_s).contains(u"Exception"_s));
            QVERIFY(!textOf(app, u"catalogueErrorText"_s).contains(u"refused"_s));
            QVERIFY(app.item(u"catalogueOfflineHint"_s, true));
            QVERIFY(app.item(u"catalogueAddFromFileButton"_s, true));
            QCOMPARE(app.item(u"catalogueAddFromFileButton"_s, true)->property("text").toString(),
                     u"Add from File"_s);
            if (attempt == 1) {
                // Loading, then the failure again.
                QSignalSpy views(controller(app), &GutenbergSearchController::viewChanged);
                app.click(app.item(u"catalogueRetryButton"_s, true));
                QTRY_VERIFY(views.count() >= 2);
            }
        }

        app.click(app.item(u"catalogueAddFromFileButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
        app.settle();
        // The picker's answer is set before the choose button is clicked, so the app receives this
        // file when it asks.
        app.picker().answer(
            {PickedFile{u"walden.txt"_s, QByteArray("Walden\n\nWhen I wrote the following "
                                                    "pages, I lived alone, in the woods.\n")}});
        app.click(app.item(u"chooseFileButton"_s, true));
        QTRY_COMPARE(app.notice(), u"\"Walden\" added to your library"_s);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.cardTitles(), QStringList{u"Walden"_s});
    }

    void downloadAddsTheBookAndCloses()
    {
        FakeGutenberg gutenberg;
        gutenberg.serveFrankenstein();
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        // Waits until the result list has built card 84.
        QTRY_VERIFY(cardOf(app, u"84"_s));

        app.click(cardOf(app, u"84"_s));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.notice(), u"\"%1\" added to your library"_s.arg(frankenstein));

        const QList<Book> books = app.state().books().books();
        QCOMPARE(books.size(), 1);
        const Book &book = books.first();
        QCOMPARE(book.title, frankenstein);
        QCOMPARE(book.author, u"Shelley, Mary Wollstonecraft"_s);
        QCOMPARE(book.source, BookSource::gutenberg);
        // The Gutenberg id is kept as the string "84", not a number.
        QCOMPARE(book.gutenbergId, std::optional(u"84"_s));
        // The library lists books without their text; the stored book has it.
        QCOMPARE(app.storage().getAllBooks().size(), 1);
        const std::optional<Book> stored = app.storage().getBook(book.id);
        QVERIFY(stored);
        QVERIFY(stored->content.contains(u"Frankenstein"_s));
        QTRY_VERIFY(app.card(frankenstein));
        // One request for the plain text: a successful download does not try the HTML as well.
        QCOMPARE(gutenberg.server.requestsTo("/cache/epub/84/pg84.txt").size(), 1);
    }

    void failedDownloadKeepsTheScreen_data()
    {
        QTest::addColumn<int>("textStatus");
        QTest::addColumn<int>("htmlStatus");
        // The first status is for the plain text, the second for the HTML.
        QTest::newRow("404 then 500") << 404 << 500;
        QTest::newRow("503 then 404") << 503 << 404;
    }
    void failedDownloadKeepsTheScreen()
    {
        QFETCH(int, textStatus);
        QFETCH(int, htmlStatus);
        FakeGutenberg gutenberg;
        gutenberg.server.route(
            "GET", "/cache/epub/84/pg84.txt",
            FakeHttpResponse::withStatus(textStatus, readFixture(u"catalogue/http404_page_body.html"_s)));
        gutenberg.server.route("GET", "/cache/epub/84/pg84-images.html",
                               FakeHttpResponse::withStatus(htmlStatus));
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_VERIFY(cardOf(app, u"84"_s));

        app.click(cardOf(app, u"84"_s));
        // The notice names the plain text's status, so "404 then 500" expects "...: 404", even
        // though the HTML also failed.
        const QString notice = u"Download failed: Failed to download book: %1"_s.arg(textStatus);
        QTRY_COMPARE(app.notice(), notice);
        QCOMPARE(app.currentScreenName(), u"gutenbergSearchScreen"_s);
        // The HTML is tried once after the plain text fails.
        QCOMPARE(gutenberg.server.requestsTo("/cache/epub/84/pg84-images.html").size(), 1);
        QVERIFY(app.state().books().books().isEmpty());
        QVERIFY(app.storage().getAllBooks().isEmpty());
        // A failed download leaves the listing in place, all 32 entries.
        QCOMPARE(viewOf(app), u"Results"_s);
        QCOMPARE(entryIds(app).size(), 32);

        // The cards react again: another tap makes another attempt.
        QVERIFY(!controller(app)->isDownloading());
        QCOMPARE(controller(app)->downloadingId(), QString());
        for (QQuickItem *card : cards(app)) {
            QVERIFY(card->property("tappable").toBool());
            QVERIFY(!inside(card, u"resultProgress"_s)->isVisible());
        }
        // No route serves book 2701, so this second attempt also fails. The test only waits for
        // its HTML request and for the download to end, with the screen still open.
        app.click(cardOf(app, u"2701"_s));
        QTRY_COMPARE(gutenberg.server.requestsTo("/cache/epub/2701/pg2701-images.html").size(), 1);
        QTRY_VERIFY(!controller(app)->isDownloading());
        QCOMPARE(app.currentScreenName(), u"gutenbergSearchScreen"_s);
    }

    // What arrives with status 200 must still be a book; the library is
    // left as it was.
    void aDownloadThatIsNotABookIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("problem");
        // The plain text is missing and this is the HTML.
        QTest::addColumn<bool>("html");
        // Sixteen header bytes followed by 512 zero bytes, served with 200 at the plain-text
        // address.
        QTest::newRow("an image") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                                         QByteArray(512, '\0')
                                  << QByteArray("image/png")
                                  << u"the file received holds binary data, not text"_s << false;
        QTest::newRow("the site's error page")
            << readFixture(u"catalogue/http404_page_body.html"_s) << QByteArray("text/html; charset=utf-8")
            << u"the book site sent a web page instead of the book's text"_s << false;
        // No plain text; the HTML is a page no book is like.
        QTest::newRow("HTML nested 200,000 deep")
            << QByteArray("<div>").repeated(200'000) + QByteArray("</div>").repeated(200'000)
            << QByteArray("text/html; charset=utf-8")
            << u"the file received nests its elements more than 256 deep"_s << true;
        // One p tag carrying the attributes a0=1 through a199999=1, far past the limit of 100
        // given in the message.
        QByteArray attributes = "<p";
        for (int i = 0; i < 200'000; ++i)
            attributes += " a" + QByteArray::number(i) + "=1";
        QTest::newRow("HTML with 200,000 attributes")
            << attributes + ">A paragraph long enough to be read." << QByteArray("text/html; charset=utf-8")
            << u"the file received has an element with more than 100 attributes"_s << true;
    }
    void aDownloadThatIsNotABookIsRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, problem);
        QFETCH(bool, html);
        FakeGutenberg gutenberg;
        // For the HTML rows, the plain text answers 404, so the client falls back to the HTML
        // address and receives the body there.
        if (html) {
            gutenberg.server.route("GET", "/cache/epub/84/pg84.txt", FakeHttpResponse::withStatus(404));
            gutenberg.server.route("GET", "/cache/epub/84/pg84-images.html",
                                   FakeHttpResponse::ok(body, contentType));
        } else {
            gutenberg.server.route("GET", "/cache/epub/84/pg84.txt", FakeHttpResponse::ok(body, contentType));
        }
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_VERIFY(cardOf(app, u"84"_s));

        app.click(cardOf(app, u"84"_s));
        // Each problem is appended to the same "Download failed: Failed to download book: "
        // prefix.
        QTRY_COMPARE(app.notice(), u"Download failed: Failed to download book: "_s + problem);
        QCOMPARE(app.currentScreenName(), u"gutenbergSearchScreen"_s);
        QTRY_VERIFY(!controller(app)->isDownloading());
        QVERIFY(app.state().books().books().isEmpty());
        QVERIFY(app.storage().getAllBooks().isEmpty());
    }

    void onlyTheDownloadingCardShowsProgress()
    {
        FakeGutenberg gutenberg;
        // The 1500 ms delay keeps book 84 downloading while the other cards are checked.
        gutenberg.serveFrankenstein(1500);
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_VERIFY(cardOf(app, u"2701"_s));

        app.click(cardOf(app, u"84"_s));
        QTRY_VERIFY(controller(app)->isDownloading());
        QCOMPARE(controller(app)->downloadingId(), u"84"_s);
        for (QQuickItem *card : cards(app)) {
            const bool isIt = card->property("entryId").toString() == u"84"_s;
            QCOMPARE(inside(card, u"resultProgress"_s)->isVisible(), isIt);
            QCOMPARE(inside(card, u"resultDownloadIcon"_s)->isVisible(), !isIt);
            // Every card stops reacting during a download, the downloading one included.
            QVERIFY(!card->property("tappable").toBool());
        }

        // Another card does nothing while the first downloads.
        app.click(cardOf(app, u"2701"_s));
        // A fixed wait, since QTRY can only wait for something to happen, not prove it never does.
        QTest::qWait(200);
        QCOMPARE(gutenberg.server.requestsTo("/cache/epub/2701/pg2701.txt").size(), 0);
        QCOMPARE(controller(app)->downloadingId(), u"84"_s);
        QVERIFY(!inside(cardOf(app, u"2701"_s), u"resultProgress"_s)->isVisible());

        // Once the delayed text arrives, the book is added and the screen returns to the library
        // on its own.
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.state().books().books().size(), 1);
        QCOMPARE(app.state().books().books().first().gutenbergId, std::optional(u"84"_s));
    }

    void leavingDuringADownloadStillAddsTheBook()
    {
        FakeGutenberg gutenberg;
        gutenberg.serveFrankenstein(1500);
        AppUnderTest app(gutenberg.options());
        QVERIFY(openCatalogue(app));
        QTRY_VERIFY(cardOf(app, u"84"_s));

        app.click(cardOf(app, u"84"_s));
        // Waits until the request has reached the server, so the download is in flight before
        // leaving.
        QTRY_COMPARE(gutenberg.server.requestsTo("/cache/epub/84/pg84.txt").size(), 1);
        // The QPointer becomes null when the controller is destroyed, which lets the test see the
        // screen go away.
        QPointer<GutenbergSearchController> screen = controller(app);
        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        // The screen and its controller are gone before the book arrives.
        QTRY_VERIFY(screen.isNull());
        // Still empty, since the text is held back for 1500 ms.
        QVERIFY(app.state().books().books().isEmpty());

        QTRY_COMPARE(app.state().books().books().size(), 1);
        QCOMPARE(app.state().books().books().first().title, frankenstein);
        QCOMPARE(app.storage().getAllBooks().size(), 1);
        QTRY_VERIFY(app.card(frankenstein));
        // No notice from a screen that has closed.
        QCOMPARE(app.notice(), QString());
    }
};

// Generates main() for this class. The class is declared with Q_OBJECT in this .cpp, so the moc
// output is included below.
QTEST_MAIN(TestGutenbergSearchScreen)
#include "tst_gutenbergsearchscreen.moc"
