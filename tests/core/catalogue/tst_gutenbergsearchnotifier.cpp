/*
 * Drives GutenbergSearchNotifier over a real GutenbergService that talks to a fresh FakeHttpServer
 * in each test, and checks the sequence of states it announces. init connects stateChanged to a
 * lambda that copies each new state into m_published. Tests can therefore compare the kinds
 * announced, in order, as well as the final state. Popular and search requests share the /books
 * path and differ only by query, so the routes below tell them apart by request.query. cleanup
 * destroys the objects in reverse order of creation.
 */
#include "catalogue/gutenbergsearchnotifier.h"
#include "catalogue/gutenbergservice.h"

#include "fakehttpserver.h"
#include "fixtures.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

// This lets a FakeHttpResponse travel inside a QVariant data column, as failuresShowTheError
// needs.
Q_DECLARE_METATYPE(FakeHttpResponse)

using namespace Qt::StringLiterals;

namespace {

using Kind = GutenbergSearchState::Kind;

// Builds a listing with a single result whose id and title come from id: listing("7") gives id 7
// titled "Book 7".
QByteArray listing(const QByteArray &id)
{
    return R"({"results":[{"id":)" + id + R"(,"title":"Book )" + id + R"("}]})";
}

} // namespace

class TestGutenbergSearchNotifier : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<GutenbergService> m_service;
    std::unique_ptr<GutenbergSearchNotifier> m_notifier;
    QList<GutenbergSearchState> m_published; // every state announced, in order

    // Only the exact query sort=popular gets the response. Any other query to /books gets 400, so
    // a wrong request shows up as a Failure state.
    void servePopular(const FakeHttpResponse &response)
    {
        m_server->route("GET", "/books", [response](const FakeHttpRequest &request) {
            return request.query == "sort=popular" ? response : FakeHttpResponse::withStatus(400);
        });
    }

    // Popular and search answers on the one path, told apart by the query.
    void serveBoth(const FakeHttpResponse &popular, const FakeHttpResponse &search)
    {
        m_server->route("GET", "/books", [popular, search](const FakeHttpRequest &request) {
            return request.query == "sort=popular" ? popular : search;
        });
    }

    [[nodiscard]] QList<Kind> publishedKinds() const
    {
        QList<Kind> kinds;
        for (const GutenbergSearchState &state : m_published)
            kinds.append(state.kind());
        return kinds;
    }

