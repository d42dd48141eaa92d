/*
 * Exercises FakeHttpServer, the local HTTP server the catalogue tests depend on, from two sides.
 * Through QNetworkAccessManager, via the send coroutine, it checks what the server records and
 * answers. Through raw bytes on a TCP socket, via exchange, it checks cases a network client would
 * not produce: pipelined requests, chunked bodies, malformed request lines and cut-off answers.
 * One server and one network manager serve every test. init clears only the recorded requests, so
 * routes and the fallback set by one test stay in place for the next.
 */
#include "fakehttpserver.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// This is what a request came back with. status stays 0 when the reply carries no HTTP status
// attribute, as happens on a dropped connection.
struct Reply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

QCoro::Task<Reply> send(QNetworkAccessManager &network, QNetworkRequest request, QByteArray method,
                        QByteArray body = {})
{
    // Redirects are left unfollowed so that a 3xx answer reaches the test exactly as the server
    // sent it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The unique_ptr owns the reply and deletes it when the coroutine ends, after the fields below
    // have been read out.
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    // This resumes once the reply has finished, whether or not with an error, so the attributes
    // read next are final.
    co_await reply.get();
    co_return Reply{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                    reply->rawHeader("Content-Type"), reply->error()};
}

// Writes raw bytes and reads until the server closes the connection.
QByteArray exchange(quint16 port, const QByteArray &bytes)
{
    // exchange returns an empty array if connecting takes longer than 5 s.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray received;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    QElapsedTimer clock;
    clock.start();
    // It polls every 10 ms, gathering bytes until the server disconnects or 5 s pass, whichever
    // comes first. The final readAll picks up whatever arrived together with the disconnect.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000) {
        QTest::qWait(10);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

} // namespace

