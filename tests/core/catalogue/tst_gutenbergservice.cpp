/*
 * Tests GutenbergService against three local servers. FakeHttpServer serves routed answers,
 * TricklingServer serves answers that come slowly or never, and EndlessServer serves answers past
 * the size caps. Each test gets a fresh FakeHttpServer, network manager and service, with the
 * catalogue and book site both at the fake server's address. Each operation runs to completion
 * through awaitOutcome, which turns a thrown Failure into its message. The tests cover listings
 * and single entries, book addresses derived from the listed formats, decoding by content type,
 * failure messages, downloads falling back from plain text to HTML, and size and time limits.
 */
#include "catalogue/gutenbergservice.h"
#include "catalogue/httptext.h"
#include "parsing/bookparserservice.h"

#include "endlessserver.h"
#include "fakehttpserver.h"
#include "fixtures.h"
#include "taskoutcome.h"
#include "util/syncwait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The listing bytes around one title, for decoding checks.
QByteArray listingWithTitle(const QByteArray &titleBytes)
{
    // Only the title bytes vary, and they are inserted raw, so the served content type alone
    // decides how they are decoded.
    return R"({"count":1,"results":[{"id":1,"title":")" + titleBytes + R"(","authors":[]}]})";
}

// Returns the ids in list order, for comparing a listing with the ids expected.
QStringList ids(const QList<GutenbergBook> &books)
{
    QStringList result;
    for (const GutenbergBook &book : books)
        result.append(book.id);
    return result;
}

// Builds a catalogue entry with a fixed title and author, so a downloaded book can be checked to
// take these from the entry and not from the file.
GutenbergBook entry(const QString &id, const QStringList &formats, const std::optional<QString> &cover = {})
{
    GutenbergBook book;
    book.id = id;
    book.title = u"Catalogue Title"_s;
    book.author = u"Catalogue, Author"_s;
    book.formats = formats;
    book.coverUrl = cover;
    return book;
}

// What the parser makes of a text, to compare a download against.
QString plainContent(const QString &text)
{
    // A new BookParserService is made for each call, and waitFor runs the event loop until its
    // parse has finished.
    return QCoro::waitFor(BookParserService().parsePlainText(text, u"Catalogue Title"_s)).content;
}

QString htmlContent(const QString &html)
{
    return QCoro::waitFor(BookParserService().parseHtml(html, u"Catalogue Title"_s)).content;
}

// A server on 127.0.0.1 that answers slowly or not at all: once a request
// has arrived it writes `head`, then one chunk every `intervalMs`, and
// closes after the last. With nothing to write it stays silent for ever.
// It counts the connections the client closed before the answer was done.
class TricklingServer
{
public:
    // Every pending connection is served on newConnection, since several may queue before the
    // signal is handled.
    TricklingServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    [[nodiscard]] QUrl url(const QString &path = {}) const
    {
        // path is appended straight after the port, so it should begin with a slash.
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path));
    }

    // A 200 answer whose body comes in `count` chunks, one every `intervalMs`.
    void trickle(const QByteArray &contentType, QByteArray body, int count, int intervalMs)
    {
        // Content-Length is the whole body's size, so the client sees the answer as complete only
        // after the last chunk.
        head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        chunks.clear();
        // The chunk size is the body size divided by count, rounded up. A 1001-byte body in 10
        // chunks gives nine chunks of 101 bytes and one of 92. An empty body gives no chunks at
        // all.
        const qsizetype size = (body.size() + count - 1) / count;
        for (qsizetype at = 0; at < body.size(); at += size)
            chunks.append(body.mid(at, size));
        interval = intervalMs;
    }

    // head is written once a request is complete. If head is empty, as when trickle was never
    // called, the server stays silent.
    QByteArray head;
    QList<QByteArray> chunks;
    int interval = 0;
    // requests counts connections whose headers arrived in full. closedByClient counts disconnects
    // that came before the last chunk had been sent.
    int requests = 0;
    int closedByClient = 0;

private:
    // Per-connection state, shared by the connection's lambdas through a shared_ptr so it lives as
    // long as any of them does.
    struct Connection
    {
        QByteArray received;
        bool answering = false;
        bool done = false;
        // This is the index of the next chunk to write.
        qsizetype next = 0;
    };

    void serve(QTcpSocket *socket)
    {
        auto state = std::make_shared<Connection>();
        // done is set only after the last chunk, so any earlier disconnect counts as the client's,
        // including every disconnect seen by the silent server.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, state] {
            if (!state->done)
                ++closedByClient;
            // deleteLater is used because the socket is still emitting. The timer, a child of the
            // socket, is deleted along with it.
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state] {
            state->received += socket->readAll();
            // It waits for the blank line that ends the headers. Bytes that arrive later are
            // collected but never answered.
            if (state->answering || !state->received.contains("\r\n\r\n"))
                return;
            state->answering = true;
            ++requests;
            if (head.isEmpty())
                return;
            socket->write(head);
            // The timer is parented to the socket, and every lambda uses the socket as its
            // context, so nothing fires once the socket is gone.
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, state] {
                // Each tick writes one chunk, and the tick after the last one closes. Ten chunks
                // at 100 ms therefore take about 1.1 s in all.
                if (state->next < chunks.size()) {
                    socket->write(chunks[state->next++]);
                    return;
                }
                timer->stop();
                state->done = true;
                socket->disconnectFromHost();
            });
            // With an interval of 0, chunks go out on each pass of the event loop.
            timer->start(interval);
        });
    }

    QTcpServer m_server;
};

// The outcome of a task that has to end within `ms`; none when it did not.
template <typename T> std::optional<TaskOutcome<T>> outcomeWithin(QCoro::Task<T> task, int ms)
{
    // The result lives in a shared_ptr because the callback may run after qWaitFor has stopped
    // waiting.
    auto result = std::make_shared<std::optional<TaskOutcome<T>>>();
    // The callback is tied to context, which is destroyed on return, so an outcome arriving later
    // is not delivered.
    auto context = std::make_unique<QObject>();
    QCoro::connect(captureOutcome(std::move(task)), context.get(),
                   [result](TaskOutcome<T> outcome) { *result = std::move(outcome); });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, ms);
    return *result;
}

QByteArray randomBytes(qsizetype size)
{
    // A fixed seed makes the bytes the same in every run.
    QRandomGenerator random(2600);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// The pointer points into books, so the list must outlive it. It is nullptr when no entry has the
// id.
const GutenbergBook *findBook(const QList<GutenbergBook> &books, const QString &id)
{
    for (const GutenbergBook &book : books) {
        if (book.id == id)
            return &book;
    }
    return nullptr;
}

} // namespace