private Q_SLOTS:
    void init()
    {
        // Each test gets its own server, and so its own port; neither routes nor recorded requests
        // carry over.
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        m_service = std::make_unique<GutenbergService>(*m_network, m_server->url(), m_server->url());
        m_notifier = std::make_unique<GutenbergSearchNotifier>(*m_service);
        m_published.clear();
        // QList::append stores a copy of state() at each signal, so m_published holds what was
        // current at each announcement.
        connect(m_notifier.get(), &GutenbergSearchNotifier::stateChanged, this,
                [this] { m_published.append(m_notifier->state()); });
    }

    void cleanup()
    {
        // Objects are reset in reverse order of construction: the notifier refers to the service,
        // and the service refers to the network manager.
        m_notifier.reset();
        m_service.reset();
        m_network.reset();
        m_server.reset();
    }

    void startsWithEmptyResults()
    {
        const GutenbergSearchState &state = m_notifier->state();
        // Before any request the state is Results with no books and an empty error text.
        QCOMPARE(state.kind(), Kind::Results);
        QVERIFY(state.books().isEmpty());
        QCOMPARE(state.errorText(), QString());
        // The property a view binds to carries the same state.
        const auto viaProperty = m_notifier->property("state").value<GutenbergSearchState>();
        QCOMPARE(viaProperty, state);
    }

    void loadPopularShowsLoadingThenResults()
    {
        servePopular(FakeHttpResponse::json(readFixture(u"catalogue/books_default_page1_2025.json"_s)));
        // The task is kept rather than awaited, so the state can be read while the request is
        // still in flight.
        auto task = m_notifier->loadPopular();
        // Loading is published before the answer arrives.
        QCOMPARE(m_notifier->state().kind(), Kind::Loading);
        QCoro::waitFor(task);

        // Exactly two announcements are made, with nothing in between.
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading, Kind::Results}));
        const GutenbergSearchState &state = m_notifier->state();
        // The first and last of the fixture's 32 entries show that order is kept.
        QCOMPARE(state.books().size(), 32);
        QCOMPARE(state.books().first().id, u"84"_s);
        QCOMPARE(state.books().last().id, u"64317"_s);
    }

    void searchShowsLoadingThenResults()
    {
        // The popular query would get 500, so Results with two books can only come from the search
        // request.
        serveBoth(
            FakeHttpResponse::withStatus(500),
            FakeHttpResponse::json(readFixture(u"catalogue/books_search_great_expectations_2022.json"_s)));
        QCoro::waitFor(m_notifier->search(u"great expectations"_s));
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading, Kind::Results}));
        QCOMPARE(m_notifier->state().books().size(), 2);
        // The recorded target shows the query form-encoded, with space as plus, and page=1 added.
        QCOMPARE(m_server->requests()[0].target, QByteArray("/books?search=great+expectations&page=1"));
    }

    void emptyQueryClearsWithoutARequest()
    {
        // Any search request would get 500, so a request made for the empty query would end in
        // Failure.
        serveBoth(FakeHttpResponse::json(listing("1")), FakeHttpResponse::withStatus(500));
        QCoro::waitFor(m_notifier->loadPopular());
        QCOMPARE(m_notifier->state().books().size(), 1);
        m_server->clearRequests();
        // Both lists are cleared so the checks below see only what the empty search causes.
        m_published.clear();

        QCoro::waitFor(m_notifier->search(QString()));
        // Going from one book to none is a change, so Results is announced once, with no Loading
        // before it.
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Results}));
        QVERIFY(m_notifier->state().books().isEmpty());
        QVERIFY(m_server->requests().isEmpty());

        // Already empty: nothing changes, so nothing is announced.
        QCoro::waitFor(m_notifier->search(QString()));
        // The count is still the single announcement from the first empty search.
        QCOMPARE(m_published.size(), 1);
        QVERIFY(m_server->requests().isEmpty());
    }

    void failuresShowTheError_data()
    {
        QTest::addColumn<bool>("popular");
        QTest::addColumn<QVariant>("response"); // FakeHttpResponse
        QTest::addColumn<QString>("message");
        // A status failure message names the operation and the code, and the two operations word
        // it differently.
        QTest::newRow("popular 500") << true << QVariant::fromValue(FakeHttpResponse::withStatus(500))
                                     << u"Failed to fetch popular books: 500"_s;
        QTest::newRow("search 503") << false << QVariant::fromValue(FakeHttpResponse::withStatus(503))
                                    << u"Failed to search Gutenberg: 503"_s;
        // An HTML page sent with status 200 fails in JSON parsing at its first byte.
        QTest::newRow("search not JSON")
            << false
            << QVariant::fromValue(FakeHttpResponse::ok(readFixture(u"catalogue/http404_page_body.html"_s),
                                                        "text/html; charset=UTF-8"))
            << u"Invalid JSON at byte 1"_s;
        // A dropped connection gives the network-level message, with no operation prefix.
        QTest::newRow("popular dropped")
            << true << QVariant::fromValue(FakeHttpResponse::dropped()) << u"Connection closed"_s;
    }
    void failuresShowTheError()
    {
        QFETCH(bool, popular);
        QFETCH(QVariant, response);
        QFETCH(QString, message);
        // One route for /books, whatever the query, so the same failure serves both operations.
        m_server->route("GET", "/books", response.value<FakeHttpResponse>());

        QCoro::waitFor(popular ? m_notifier->loadPopular() : m_notifier->search(u"dickens"_s));
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading, Kind::Failure}));
        const GutenbergSearchState &state = m_notifier->state();
        QCOMPARE(state.errorMessage(), message);
        // errorMessage and errorText agree while the state is Failure. The next test shows
        // errorText empty again once Results replaces it.
        QCOMPARE(state.errorText(), message);
        QVERIFY(state.books().isEmpty());
    }

    void successAfterFailureReplacesIt()
    {
        // calls is captured by reference and counts requests, so the first answer is 503 and every
        // later one is the listing.
        int calls = 0;
        m_server->route("GET", "/books", [&calls](const FakeHttpRequest &) {
            return ++calls == 1 ? FakeHttpResponse::withStatus(503) : FakeHttpResponse::json(listing("7"));
        });
        QCoro::waitFor(m_notifier->search(u"x"_s));
        QCOMPARE(m_notifier->state().kind(), Kind::Failure);
        QCoro::waitFor(m_notifier->search(u"x"_s));
        // Each search announces Loading first, even straight after a Failure.
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading, Kind::Failure, Kind::Loading, Kind::Results}));
        QCOMPARE(m_notifier->state().books().first().id, u"7"_s);
        QCOMPARE(m_notifier->state().errorText(), QString());
    }

    void lastToFinishSetsTheState_data()
    {
        QTest::addColumn<bool>("popularIsSlow");
        QTest::newRow("slow popular list") << true;
        QTest::newRow("slow search") << false;
    }
    void lastToFinishSetsTheState()
    {
        QFETCH(bool, popularIsSlow);
        // 800 ms gives the fast request ample time to finish well before the slow one.
        const int slow = 800;
        serveBoth(FakeHttpResponse::json(listing("1")).withDelay(popularIsSlow ? slow : 0),
                  FakeHttpResponse::json(listing("2")).withDelay(popularIsSlow ? 0 : slow));
        const QString slowId = popularIsSlow ? u"1"_s : u"2"_s;
        const QString fastId = popularIsSlow ? u"2"_s : u"1"_s;

        auto popular = m_notifier->loadPopular();
        // Both tasks are started before either is awaited, so their requests are in flight
        // together.
        auto search = m_notifier->search(u"anything"_s);
        // The second loading changes nothing and is not announced again.
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading}));

        // This waits only for the fast request; the slow one is still pending after this branch.
        if (popularIsSlow)
            QCoro::waitFor(search);
        else
            QCoro::waitFor(popular);
        // The fast answer sets the state as soon as it arrives, whichever request was started
        // first.
        QCOMPARE(m_notifier->state().books().first().id, fastId);

        QCoro::waitFor(popularIsSlow ? popular : search);
        // The slow answer finishes last and overwrites the fast one: the state follows the order
        // of completion, not the order of starting.
        QCOMPARE(m_notifier->state().books().first().id, slowId);
        // There is one Results announcement per completed request, after the single Loading.
        QCOMPARE(publishedKinds(), QList<Kind>({Kind::Loading, Kind::Results, Kind::Results}));
    }
};

QTEST_GUILESS_MAIN(TestGutenbergSearchNotifier)
#include "tst_gutenbergsearchnotifier.moc"
