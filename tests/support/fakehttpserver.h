#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

using FakeHttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server received it. Paths and queries stay exactly as
// the client encoded them, so a test can check the encoding itself.
struct FakeHttpRequest
{
    QByteArray method;
    QByteArray target;       // path and query as sent, e.g. "/books?search=a+b&page=1"
    QByteArray path;         // the target before "?"
    QByteArray query;        // the target after "?", empty when there is none
    FakeHttpHeaders headers; // in the order received, names as sent
    QByteArray body;         // after Content-Length or chunked decoding

    // The first header of that name, compared without regard to case; empty
    // when there is none.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
    // The query split into decoded items ("+" read as a space).
    [[nodiscard]] QUrlQuery queryItems() const;
};

// What the server answers. Content-Length is always computed from `body`.
struct FakeHttpResponse
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    FakeHttpHeaders headers;
    QByteArray body;
    int delayMs = 0; // wait before the first byte of the answer is written
    // Close the connection after writing this many bytes of the whole answer
    // (status line and headers included); 0 closes it without answering.
    std::optional<qsizetype> dropAfterBytes;
    // With dropAfterBytes: the connection is reset (a TCP RST, as a crashed
    // peer or a middlebox gives) rather than closed in order.
    bool reset = false;
    // A streamed answer: written after the head in these pieces, each
    // `pieceDelayMs` after the one before, with chunked transfer coding, as
    // a streaming server sends; `body` is then unused. With `cutShort` the
    // connection closes after the last piece without ending the body.
    QList<QByteArray> pieces;
    int pieceDelayMs = 0;
    bool cutShort = false;

    FakeHttpResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FakeHttpResponse &withDelay(int milliseconds);

    [[nodiscard]] static FakeHttpResponse ok(const QByteArray &body, const QByteArray &contentType);
    [[nodiscard]] static FakeHttpResponse json(const QByteArray &body, int status = 200);
    [[nodiscard]] static FakeHttpResponse
    withStatus(int status, const QByteArray &body = {},
               const QByteArray &contentType = "text/html; charset=utf-8");
    [[nodiscard]] static FakeHttpResponse redirect(const QByteArray &location, int status = 302,
                                                   const QByteArray &body = {});
    [[nodiscard]] static FakeHttpResponse dropped();
    // Resets the connection without answering.
    [[nodiscard]] static FakeHttpResponse resetConnection();
};

// A small HTTP/1.1 server on 127.0.0.1 for tests. Handlers are chosen by
// method and exact path (query ignored); every request is recorded. It runs
// on the thread's event loop, so a test waits for a client with
// QCoro::waitFor or QSignalSpy::wait while the server answers.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on a free port; false when no socket could be opened.
    bool listen();
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:<port>", or that with `path` appended.
    [[nodiscard]] QUrl url(const QByteArray &path = {}) const;

    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    void route(const QByteArray &method, const QByteArray &path, const FakeHttpResponse &response);
    // Answers every request that no route takes; by default 404.
    void setFallback(Handler handler);

    // Routes `firstPath` through `hops` redirects: firstPath answers 302 to
    // "<firstPath>/hop1", ..., and the last hop redirects to `target`.
    // A client therefore follows exactly `hops` redirects to reach target.
    void redirectChain(const QByteArray &firstPath, int hops, const QByteArray &target);

    [[nodiscard]] const QList<FakeHttpRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<FakeHttpRequest> requestsTo(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Streamed answers the client stopped reading: the connection was gone
    // before every piece was written.
    [[nodiscard]] int abandonedStreams() const { return m_abandonedStreams; }

    // While held, no answer is written, however long its delay: a test
    // decides when answers go out instead of a timer racing a busy machine.
    // Releasing writes the held answers in the order their requests came.
    void holdAnswers() { m_holding = true; }
    void releaseAnswers();
    [[nodiscard]] bool holdingAnswers() const { return m_holding; }
    [[nodiscard]] qsizetype heldAnswers() const { return m_held.size(); }

Q_SIGNALS:
    void requestReceived(const FakeHttpRequest &request);

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;
    };

    void acceptConnections();
    void serve(QTcpSocket *socket);
    [[nodiscard]] FakeHttpResponse answer(const FakeHttpRequest &request) const;
    void write(QTcpSocket *socket, const FakeHttpResponse &response, bool keepAlive);
    // Writes a streamed answer piece by piece; `done` runs after the last.
    void writeStreamed(QTcpSocket *socket, const FakeHttpResponse &response, bool keepAlive,
                       std::function<void()> done);

    QTcpServer *m_server;
    QHash<QByteArray, Handler> m_routes; // "METHOD path"
    Handler m_fallback;
    QList<FakeHttpRequest> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    int m_abandonedStreams = 0;
    bool m_holding = false;
    QList<std::function<void()>> m_held;
};