class TestGutenbergService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<GutenbergService> m_service;

    // The content type defaults to JSON; the decoding tests pass other types.
    void serveListing(const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        m_server->route("GET", "/books", FakeHttpResponse::ok(body, contentType));
    }

    // Popular books or a search, chosen by a data column.
    TaskOutcome<QList<GutenbergBook>> fetch(const QString &operation)
    {
        // Any operation name other than popular runs a search for a fixed query.
        return awaitOutcome(operation == u"popular"_s ? m_service->getPopularBooks()
                                                      : m_service->search(u"frankenstein"_s));
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        // The catalogue and book site are both the fake server, so downloads are served by the
        // same routes as listings.
        m_service = std::make_unique<GutenbergService>(*m_network, m_server->url(), m_server->url());
    }

    void cleanup()
    {
        m_service.reset();
        m_network.reset();
        m_server.reset();
    }

    // --- Listings -------------------------------------------------------

    void popularListingReadsEveryEntryInOrder_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("2022") << u"catalogue/books_default_page1_2022.json"_s;
        QTest::newRow("2025") << u"catalogue/books_default_page1_2025.json"_s;
        QTest::newRow("search") << u"catalogue/books_search_great_expectations_2022.json"_s;
    }
    void popularListingReadsEveryEntryInOrder()
    {
        QFETCH(QString, fixture);
        const QByteArray body = readFixture(fixture);
        serveListing(body);

        // Every row goes through getPopularBooks, the search fixture included, because /books gets
        // the same body whatever the query.
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));

        // An independent reader of the same document says what to expect.
        const QJsonArray results = QJsonDocument::fromJson(body).object().value(u"results").toArray();
        QCOMPARE(outcome.value->size(), results.size());
        for (qsizetype i = 0; i < results.size(); ++i) {
            const QJsonObject entry = results[i].toObject();
            const GutenbergBook &book = outcome.value->at(i);
            // The id is a number in these documents; the service gives it as decimal text.
            QCOMPARE(book.id, QString::number(entry.value(u"id").toInteger()));
            // Titles come back trimmed.
            QCOMPARE(book.title, entry.value(u"title").toString().trimmed());
            const QJsonArray authors = entry.value(u"authors").toArray();
            // An empty author list means Unknown Author; otherwise only the first author's name is
            // used.
            QCOMPARE(book.author, authors.isEmpty() ? u"Unknown Author"_s
                                                    : authors[0].toObject().value(u"name").toString());
            const QJsonObject formats = entry.value(u"formats").toObject();
            QCOMPARE(book.formats.size(), formats.size());
            // A cover is present exactly when the formats contain an image/jpeg key.
            QCOMPARE(book.coverUrl.has_value(), formats.contains(u"image/jpeg"));
        }
    }

    void popularRequestsTheSortedListing()
    {
        serveListing(readFixture(u"catalogue/books_default_page1_2022.json"_s));
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(outcome.value);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].method, QByteArray("GET"));
        // A popular listing is the query sort=popular on /books and nothing more.
        QCOMPARE(m_server->requests()[0].target, QByteArray("/books?sort=popular"));
        QCOMPARE(ids(*outcome.value).mid(0, 4), QStringList({u"1342"_s, u"1661"_s, u"11"_s, u"27107"_s}));
        // A title in CJK characters is read back exactly, which shows a JSON body without a
        // charset decoded as UTF-8.
        QCOMPARE(outcome.value->at(3).title, u"金雲翹傳"_s);
    }

    void searchEncodesTheQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("target");
        // The query is form-encoded: space becomes plus, and reserved characters and the UTF-8
        // bytes of non-ASCII text are percent-encoded. page=1 always follows.
        QTest::newRow("spaces become plus")
            << u"great expectations"_s << QByteArray("/books?search=great+expectations&page=1");
        QTest::newRow("reserved characters")
            << u"C++ & a=b?c/d#e"_s << QByteArray("/books?search=C%2B%2B+%26+a%3Db%3Fc%2Fd%23e&page=1");
        QTest::newRow("non-ASCII as UTF-8")
            << u"Brontë 金"_s << QByteArray("/books?search=Bront%C3%AB+%E9%87%91&page=1");
        QTest::newRow("percent sign") << u"100%"_s << QByteArray("/books?search=100%25&page=1");
    }
    void searchEncodesTheQuery()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, target);
        serveListing(readFixture(u"catalogue/books_search_great_expectations_2022.json"_s));

        const auto outcome = awaitOutcome(m_service->search(query));
        QVERIFY(outcome.value);
        QCOMPARE(ids(*outcome.value), QStringList({u"1400"_s, u"8608"_s}));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].target, target);
        // Decoding the recorded target gives back the original query, so the encoding loses
        // nothing.
        QCOMPARE(m_server->requests()[0].queryItems().queryItemValue(u"search"_s, QUrl::FullyDecoded), query);
    }

    void baseAddressMayCarryAPath()
    {
        // A base address with a path and a trailing slash gets books appended to that path, not to
        // the server root.
        m_server->route("GET", "/mirror/books", FakeHttpResponse::json(R"({"results":[]})"));
        const GutenbergService service(*m_network, m_server->url("/mirror/"), m_server->url());
        const auto outcome = awaitOutcome(service.search(u"x"_s));
        QVERIFY(outcome.value);
        QCOMPARE(m_server->requests()[0].target, QByteArray("/mirror/books?search=x&page=1"));
    }

    void defaultAddresses()
    {
        QCOMPARE(GutenbergService::defaultCatalogue(), QUrl(u"https://gutendex.com"_s));
        QCOMPARE(GutenbergBook::defaultBookSite(), QUrl(u"https://www.gutenberg.org"_s));
    }

    // --- Quirks of the real listings ------------------------------------

    void listing2025Quirks()
    {
        serveListing(readFixture(u"catalogue/books_default_page1_2025.json"_s));
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(outcome.value);
        const QList<GutenbergBook> &books = *outcome.value;

        // 31 of 32 list only the US-ASCII plain text, which counts for
        // neither named type, so they fall through to the cached file.
        qsizetype cached = 0;
        for (const GutenbergBook &book : books) {
            // The cached path is built from the id: /cache/epub/84/pg84.txt for id 84.
            if (book.textPath() == u"/cache/epub/%1/pg%1.txt"_s.arg(book.id))
                ++cached;
        }
        QCOMPARE(cached, 31);
        // The one exception gets the .txt.utf-8 address, as derivedAddresses shows for a listed
        // UTF-8 plain text.
        QCOMPARE(findBook(books, u"98"_s)->textPath(), u"/ebooks/98.txt.utf-8"_s);
        // textUrl joins the path to the book site it is given, here the fake server.
        QCOMPARE(findBook(books, u"84"_s)->textUrl(m_service->bookSite()),
                 m_server->url("/cache/epub/84/pg84.txt"));

        const GutenbergBook *beowulf = findBook(books, u"16328"_s); // "authors": []
        QCOMPARE(beowulf->author, u"Unknown Author"_s);
        QCOMPARE(beowulf->title, u"Beowulf: An Anglo-Saxon Epic Poem"_s);
        const GutenbergBook *twentyYears = findBook(books, u"1259"_s); // two authors: the first counts
        QCOMPARE(twentyYears->author, u"Dumas, Alexandre"_s);
        QCOMPARE(findBook(books, u"1260"_s)->author, u"Brontë, Charlotte"_s);

        const GutenbergBook *frankenstein = findBook(books, u"84"_s);
        // formats keeps the listing's keys in their order, with charset parameters included.
        QCOMPARE(frankenstein->formats,
                 QStringList({u"text/html"_s, u"application/epub+zip"_s, u"application/x-mobipocket-ebook"_s,
                              u"text/plain; charset=us-ascii"_s, u"application/rdf+xml"_s, u"image/jpeg"_s,
                              u"application/octet-stream"_s}));
        // The cover is the image/jpeg value exactly as listed; it is not moved onto the book site,
        // which here is the fake server.
        QCOMPARE(frankenstein->coverUrl, u"https://www.gutenberg.org/cache/epub/84/pg84.cover.medium.jpg"_s);
    }

    void audioBookWithoutCover()
    {
        serveListing(readFixture(u"catalogue/books_search_great_expectations_2022.json"_s));
        const auto outcome = awaitOutcome(m_service->search(u"great expectations"_s));
        QVERIFY(outcome.value);
        // The second search result lists no image/jpeg, so coverUrl is empty and coverUrlOrEmpty
        // gives an empty string.
        const GutenbergBook &audio = outcome.value->at(1);
        QCOMPARE(audio.id, u"8608"_s);
        QVERIFY(!audio.coverUrl);
        QCOMPARE(audio.coverUrlOrEmpty(), QString());
        // With no usable plain-text type it falls back to the cached file, while the first result
        // gets the UTF-8 address.
        QCOMPARE(audio.textPath(), u"/cache/epub/8608/pg8608.txt"_s);
        QCOMPARE(outcome.value->at(0).textPath(), u"/ebooks/1400.txt.utf-8"_s);
    }

    void listing2022PlainTextKinds()
    {
        serveListing(readFixture(u"catalogue/books_default_page1_2022.json"_s));
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(outcome.value);
        // Persuasion lists "text/plain" among other charsets; the calculus
        // book has no plain text at all.
        QCOMPARE(findBook(*outcome.value, u"105"_s)->textPath(), u"/ebooks/105.txt"_s);
        QCOMPARE(findBook(*outcome.value, u"33283"_s)->textPath(), u"/cache/epub/33283/pg33283.txt"_s);
        QCOMPARE(findBook(*outcome.value, u"2591"_s)->author, u"Grimm, Wilhelm"_s);
    }

    // --- Entries --------------------------------------------------------

    void entryFields_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("cover"); // "-" for none
        QTest::addColumn<QStringList>("formats");

        const QStringList none;
        // A number id and a text id give the same string.
        QTest::newRow("number id") << QByteArray(R"({"id":84,"title":"T"})") << u"84"_s << u"T"_s
                                   << u"Unknown Author"_s << u"-"_s << none;
        QTest::newRow("text id") << QByteArray(R"({"id":"84","title":"T"})") << u"84"_s << u"T"_s
                                 << u"Unknown Author"_s << u"-"_s << none;
        // A null or missing title becomes Untitled.
        QTest::newRow("null title") << QByteArray(R"({"id":1,"title":null})") << u"1"_s << u"Untitled"_s
                                    << u"Unknown Author"_s << u"-"_s << none;
        QTest::newRow("no title") << QByteArray(R"({"id":1})") << u"1"_s << u"Untitled"_s
                                  << u"Unknown Author"_s << u"-"_s << none;
        // A leading byte order mark and the whitespace around the title, the escaped newline
        // included, are all stripped.
        QTest::newRow("title with BOM and spaces")
            << QByteArray("{\"id\":1,\"title\":\"\xEF\xBB\xBF  Emma \xE3\x80\x80\\n\"}") << u"1"_s
            << u"Emma"_s << u"Unknown Author"_s << u"-"_s << none;
        // The same mark is stripped too when it appears in the form a wrong Latin-1 reading gives
        // it.
        QTest::newRow("title with BOM read as Latin-1")
            << QByteArray("{\"id\":1,\"title\":\"\xC3\xAF\xC2\xBB\xC2\xBF Emma\"}") << u"1"_s << u"Emma"_s
            << u"Unknown Author"_s << u"-"_s << none;
        // Null authors, an empty list and a null name all give Unknown Author.
        QTest::newRow("null authors") << QByteArray(R"({"id":1,"title":"T","authors":null})") << u"1"_s
                                      << u"T"_s << u"Unknown Author"_s << u"-"_s << none;
        QTest::newRow("empty authors") << QByteArray(R"({"id":1,"title":"T","authors":[]})") << u"1"_s
                                       << u"T"_s << u"Unknown Author"_s << u"-"_s << none;
        QTest::newRow("null name") << QByteArray(R"({"id":1,"title":"T","authors":[{"name":null}]})")
                                   << u"1"_s << u"T"_s << u"Unknown Author"_s << u"-"_s << none;
        QTest::newRow("name trimmed, first of two")
            << QByteArray(
                   R"({"id":1,"title":"T","authors":[{"name":" Dumas, Alexandre\t"},{"name":"Maquet"}]})")
            << u"1"_s << u"T"_s << u"Dumas, Alexandre"_s << u"-"_s << none;
        // A name made only of spaces is trimmed to empty and kept as empty; it is not replaced by
        // Unknown Author.
        QTest::newRow("empty name stays") << QByteArray(R"({"id":1,"title":"T","authors":[{"name":"  "}]})")
                                          << u"1"_s << u"T"_s << QString() << u"-"_s << none;
        QTest::newRow("null formats") << QByteArray(R"({"id":1,"title":"T","formats":null})") << u"1"_s
                                      << u"T"_s << u"Unknown Author"_s << u"-"_s << none;
        // Format keys keep document order rather than sorted order, and the image/jpeg value
        // becomes the cover.
        QTest::newRow("formats in document order")
            << QByteArray(
                   R"({"id":1,"title":"T","formats":{"text/plain":"a","image/jpeg":"c.jpg","application/zip":"z"}})")
            << u"1"_s << u"T"_s << u"Unknown Author"_s << u"c.jpg"_s
            << QStringList({u"text/plain"_s, u"image/jpeg"_s, u"application/zip"_s});
        // A null image/jpeg value still counts as a format but gives no cover.
        QTest::newRow("null cover") << QByteArray(R"({"id":1,"title":"T","formats":{"image/jpeg":null}})")
                                    << u"1"_s << u"T"_s << u"Unknown Author"_s << u"-"_s
                                    << QStringList({u"image/jpeg"_s});
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"id":7,"title":"T","media_type":"Sound","x":[1]})") << u"7"_s << u"T"_s
            << u"Unknown Author"_s << u"-"_s << none;
    }
    void entryFields()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, cover);
        QFETCH(QStringList, formats);

        // fromJson reads one parsed entry directly, with no service or server involved.
        const GutenbergBook book = GutenbergBook::fromJson(json::parse(object.toStdString()));
        QCOMPARE(book.id, id);
        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        QCOMPARE(book.coverUrl, cover == u"-"_s ? std::nullopt : std::optional<QString>(cover));
        QCOMPARE(book.formats, formats);
    }

    void entryRejects_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("error");
        // Each message names the field, what was expected and what was found. An author entry is
        // named by its index.
        QTest::newRow("numeric title")
            << QByteArray(R"({"id":1,"title":5})") << u"title: expected a string or null, found an integer"_s;
        QTest::newRow("authors object") << QByteArray(R"({"id":1,"title":"T","authors":{"name":"A"}})")
                                        << u"authors: expected an array or null, found an object"_s;
        QTest::newRow("author not an object") << QByteArray(R"({"id":1,"title":"T","authors":["A"]})")
                                              << u"authors[0]: expected an object, found a string"_s;
        QTest::newRow("numeric name") << QByteArray(R"({"id":1,"title":"T","authors":[{"name":3}]})")
                                      << u"name: expected a string or null, found an integer"_s;
        QTest::newRow("formats array") << QByteArray(R"({"id":1,"title":"T","formats":["text/plain"]})")
                                       << u"formats: expected an object, found an array"_s;
        QTest::newRow("numeric cover") << QByteArray(R"({"id":1,"title":"T","formats":{"image/jpeg":1}})")
                                       << u"image/jpeg: expected a string or null, found an integer"_s;
        // A missing id and a null id both report "found nothing".
        QTest::newRow("no id") << QByteArray(R"({"title":"T"})")
                               << u"id: expected an integer or a string, found nothing"_s;
        QTest::newRow("null id") << QByteArray(R"({"id":null,"title":"T"})")
                                 << u"id: expected an integer or a string, found nothing"_s;
        QTest::newRow("not an object") << QByteArray("[]") << u"book: expected an object, found an array"_s;
    }
    void entryRejects()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, error);
        // Only TypeError is caught here; any other exception escapes and fails the test.
        try {
            (void)GutenbergBook::fromJson(json::parse(object.toStdString()));
            QFAIL("read did not fail");
        } catch (const TypeError &e) {
            // The message is compared whole, field name included.
            QCOMPARE(e.message(), error);
        }
    }

    void derivedAddresses_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("text");
        // A listed text/plain; charset=utf-8 gives the .txt.utf-8 address, and it wins over a bare
        // text/plain in the same list.
        QTest::newRow("utf-8") << QStringList({u"text/plain"_s, u"text/plain; charset=utf-8"_s})
                               << u"https://www.gutenberg.org/ebooks/84.txt.utf-8"_s;
        // A bare text/plain gives .txt, even with a US-ASCII entry beside it.
        QTest::newRow("plain") << QStringList({u"text/plain; charset=us-ascii"_s, u"text/plain"_s})
                               << u"https://www.gutenberg.org/ebooks/84.txt"_s;
        // Any other charset, or no plain text at all, means the cached pg84.txt file.
        QTest::newRow("other charset") << QStringList({u"text/plain; charset=iso-8859-1"_s})
                                       << u"https://www.gutenberg.org/cache/epub/84/pg84.txt"_s;
        // Matching is exact, so the form without a space after the semicolon and the form with
        // different capitals are not recognised.
        QTest::newRow("other spelling") << QStringList({u"text/plain;charset=utf-8"_s, u"Text/Plain"_s})
                                        << u"https://www.gutenberg.org/cache/epub/84/pg84.txt"_s;
        QTest::newRow("none") << QStringList() << u"https://www.gutenberg.org/cache/epub/84/pg84.txt"_s;
    }
    void derivedAddresses()
    {
        QFETCH(QStringList, formats);
        QFETCH(QString, text);
        // A default-constructed book's textUrl() and htmlUrl() use the default book site.
        GutenbergBook book;
        book.id = u"84"_s;
        book.formats = formats;
        QCOMPARE(book.textUrl(), QUrl(text));
        // The HTML address does not depend on the formats listed.
        QCOMPARE(book.htmlUrl(), QUrl(u"https://www.gutenberg.org/cache/epub/84/pg84-images.html"_s));
        // With a base that has a path and a trailing slash, the cache path is added after that
        // path.
        QCOMPARE(book.htmlUrl(QUrl(u"https://mirror.example/gutenberg/"_s)),
                 QUrl(u"https://mirror.example/gutenberg/cache/epub/84/pg84-images.html"_s));
    }

    // --- Decoding -------------------------------------------------------

    void decodesByContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("titleBytes");
        QTest::addColumn<QString>("title");
        // Every row that names no charset of its own sends the title as UTF-8 bytes; the decoded
        // result shows which charset was chosen.
        const QByteArray utf8 = u"Brontë 金"_s.toUtf8();
        // A JSON type without a charset is read as UTF-8, in any capitals.
        QTest::newRow("json without charset is UTF-8")
            << QByteArray("application/json") << utf8 << u"Brontë 金"_s;
        QTest::newRow("json type in capitals") << QByteArray("Application/JSON") << utf8 << u"Brontë 金"_s;
        QTest::newRow("named utf-8") << QByteArray("application/json; charset=utf-8") << utf8
                                     << u"Brontë 金"_s;
        // A quoted charset parameter is honoured, even on a text/plain type.
        QTest::newRow("quoted charset")
            << QByteArray("text/plain; charset=\"UTF-8\"") << utf8 << u"Brontë 金"_s;
        // Without a JSON type or a charset, the bytes are read as Latin-1, so each byte becomes
        // its own character.
        QTest::newRow("other type is Latin-1")
            << QByteArray("text/plain") << utf8 << u"BrontÃ« é\u0087\u0091"_s;
        QTest::newRow("no type is Latin-1") << QByteArray() << utf8 << u"BrontÃ« é\u0087\u0091"_s;
        QTest::newRow("named Latin-1")
            << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("Bront\xEB") << u"Brontë"_s;
        QTest::newRow("windows-1252") << QByteArray("application/json; charset=windows-1252")
                                      << QByteArray("\x93Hi\x94") << u"\u201CHi\u201D"_s;
        // A US-ASCII charset does not reject a byte above 127; the byte is kept as a character.
        QTest::newRow("ASCII keeps a stray byte")
            << QByteArray("application/json; charset=us-ascii") << QByteArray("caf\xE9") << u"café"_s;
        // An unknown charset name also falls back to Latin-1.
        QTest::newRow("unknown charset is Latin-1")
            << QByteArray("application/json; charset=x-no-such") << QByteArray("caf\xE9") << u"café"_s;
    }
    void decodesByContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, titleBytes);
        QFETCH(QString, title);
        serveListing(listingWithTitle(titleBytes), contentType);
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.value->at(0).title, title);
    }

    void decodingKeepsByteOrderMark()
    {
        // decodeBody keeps a leading byte order mark as U+FEFF rather than dropping it. Under
        // Latin-1, its three bytes become three characters.
        QCOMPARE(http::decodeBody("\xEF\xBB\xBFok", "text/plain; charset=utf-8"), u"\uFEFFok"_s);
        QCOMPARE(http::decodeBody("\xEF\xBB\xBFok", "text/plain"), u"\u00EF\u00BB\u00BFok"_s);
    }

    // --- Failures -------------------------------------------------------

    void statusFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Any status that is not a success fails, 204 included, and the message ends with the
        // code.
        QTest::newRow("popular 404") << u"popular"_s << 404 << u"Failed to fetch popular books: 404"_s;
        QTest::newRow("popular 500") << u"popular"_s << 500 << u"Failed to fetch popular books: 500"_s;
        QTest::newRow("search 503") << u"search"_s << 503 << u"Failed to search Gutenberg: 503"_s;
        QTest::newRow("search 204") << u"search"_s << 204 << u"Failed to search Gutenberg: 204"_s;
        QTest::newRow("search 429") << u"search"_s << 429 << u"Failed to search Gutenberg: 429"_s;
    }
    void statusFailures()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, error);
        // A JSON body does not rescue a failed status.
        serveListing({});
        m_server->route("GET", "/books", FakeHttpResponse::json(R"({"results":[]})", status));
        const auto outcome = fetch(operation);
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error, error);
        // A Failure built from the message gives it back unchanged from text().
        QCOMPARE(Failure(*outcome.error).text(), error);
    }

    void bodyFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Byte positions count from 1: an HTML page fails at its first byte, and so does an empty
        // body.
        QTest::newRow("HTML page") << readFixture(u"catalogue/http404_page_body.html"_s)
                                   << u"Invalid JSON at byte 1"_s;
        QTest::newRow("empty body") << QByteArray() << u"Invalid JSON at byte 1"_s;
        // The cut-short document is 19 bytes long, so the failure is reported at byte 20, just
        // past the end.
        QTest::newRow("cut short") << QByteArray(R"({"results":[{"id":1)") << u"Invalid JSON at byte 20"_s;
        // A missing results key and a null one are told apart: "nothing" versus "null".
        QTest::newRow("no results") << QByteArray(R"({"count":0})")
                                    << u"results: expected an array, found nothing"_s;
        QTest::newRow("null results")
            << QByteArray(R"({"results":null})") << u"results: expected an array, found null"_s;
        QTest::newRow("not an object")
            << QByteArray("[]") << u"response: expected an object, found an array"_s;
        // The first entry is fine, but the second's array title fails the whole read with that
        // field's message.
        QTest::newRow("one bad entry, no partial list")
            << QByteArray(R"({"results":[{"id":1,"title":"A"},{"id":2,"title":["B"]}]})")
            << u"title: expected a string or null, found an array"_s;
    }
    void bodyFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        serveListing(body);
        // Both operations give the same message for each body. Unlike status failures, body
        // failures carry no operation prefix.
        for (const QString &operation : {u"popular"_s, u"search"_s}) {
            const auto outcome = fetch(operation);
            QVERIFY(!outcome.value);
            QCOMPARE(*outcome.error, error);
        }
    }

    void emptyResultsAreNoFailure()
    {
        // An empty results array is a valid, empty list.
        serveListing(R"({"count":0,"results":[]})");
        const auto outcome = awaitOutcome(m_service->search(u"zzzz"_s));
        QVERIFY(outcome.value);
        QVERIFY(outcome.value->isEmpty());
    }

    void redirects_data()
    {
        // Up to five redirects are followed, and the sixth fails the request.
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("five") << 5 << true;
        QTest::newRow("six") << 6 << false;
    }
    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, succeeds);
        // hops redirects lead from /books to /listing, so the fixture is served only after the
        // last hop.
        m_server->redirectChain("/books", hops, "/listing");
        m_server->route(
            "GET", "/listing",
            FakeHttpResponse::json(readFixture(u"catalogue/books_search_great_expectations_2022.json"_s)));

        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        if (succeeds) {
            QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
            QCOMPARE(outcome.value->size(), 2);
            // There is one request per hop, plus the final listing.
            QCOMPARE(m_server->requests().size(), hops + 1);
        } else {
            QVERIFY(!outcome.value);
            // The message names the address first asked for, query included.
            QCOMPARE(*outcome.error, u"Too many redirects (more than 5) for %1/books?sort=popular"_s.arg(
                                         m_server->url().toString()));
            // The sixth redirect is not followed.
            QCOMPARE(m_server->requests().size(), 6);
            // The end of the chain is never requested.
            QVERIFY(m_server->requestsTo("/listing").isEmpty());
        }
    }

    void relativeRedirectIsResolved()
    {
        // A relative Location is resolved against the address requested, and the query it holds is
        // sent as written.
        m_server->route("GET", "/books", FakeHttpResponse::redirect("/books/?sort=popular", 301));
        m_server->route("GET", "/books/", FakeHttpResponse::json(R"({"results":[{"id":5,"title":"T"}]})"));
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(outcome.value);
        QCOMPARE(ids(*outcome.value), QStringList({u"5"_s}));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests()[1].target, QByteArray("/books/?sort=popular"));
    }

    void redirectOffTheWebIsRefused()
    {
        // A Location with a scheme other than HTTP fails the request with a message naming both
        // addresses.
        m_server->route("GET", "/books", FakeHttpResponse::redirect("file:///etc/passwd"));
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error, u"Refused redirect from %1/books?sort=popular to file:///etc/passwd"_s.arg(
                                     m_server->url().toString()));
    }

    void redirectWithoutLocationIsAStatus()
    {
        // A 302 without a Location header is treated as a plain status failure, not as a redirect.
        m_server->route("GET", "/books", FakeHttpResponse::withStatus(302, "moved somewhere"));
        const auto outcome = awaitOutcome(m_service->search(u"x"_s));
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error, u"Failed to search Gutenberg: 302"_s);
    }

    void networkFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("error");
        QTest::newRow("popular") << u"popular"_s << u"Connection closed"_s;
        QTest::newRow("search") << u"search"_s << u"Connection closed"_s;
    }
    void networkFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, error);
        // dropped() closes the connection without an answer, and both operations report it with no
        // prefix.
        m_server->route("GET", "/books", FakeHttpResponse::dropped());
        const auto outcome = fetch(operation);
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error, error);
    }

    void truncatedBodyFails()
    {
        FakeHttpResponse response =
            FakeHttpResponse::json(readFixture(u"catalogue/books_default_page1_2022.json"_s));
        // The connection closes after 2000 bytes of the answer, before the whole fixture has been
        // sent.
        response.dropAfterBytes = 2000;
        serveListing({});
        m_server->route("GET", "/books", response);
        const auto outcome = awaitOutcome(m_service->getPopularBooks());
        QVERIFY(!outcome.value);
        // A short body is reported as a transfer failure, not handed to the JSON parser.
        QVERIFY2(!outcome.error->startsWith(u"Invalid JSON"_s), qPrintable(*outcome.error));
    }

    // A server that cannot be reached at all is said in plain words, not in
    // the network client's ("Connection refused", "Host ... not found"); the
    // catalogue's own failure says the reader may add a file instead.
    void unreachableServersAreSaidPlainly_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("error");
        // These are fixed messages from the service, compared as text.
        const QString catalogue = QString::fromLatin1(GutenbergService::catalogueUnreachableMessage);
        const QString bookSite = QString::fromLatin1(GutenbergService::bookSiteUnreachableMessage);
        // A name under .invalid never resolves.
        const QUrl unknownHost(u"http://catalogue.ambleleaf.invalid"_s);
        // An empty address in a row means the fake server's own address, with the server destroyed
        // first, so the connection is refused.
        QTest::newRow("popular, refused") << u"popular"_s << QUrl() << catalogue;
        QTest::newRow("search, refused") << u"search"_s << QUrl() << catalogue;
        QTest::newRow("download, refused") << u"download"_s << QUrl() << bookSite;
        QTest::newRow("popular, unknown host") << u"popular"_s << unknownHost << catalogue;
    }
    void unreachableServersAreSaidPlainly()
    {
        QFETCH(QString, operation);
        QFETCH(QUrl, address);
        QFETCH(QString, error);
        if (address.isEmpty()) {
            address = m_server->url();
            // Destroying the server closes its port, so its address now refuses connections.
            m_server.reset();
        }
        // The catalogue and book site are the same unreachable address.
        const GutenbergService service(*m_network, address, address);
        std::optional<QString> failure;
        bool unreachable = false;
        // syncWait, unlike awaitOutcome, lets the exception through, so its type can be checked.
        try {
            if (operation == u"download"_s)
                (void)syncWait(service.downloadBook(entry(u"84"_s, {u"text/plain"_s})));
            else if (operation == u"popular"_s)
                (void)syncWait(service.getPopularBooks());
            else
                (void)syncWait(service.search(u"frankenstein"_s));
        } catch (const CatalogueUnreachable &caught) {
            // The catalogue operations must end up here and not in the Failure handler below.
            failure = caught.message();
            unreachable = true;
        } catch (const Failure &caught) {
            failure = caught.message();
        }
        QVERIFY2(failure, "no failure");
        QCOMPARE(*failure, error);
        // Only listing and search throw CatalogueUnreachable. A download that cannot reach the
        // book site throws a Failure carrying the book site's message.
        QCOMPARE(unreachable, operation != u"download"_s);
    }

    // --- Downloads ------------------------------------------------------

    void downloadsPlainText_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QString>("phrase");
        // Each row gives the formats listed, the path that must be requested, the fixture served
        // there with its content type, and whether the expected text comes from a Latin-1
        // decoding.
        QTest::newRow("utf-8 file") << QStringList({u"text/plain; charset=utf-8"_s, u"image/jpeg"_s})
                                    << QByteArray("/ebooks/1342.txt.utf-8") << u"books/pg1342.txt"_s
                                    << QByteArray("text/plain; charset=utf-8") << false
                                    << u"It is a truth universally acknowledged"_s;
        // A bare text/plain answer, with no charset, is decoded as Latin-1, as in the listing
        // decoding rows.
        QTest::newRow("plain file without charset is Latin-1")
            << QStringList({u"text/plain"_s}) << QByteArray("/ebooks/84.txt")
            << u"books/cp1252_crlf_nobom_pg84.txt"_s << QByteArray("text/plain") << true
            << u"It was on a dreary night of November"_s;
        // A US-ASCII listing gets the cached address, and the answer's UTF-8 charset decides the
        // decoding.
        QTest::newRow("US-ASCII listing uses the cached file")
            << QStringList({u"text/plain; charset=us-ascii"_s}) << QByteArray("/cache/epub/2650/pg2650.txt")
            << u"books/pg2650.txt"_s << QByteArray("text/plain; charset=utf-8") << false
            << u"Longtemps, je me suis couché de bonne heure"_s;
    }
    void downloadsPlainText()
    {
        QFETCH(QStringList, formats);
        QFETCH(QByteArray, path);
        QFETCH(QString, fixture);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, latin1);
        QFETCH(QString, phrase);
        const QByteArray bytes = readFixture(fixture);
        m_server->route("GET", path, FakeHttpResponse::ok(bytes, contentType));
        // The id is the file name before its first dot, with pg removed: /ebooks/1342.txt.utf-8
        // gives 1342, and /cache/epub/2650/pg2650.txt gives 2650.
        const QString id =
            QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1).split('.').first()).remove(u"pg"_s);
        // A cover is set so the downloaded book can be checked to carry it over.
        const GutenbergBook book = entry(id, formats, u"https://covers.example/%1.jpg"_s.arg(id));

        const auto first = awaitOutcome(m_service->downloadBook(book));
        QVERIFY2(first.value, qPrintable(first.error.value_or(QString())));
        const Book &result = *first.value;
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].path, path);

        // The content must equal the parser's result on the text decoded as the row says. The
        // service therefore decodes by the answer's content type first, and then parses.
        QCOMPARE(result.content,
                 plainContent(latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes)));
        QVERIFY2(result.content.contains(phrase), qPrintable(result.content.left(300)));
        // Title and author come from the catalogue entry, not from what the parser finds in the
        // file.
        QCOMPARE(result.title, u"Catalogue Title"_s);
        QCOMPARE(result.author, u"Catalogue, Author"_s);
        QCOMPARE(result.source, BookSource::gutenberg);
        QCOMPARE(result.gutenbergId, id);
        QCOMPARE(result.coverUrl, book.coverUrl);
        // The library id is a random, version 4 UUID.
        QCOMPARE(QUuid::fromString(result.id).version(), QUuid::Random);

        // Every download is a new library book, and nothing is cached.
        const auto second = awaitOutcome(m_service->downloadBook(book));
        QVERIFY(second.value);
        QVERIFY(second.value->id != result.id);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void fallsBackToHtml_data()
    {
        QTest::addColumn<int>("textStatus");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("latin1");
        // Any failed status for the text leads on to the HTML address. The HTML is decoded as
        // UTF-8 or Latin-1 according to its own content type.
        QTest::newRow("404 then HTML in UTF-8") << 404 << QByteArray("text/html; charset=utf-8") << false;
        QTest::newRow("500 then HTML without charset") << 500 << QByteArray("text/html") << true;
    }
    void fallsBackToHtml()
    {
        QFETCH(int, textStatus);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, latin1);
        const QByteArray html = readFixture(u"books/pg11-images.html"_s);
        m_server->route(
            "GET", "/ebooks/11.txt.utf-8",
            FakeHttpResponse::withStatus(textStatus, readFixture(u"catalogue/http404_page_body.html"_s)));
        m_server->route("GET", "/cache/epub/11/pg11-images.html", FakeHttpResponse::ok(html, contentType));

        const auto outcome =
            awaitOutcome(m_service->downloadBook(entry(u"11"_s, {u"text/plain; charset=utf-8"_s})));
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        // Exactly two requests are made: the failed text, then the HTML.
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests()[0].path, QByteArray("/ebooks/11.txt.utf-8"));
        QCOMPARE(m_server->requests()[1].path, QByteArray("/cache/epub/11/pg11-images.html"));
        QCOMPARE(outcome.value->content,
                 htmlContent(latin1 ? QString::fromLatin1(html) : QString::fromUtf8(html)));
        QVERIFY(outcome.value->content.contains(u"Alice was beginning to get very tired"_s));
        QCOMPARE(outcome.value->title, u"Catalogue Title"_s);
        // The entry had no cover, so the book has none.
        QVERIFY(!outcome.value->coverUrl);
        QCOMPARE(outcome.value->gutenbergId, u"11"_s);
    }

    void bothDownloadsFail_data()
    {
        QTest::addColumn<int>("textStatus");
        QTest::addColumn<int>("htmlStatus");
        QTest::newRow("404 then 500") << 404 << 500;
        QTest::newRow("500 then 404") << 500 << 404;
        QTest::newRow("403 then 403") << 403 << 403;
    }
    void bothDownloadsFail()
    {
        QFETCH(int, textStatus);
        QFETCH(int, htmlStatus);
        // An audio-only listing gives the cached text address first, then the HTML one.
        m_server->route("GET", "/cache/epub/8608/pg8608.txt", FakeHttpResponse::withStatus(textStatus));
        m_server->route("GET", "/cache/epub/8608/pg8608-images.html",
                        FakeHttpResponse::withStatus(htmlStatus));
        const auto outcome = awaitOutcome(m_service->downloadBook(entry(u"8608"_s, {u"audio/mpeg"_s})));
        QVERIFY(!outcome.value);
        // The message carries the text request's status, not the HTML one's: 404 then 500 reports
        // 404.
        QCOMPARE(*outcome.error, u"Failed to download book: %1"_s.arg(textStatus));
        // Two requests and no retry.
        QCOMPARE(m_server->requests().size(), 2);
    }

    void followsTheSitesRedirectToTheFile()
    {
        // The book site answers the UTF-8 address with a 302 and a small page.
        const QByteArray target = "/cache/epub/1342/pg1342.txt";
        // The redirect carries an HTML body. It must be followed, not read as the book or taken as
        // a failed text.
        m_server->route(
            "GET", "/ebooks/1342.txt.utf-8",
            FakeHttpResponse::redirect(m_server->url(target).toEncoded(), 302,
                                       readFixture(u"catalogue/http302_redirect_body_pg1342.html"_s)));
        const QByteArray bytes = readFixture(u"books/pg1342.txt"_s);
        m_server->route("GET", target, FakeHttpResponse::ok(bytes, "text/plain; charset=utf-8"));

        const auto outcome =
            awaitOutcome(m_service->downloadBook(entry(u"1342"_s, {u"text/plain; charset=utf-8"_s})));
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.value->content, plainContent(QString::fromUtf8(bytes)));
        QCOMPARE(m_server->requests().size(), 2);
        // No fallback to HTML happened.
        QVERIFY(m_server->requestsTo("/cache/epub/1342/pg1342-images.html").isEmpty());
    }

    void networkFailureEndsTheDownload_data()
    {
        QTest::addColumn<int>("hops"); // 0: the connection drops
        QTest::addColumn<QString>("error");
        QTest::newRow("dropped") << 0 << u"Connection closed"_s;
        // Six redirects exceed the limit of five, just as for listings.
        QTest::newRow("six redirects") << 6 << u"Too many redirects (more than 5) for %1/ebooks/84.txt"_s;
    }
    void networkFailureEndsTheDownload()
    {
        QFETCH(int, hops);
        QFETCH(QString, error);
        // A bare text/plain listing makes /ebooks/84.txt the first address asked for.
        if (hops == 0)
            m_server->route("GET", "/ebooks/84.txt", FakeHttpResponse::dropped());
        else
            m_server->redirectChain("/ebooks/84.txt", hops, "/file");
        // The HTML is available but must not be fetched: a network failure ends the download
        // without the HTML fallback that a failed status gets.
        m_server->route(
            "GET", "/cache/epub/84/pg84-images.html",
            FakeHttpResponse::ok(readFixture(u"books/pg1342-images.html"_s), "text/html; charset=utf-8"));
        // /file is the end of the chain and stays unrequested.
        m_server->route("GET", "/file", FakeHttpResponse::ok("text", "text/plain"));

        const auto outcome = awaitOutcome(m_service->downloadBook(entry(u"84"_s, {u"text/plain"_s})));
        QVERIFY(!outcome.value);
        // Only the redirect message contains the server's address.
        QCOMPARE(*outcome.error, error.contains(u"%1"_s) ? error.arg(m_server->url().toString()) : error);
        QVERIFY(m_server->requestsTo("/cache/epub/84/pg84-images.html").isEmpty());
        QVERIFY(m_server->requestsTo("/file").isEmpty());
    }

    void downloadsThatAreNotBooksFail_data()
    {
        QTest::addColumn<int>("textStatus");
        QTest::addColumn<QByteArray>("body"); // of the plain text when its status is 200, else of the HTML
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("error");
        const QString prefix = u"Failed to download book: "_s;
        const QString binary = prefix + u"the file received holds binary data, not text"_s;
        const QString noText = prefix + u"the file received holds no readable text"_s;
        // Random bytes sent as octet-stream are refused as binary.
        QTest::newRow("binary plain text")
            << 200 << randomBytes(4096) << QByteArray("application/octet-stream") << binary;
        QTest::newRow("empty plain text") << 200 << QByteArray() << QByteArray("text/plain; charset=utf-8")
                                          << prefix + u"the file received is empty"_s;
        // Line breaks, spaces and tabs alone count as no readable text.
        QTest::newRow("blank plain text")
            << 200 << QByteArray("\r\n \r\n\t") << QByteArray("text/plain") << noText;
        // An HTML page at the plain-text address is recognised and refused rather than parsed as
        // text.
        QTest::newRow("the site's page in place of the text")
            << 200 << readFixture(u"catalogue/http404_page_body.html"_s)
            << QByteArray("text/html; charset=utf-8")
            << prefix + u"the book site sent a web page instead of the book's text"_s;
        // With textStatus 404 the body is served at the HTML address instead, and the same checks
        // apply there.
        QTest::newRow("binary HTML") << 404 << randomBytes(4096) << QByteArray("text/html") << binary;
        // Markup whose only text is a menu and asterisks is refused as holding no readable text.
        QTest::newRow("HTML without text")
            << 404 << QByteArray("<html><body><nav>Menu</nav><p>* *</p></body></html>")
            << QByteArray("text/html; charset=utf-8") << noText;
    }
    void downloadsThatAreNotBooksFail()
    {
        QFETCH(int, textStatus);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, error);
        if (textStatus == 200) {
            m_server->route("GET", "/ebooks/84.txt", FakeHttpResponse::ok(body, contentType));
        } else {
            m_server->route("GET", "/ebooks/84.txt", FakeHttpResponse::withStatus(textStatus));
            m_server->route("GET", "/cache/epub/84/pg84-images.html",
                            FakeHttpResponse::ok(body, contentType));
        }
        const auto outcome = awaitOutcome(m_service->downloadBook(entry(u"84"_s, {u"text/plain"_s})));
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error, error);
    }

    // --- Size caps ------------------------------------------------------

    // A server that sends without end, declaring a length past the cap or
    // none: the client aborts at the cap and fails with a message that
    // names it, whatever the operation.
    void answersPastTheirCapAreCutOff_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<QString>("error");
        // The caps passed below are 1 MB for listings and 2 MB for books, and the messages state
        // them in MB.
        const QString listing = u"the catalogue's answer is larger than 1 MB"_s;
        const QString book =
            u"Failed to download book: the file received is larger than 2 MB, more than any book"_s;
        for (const bool declared : {false, true}) {
            const char *how = declared ? "declared" : "undeclared";
            QTest::addRow("popular, %s length", how)
                << u"popular"_s << declared << u"Failed to fetch popular books: "_s + listing;
            QTest::addRow("search, %s length", how)
                << u"search"_s << declared << u"Failed to search Gutenberg: "_s + listing;
            QTest::addRow("plain text, %s length", how) << u"text"_s << declared << book;
            QTest::addRow("HTML after a missing text, %s length", how) << u"html"_s << declared << book;
        }
    }
    void answersPastTheirCapAreCutOff()
    {
        QFETCH(QString, operation);
        QFETCH(bool, declared);
        QFETCH(QString, error);
        const bool download = operation == u"text"_s || operation == u"html"_s;
        // declared sends a Content-Length of ten billion bytes, far past either cap; otherwise no
        // length is sent.
        EndlessServer endless(download ? "text/plain; charset=utf-8" : "application/json",
                              declared ? std::optional<qint64>(10'000'000'000) : std::nullopt);
        // Listing /ebooks/84.txt as missing makes the download go on to the HTML address, whose
        // answer is endless too.
        if (operation == u"html"_s)
            endless.missing.append("/ebooks/84.txt");
        QVERIFY(endless.listen());
        // SizeCaps takes the book cap first and the listing cap second, which gives 2 MB for books
        // and 1 MB for listings, as in the messages.
        const GutenbergService service(*m_network, endless.url(), endless.url(), GutenbergService::Timeouts{},
                                       GutenbergService::SizeCaps{2 * 1024 * 1024, 1024 * 1024});

        std::optional<QString> failure;
        if (download) {
            const auto outcome = awaitOutcome(service.downloadBook(entry(u"84"_s, {u"text/plain"_s})));
            QVERIFY(!outcome.value);
            failure = outcome.error;
        } else {
            const auto outcome =
                awaitOutcome(operation == u"popular"_s ? service.getPopularBooks() : service.search(u"x"_s));
            QVERIFY(!outcome.value);
            failure = outcome.error;
        }
        QCOMPARE(failure.value_or(QString()), error);
        // The client hung up: the server never got to the end of its 64 MB.
        QTRY_COMPARE(endless.hungUp, 1);
        // 32 MB is half of what the server would send, so stopping below it shows the client hung
        // up.
        QVERIFY2(endless.bodyBytesSent < 32 * 1024 * 1024,
                 qPrintable(QString::number(endless.bodyBytesSent)));
        // A declared length past the cap is refused before the body.
        if (declared)
            QVERIFY2(endless.bodyBytesSent < 8 * 1024 * 1024,
                     qPrintable(QString::number(endless.bodyBytesSent)));
    }

    // The cap itself is allowed; one byte more is not.
    void aBodyOfExactlyTheCapIsRead_data()
    {
        QTest::addColumn<qsizetype>("extra");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the cap") << qsizetype(0) << true;
        QTest::newRow("one byte over") << qsizetype(1) << false;
    }
    void aBodyOfExactlyTheCapIsRead()
    {
        QFETCH(qsizetype, extra);
        QFETCH(bool, read);
        constexpr qint64 cap = 64 * 1024;
        QByteArray body = readFixture(u"catalogue/books_search_great_expectations_2022.json"_s);
        // The fixture is padded with spaces to exactly cap + extra bytes. Trailing whitespace
        // keeps the JSON valid, so only the size can make it fail.
        body += QByteArray(cap - body.size() + extra, ' ');
        serveListing(body);
        // Both caps are 65536 bytes, and the message states this cap in bytes, where the 1 MB cap
        // above was stated in MB.
        const GutenbergService service(*m_network, m_server->url(), m_server->url(),
                                       GutenbergService::Timeouts{}, GutenbergService::SizeCaps{cap, cap});
        const auto outcome = awaitOutcome(service.search(u"great expectations"_s));
        QCOMPARE(outcome.value.has_value(), read);
        if (read)
            QCOMPARE(outcome.value->size(), 2);
        else
            QCOMPARE(*outcome.error,
                     u"Failed to search Gutenberg: the catalogue's answer is larger than 65536 bytes"_s);
    }

    // A book the parser refuses is a failed download; nothing is returned.
    void aBookPastTheParsersLimitsFails()
    {
        // The text is missing, so the HTML is fetched and parsed.
        m_server->route("GET", "/ebooks/84.txt", FakeHttpResponse::withStatus(404));
        // 100000 nested div elements go far past 256 levels, and the parser's refusal becomes the
        // download's failure message.
        m_server->route(
            "GET", "/cache/epub/84/pg84-images.html",
            FakeHttpResponse::ok(QByteArray("<div>").repeated(100'000), "text/html; charset=utf-8"));
        const auto outcome = awaitOutcome(m_service->downloadBook(entry(u"84"_s, {u"text/plain"_s})));
        QVERIFY(!outcome.value);
        QCOMPARE(*outcome.error,
                 u"Failed to download book: the file received nests its elements more than 256 deep"_s);
    }

    // --- Time limits ----------------------------------------------------

    void silentServersTimeOut_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("error");
        // Listings and downloads have different timeout messages, both fixed in the service.
        QTest::newRow("popular") << u"popular"_s
                                 << QString::fromLatin1(GutenbergService::listingTimeoutMessage);
        QTest::newRow("search") << u"search"_s
                                << QString::fromLatin1(GutenbergService::listingTimeoutMessage);
        QTest::newRow("download") << u"download"_s
                                  << QString::fromLatin1(GutenbergService::downloadTimeoutMessage);
    }
    void silentServersTimeOut()
    {
        QFETCH(QString, operation);
        QFETCH(QString, error);
        // It accepts the connection, reads the request and never answers.
        TricklingServer silent;
        QVERIFY(silent.listen());
        // Both timeouts are 300 ms, while the test allows 5 s for the failure to arrive.
        const GutenbergService service(*m_network, silent.url(), silent.url(), {300ms, 300ms});

        QElapsedTimer clock;
        clock.start();
        // Only one of the two is filled, chosen by the operation; the other stays empty.
        std::optional<TaskOutcome<QList<GutenbergBook>>> listing;
        std::optional<TaskOutcome<Book>> download;
        if (operation == u"download"_s)
            download = outcomeWithin(service.downloadBook(entry(u"84"_s, {u"text/plain"_s})), 5000);
        else if (operation == u"popular"_s)
            listing = outcomeWithin(service.getPopularBooks(), 5000);
        else
            listing = outcomeWithin(service.search(u"frankenstein"_s), 5000);
        // Takes the error of whichever outcome was filled; it is nullopt when neither arrived
        // within 5 s.
        const std::optional<QString> failure = download  ? download->error
                                               : listing ? listing->error
                                                         : std::nullopt;
        QVERIFY2(failure, "still waiting after 5 s");
        QCOMPARE(*failure, error);
        // At least 250 ms, a margin under 300 ms, shows the failure came from the time limit and
        // not straight away.
        QVERIFY(clock.elapsed() >= 250);
        // The request did reach the server, so the time went on waiting for an answer.
        QCOMPARE(silent.requests, 1);
        // The request was given up, not left open.
        QTRY_COMPARE(silent.closedByClient, 1);
    }

    // A listing must arrive whole within its time; a book only has to keep
    // arriving. Both answers come in ten chunks 100 ms apart: a second in
    // all, never 300 ms of silence.
    void aListingIsTimedAsAWhole()
    {
        TricklingServer slow;
        QVERIFY(slow.listen());
        // Ten chunks 100 ms apart, with the close after the last, take over a second. That is past
        // the 300 ms listing limit, though no gap between chunks reaches 300 ms.
        slow.trickle("application/json",
                     readFixture(u"catalogue/books_search_great_expectations_2022.json"_s), 10, 100);
        const GutenbergService service(*m_network, slow.url(), slow.url(), {300ms, 300ms});
        const auto outcome = outcomeWithin(service.getPopularBooks(), 5000);
        QVERIFY(outcome);
        // The listing fails on its time limit despite the steady flow of bytes.
        QCOMPARE(outcome->error, QString::fromLatin1(GutenbergService::listingTimeoutMessage));
        QTRY_COMPARE(slow.closedByClient, 1);
    }

    void aDownloadIsTimedByItsSilences()
    {
        TricklingServer slow;
        QVERIFY(slow.listen());
        // The same pacing for a book: gaps of 100 ms stay under the 300 ms limit, so the whole
        // text arrives in about a second and is parsed.
        slow.trickle("text/plain; charset=utf-8", readFixture(u"books/pg1952.txt"_s), 10, 100);
        const GutenbergService service(*m_network, slow.url(), slow.url(), {300ms, 300ms});
        const auto outcome = outcomeWithin(service.downloadBook(entry(u"1952"_s, {u"text/plain"_s})), 5000);
        QVERIFY(outcome);
        QVERIFY2(outcome->value, qPrintable(outcome->error.value_or(QString())));
        QVERIFY(outcome->value->content.contains(u"John is a physician"_s));
        // The server closed the connection itself, after the last chunk.
        QCOMPARE(slow.closedByClient, 0);
    }
};

QTEST_GUILESS_MAIN(TestGutenbergService)
#include "tst_gutenbergservice.moc"