// The test server other tests lean on: what it records and how it answers.
class TestFakeHttpServer : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_server;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    // listen() is called with no arguments; url() and port() below report whatever address the
    // server bound.
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init() { m_server.clearRequests(); }

    void recordsPostWithHeadersAndBody()
    {
        // The handler answers with the request body's byte count, which shows the server read the
        // whole body. The accented character in the body makes the byte count differ from the
        // character count.
        m_server.route("POST", "/v1/messages", [](const FakeHttpRequest &request) {
            return FakeHttpResponse::json("{\"echo\":" + QByteArray::number(request.body.size()) + "}", 201);
        });
        QNetworkRequest request(m_server.url("/v1/messages"));
        request.setRawHeader("x-api-key", "sk-test");
        request.setRawHeader("Content-Type", "application/json");
        const QByteArray body = u"{\"text\":\"Brontë\"}"_s.toUtf8();

        const Reply reply = QCoro::waitFor(send(m_network, request, "POST", body));
        QCOMPARE(reply.status, 201);
        QCOMPARE(reply.body, "{\"echo\":" + QByteArray::number(body.size()) + "}");
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        QCOMPARE(m_server.requests().size(), 1);
        const FakeHttpRequest &seen = m_server.requests()[0];
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QByteArray("/v1/messages"));
        QCOMPARE(seen.body, body);
        // Header lookup ignores case: the request set x-api-key and Content-Type, and they are
        // found as X-API-KEY and content-type.
        QCOMPARE(seen.header("X-API-KEY"), QByteArray("sk-test"));
        QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
        QVERIFY(!seen.hasHeader("x-missing"));
    }

    void routesByMethodAndPathWithFallback()
    {
        // A route matches on method and path only. The query ?a=1 does not stop the GET route from
        // matching, and a DELETE to the same path falls through to the 404.
        m_server.route("GET", "/only-get", FakeHttpResponse::ok("got", "text/plain"));
        QNetworkRequest request(m_server.url("/only-get?a=1"));
        QCOMPARE(QCoro::waitFor(send(m_network, request, "GET")).body, QByteArray("got"));
        QCOMPARE(QCoro::waitFor(send(m_network, request, "DELETE")).status, 404);

        // The fallback receives requests that no route matches. Echoing request.target shows that
        // the target is the raw path with its query still encoded.
        m_server.setFallback([](const FakeHttpRequest &request) {
            return FakeHttpResponse::withStatus(418, request.target, "text/plain");
        });
        const Reply other = QCoro::waitFor(send(m_network, QNetworkRequest(m_server.url("/x?q=a+b")), "GET"));
        QCOMPARE(other.status, 418);
        QCOMPARE(other.body, QByteArray("/x?q=a+b"));
        // queryItems() undoes the form encoding, so a+b reads back as "a b".
        QCOMPARE(m_server.requests().last().queryItems().queryItemValue(u"q"_s), u"a b"_s);
        // A 404 fallback is put back because the server is shared by the tests that follow.
        m_server.setFallback([](const FakeHttpRequest &) { return FakeHttpResponse::withStatus(404); });
    }

    void answersInTurnOnOneConnection()
    {
        // Two requests written back to back: the delayed first answer still
        // comes first, then the connection closes as the second asked.
        m_server.route("GET", "/slow", FakeHttpResponse::ok("slow", "text/plain").withDelay(200));
        m_server.route("GET", "/fast", FakeHttpResponse::ok("fast", "text/plain"));
        // Both requests go out in a single write. The second carries Connection: close, so the
        // server's disconnect is what ends exchange's loop.
        const QByteArray answer =
            exchange(m_server.port(), "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "GET /fast HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // "slow" must appear, and before "fast", even though fast had no delay: answers leave in
        // request order.
        QVERIFY2(answer.indexOf("slow") >= 0 && answer.indexOf("slow") < answer.indexOf("fast"),
                 answer.constData());
        QCOMPARE(answer.count("HTTP/1.1 200 OK"), 2);
        QVERIFY(answer.contains("Connection: close"));
    }

    void readsChunkedBodies()
    {
        m_server.route("POST", "/upload", FakeHttpResponse::ok("ok", "text/plain"));
        // The chunk sizes are in hex, and the second chunk carries an extension after a semicolon
        // that must be skipped.
        const QByteArray answer = exchange(
            m_server.port(), "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                             "Connection: close\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n");
        QVERIFY(answer.startsWith("HTTP/1.1 200 OK"));
        // The recorded body is the chunks joined together: 5 + 6 = 11 bytes.
        QCOMPARE(m_server.requests().last().body, QByteArray("hello world"));
    }

    void dropsAfterSomeBytes_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QByteArray>("received");
        // dropAfterBytes counts bytes of the whole answer, status line included. A value of 8
        // stops right after HTTP/1.1, and 0 closes before anything is written.
        QTest::newRow("before answering") << 0 << QByteArray();
        QTest::newRow("inside the status line") << 8 << QByteArray("HTTP/1.1");
    }
    void dropsAfterSomeBytes()
    {
        QFETCH(int, bytes);
        QFETCH(QByteArray, received);
        FakeHttpResponse response = FakeHttpResponse::ok("never seen in full", "text/plain");
        response.dropAfterBytes = bytes;
        m_server.route("GET", "/drop", response);
        QCOMPARE(exchange(m_server.port(), "GET /drop HTTP/1.1\r\nHost: x\r\n\r\n"), received);
    }

    void malformedRequestGets400()
    {
        // A request line without a method, target and version still gets a 400 answer rather than
        // a silent close.
        const QByteArray answer = exchange(m_server.port(), "NONSENSE\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 400 Bad Request"), answer.constData());
    }

    void redirectChainCountsHops()
    {
        // redirectChain("/start", 3, "/end") makes three 302s: /start to /start/hop1, then to
        // /start/hop2, then to /end. Each Location is an absolute URL on this server.
        m_server.redirectChain("/start", 3, "/end");
        QByteArrayList locations;
        QByteArray path = "/start";
        // The limit of five stops the loop if the chain never reaches /end.
        while (path != "/end" && locations.size() < 5) {
            const QByteArray answer =
                exchange(m_server.port(), "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
            QVERIFY2(answer.startsWith("HTTP/1.1 302 Found"), answer.constData());
            // "Location: " is 10 characters long, so at points to the start of the header's value,
            // which runs to the next CRLF.
            const qsizetype at = answer.indexOf("Location: ") + 10;
            locations.append(answer.mid(at, answer.indexOf("\r\n", at) - at));
            // Only the path of the absolute Location is kept, for the next request line.
            path = QUrl::fromEncoded(locations.last()).path().toUtf8();
        }
        QCOMPARE(locations,
                 QByteArrayList({m_server.url("/start/hop1").toEncoded(),
                                 m_server.url("/start/hop2").toEncoded(), m_server.url("/end").toEncoded()}));
    }
};

QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "tst_fakehttpserver.moc"
