/*
 * Serves canned HTTP/1.1 answers on the loopback interface for tests. Each socket's bytes collect
 * in its connection buffer, and serve cuts one whole request off the front, records it and picks a
 * handler by the exact "METHOD path" key or the fallback. The answer goes out after its delay, or
 * waits while answers are held, either as one Content-Length message or as timed chunks. A busy
 * flag keeps one answer in flight per connection, and finishing it re-enters serve so pipelined
 * requests are answered in order.
 */
#include "fakehttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// Any code not listed gets the placeholder "Status", and a response's own reason overrides this.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 529:
        return "Overloaded";
    default:
        return "Status";
    }
}

// First case-insensitive match, or an empty array when none, so an absent header and an empty
// value look the same here.
QByteArray findHeader(const FakeHttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// incomplete means wait for more bytes with the buffer untouched; malformed means the bytes can
// never form a request.
enum class Parse { incomplete, complete, malformed };

// Reads a chunked body starting at `from`; sets `end` past the final chunk.
Parse readChunked(const QByteArray &buffer, qsizetype from, QByteArray &body, qsizetype &end)
{
    // Example: "5\r\nhello\r\n0\r\n\r\n" from 0 reads size 5, moves to 3, needs 10 bytes, adds
    // "hello" and moves to 10; the "0" line ends at 11, so at becomes 13 and end is 15.
    qsizetype at = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0)
            return Parse::incomplete;
        QByteArray sizeText = buffer.mid(at, lineEnd - at);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Base 16; non-hex text or a size too large for the type leaves ok false.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::malformed;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers are not supported: the last chunk must end the body.
            if (buffer.size() < at + 2)
                return Parse::incomplete;
            end = at + 2;
            return Parse::complete;
        }
        // The chunk's data and the two bytes after it must be buffered; those two are skipped as
        // its line end.
        if (buffer.size() < at + size + 2)
            return Parse::incomplete;
        body += buffer.mid(at, size);
        at += size + 2;
    }
}

// Takes one whole request from the front of the buffer.
Parse takeRequest(QByteArray &buffer, FakeHttpRequest &request)
{
    // Nothing is removed until head and body are complete, so an incomplete parse is retried on
    // the next readyRead.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return Parse::incomplete;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Exactly three space-separated parts and an HTTP/1.x version.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return Parse::malformed;

    FakeHttpRequest parsed;
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    // Routes and requestsTo match on the path alone, so the query never affects routing.
    const qsizetype question = parsed.target.indexOf('?');
    parsed.path = question < 0 ? parsed.target : parsed.target.left(question);
    parsed.query = question < 0 ? QByteArray() : parsed.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A header line without a colon, or with nothing before it, rejects the whole request.
        if (colon <= 0)
            return Parse::malformed;
        parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + 4;
    qsizetype end = bodyStart;
    if (findHeader(parsed.headers, "Transfer-Encoding").toLower().contains("chunked")) {
        const Parse result = readChunked(buffer, bodyStart, parsed.body, end);
        if (result != Parse::complete)
            return result;
    } else {
        const QByteArray lengthText = findHeader(parsed.headers, "Content-Length");
        bool ok = true;
        // No Content-Length means an empty body; a non-numeric or negative one is malformed.
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::malformed;
        if (buffer.size() < bodyStart + length)
            return Parse::incomplete;
        parsed.body = buffer.mid(bodyStart, length);
        end = bodyStart + length;
    }
    // Only this request's bytes go, so a pipelined follow-up stays buffered.
    buffer.remove(0, end);
    request = std::move(parsed);
    return Parse::complete;
}

} // namespace

QByteArray FakeHttpRequest::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

// Unlike header(), tells an empty value from an absent header.
bool FakeHttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QUrlQuery FakeHttpRequest::queryItems() const
{
    // QUrlQuery does not decode '+' as a space the way form encoding does, hence %20.
    QByteArray spaced = query;
    spaced.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(spaced));
}

FakeHttpResponse &FakeHttpResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing, so a name can repeat; returning *this lets builders chain.
    headers.append({name, value});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::withDelay(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

FakeHttpResponse FakeHttpResponse::ok(const QByteArray &body, const QByteArray &contentType)
{
    FakeHttpResponse response;
    response.body = body;
    if (!contentType.isEmpty())
        response.withHeader("Content-Type", contentType);
    return response;
}

FakeHttpResponse FakeHttpResponse::json(const QByteArray &body, int status)
{
    FakeHttpResponse response = ok(body, "application/json");
    response.status = status;
    return response;
}

FakeHttpResponse FakeHttpResponse::withStatus(int status, const QByteArray &body,
                                              const QByteArray &contentType)
{
    FakeHttpResponse response = ok(body, contentType);
    response.status = status;
    return response;
}

FakeHttpResponse FakeHttpResponse::redirect(const QByteArray &location, int status, const QByteArray &body)
{
    FakeHttpResponse response = withStatus(status, body);
    response.withHeader("Location", location);
    return response;
}

FakeHttpResponse FakeHttpResponse::dropped()
{
    FakeHttpResponse response;
    // A limit of 0 truncates the whole message away, so write sends nothing and closes.
    response.dropAfterBytes = 0;
    return response;
}

FakeHttpResponse FakeHttpResponse::resetConnection()
{
    FakeHttpResponse response = dropped();
    // The client then sees a reset rather than an orderly close.
    response.reset = true;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_fallback = [](const FakeHttpRequest &) {
        return FakeHttpResponse::withStatus(404, "not found", "text/plain");
    };
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::acceptConnections);
}

FakeHttpServer::~FakeHttpServer()
{
    // Sockets going away must not call back into a half-destroyed server.
    for (QTcpSocket *socket : m_connections.keys())
        disconnect(socket, nullptr, this, nullptr);
    // Accepted sockets are children of the QTcpServer, so deleting it here destroys them while
    // this object's members still exist.
    delete m_server;
}

bool FakeHttpServer::listen()
{
    // Port 0 lets the system choose a free port, which port() reads afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeHttpServer::url(const QByteArray &path) const
{
    // The path is appended as given, so it must start with a slash and be encoded already.
    return QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port()) + path);
}

void FakeHttpServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // A later route for the same method and path replaces the earlier one.
    m_routes.insert(method + ' ' + path, std::move(handler));
}

void FakeHttpServer::route(const QByteArray &method, const QByteArray &path, const FakeHttpResponse &response)
{
    route(method, path, [response](const FakeHttpRequest &) { return response; });
}

void FakeHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void FakeHttpServer::redirectChain(const QByteArray &firstPath, int hops, const QByteArray &target)
{
    // Example: "/a", 3 hops, target "/t" routes /a to /a/hop1, /a/hop1 to /a/hop2 and /a/hop2 to
    // /t, each with an absolute Location; hops below 1 add nothing.
    QByteArray from = firstPath;
    for (int hop = 1; hop <= hops; ++hop) {
        const QByteArray to = hop == hops ? target : firstPath + "/hop" + QByteArray::number(hop);
        route("GET", from, FakeHttpResponse::redirect(url(to).toEncoded()));
        from = to;
    }
}

QList<FakeHttpRequest> FakeHttpServer::requestsTo(const QByteArray &path) const
{
    QList<FakeHttpRequest> matching;
    for (const FakeHttpRequest &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHttpServer::acceptConnections()
{
    // One newConnection signal can stand for several sockets.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_connections[socket].buffer += socket->readAll();
            serve(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Dropping the entry makes later serve or next calls for this socket no-ops.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Answers the requests of one connection one after another, so a delayed
// answer holds back the next request on the same connection as HTTP/1.1 does.
void FakeHttpServer::serve(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    // While an answer is pending, bytes only accumulate; that answer's next() clears busy and
    // parses them.
    if (it == m_connections.end() || it->busy)
        return;
    FakeHttpRequest request;
    const Parse result = takeRequest(it->buffer, request);
    if (result == Parse::incomplete)
        return;
    // The 400 goes out with keep-alive off, so the connection closes and its unparsable bytes are
    // never retried.
    if (result == Parse::malformed) {
        write(socket, FakeHttpResponse::withStatus(400, "malformed request", "text/plain"), false);
        return;
    }
    it->busy = true;
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    const FakeHttpResponse response = answer(request);
    const bool keepAlive = request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    // Runs once an answer is fully sent: frees the connection and parses the next buffered
    // request, unless the socket is gone.
    const auto next = [this, socket] {
        auto again = m_connections.find(socket);
        if (again == m_connections.end() || socket->state() != QAbstractSocket::ConnectedState)
            return;
        again->busy = false;
        serve(socket);
    };
    // Held answers can outlive the socket.
    const QPointer<QTcpSocket> alive(socket);
    auto send = [this, alive, response, keepAlive, next] {
        if (!alive)
            return;
        if (!response.pieces.isEmpty()) {
            writeStreamed(alive, response, keepAlive, next);
            return;
        }
        write(alive, response, keepAlive);
        next();
    };
    // The timer is dropped if the socket dies first; even a zero delay defers to the event loop,
    // and holding is checked when it fires.
    QTimer::singleShot(response.delayMs, socket, [this, send] {
        if (m_holding)
            m_held.append(send);
        else
            send();
    });
}

void FakeHttpServer::releaseAnswers()
{
    m_holding = false;
    // Holding is off and the list taken before sending, so answers scheduled meanwhile go straight
    // out; held ones leave in arrival order.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const std::function<void()> &send : held)
        send();
}

FakeHttpResponse FakeHttpServer::answer(const FakeHttpRequest &request) const
{
    const auto it = m_routes.constFind(request.method + ' ' + request.path);
    // Only the exact method and path are looked up; the query is ignored.
    return it != m_routes.constEnd() ? (*it)(request) : m_fallback(request);
}

void FakeHttpServer::write(QTcpSocket *socket, const FakeHttpResponse &response, bool keepAlive)
{
    // Closes after the message when the client did not keep it alive or the response drops.
    const bool closes = !keepAlive || response.dropAfterBytes.has_value();
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto &[name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    // Follows the body's real size and comes after the custom headers.
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    bytes += closes ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    bytes += "\r\n" + response.body;
    if (response.dropAfterBytes)
        bytes.truncate(qMax<qsizetype>(0, *response.dropAfterBytes));
    if (!bytes.isEmpty())
        socket->write(bytes);
    if (response.reset) {
        // Flushing hands the bytes to the system before abort would discard them.
        socket->flush();
        // Closing with a zero linger time sends RST instead of FIN.
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket->abort();
        return;
    }
    if (closes)
        socket->disconnectFromHost();
}

void FakeHttpServer::writeStreamed(QTcpSocket *socket, const FakeHttpResponse &response, bool keepAlive,
                                   std::function<void()> done)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Transfer-Encoding: chunked\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);

    // One piece per turn of the timer, for as long as the client listens.
    auto next = std::make_shared<qsizetype>(0);
    auto ended = std::make_shared<bool>(false);
    auto *timer = new QTimer(socket);
    timer->setInterval(response.pieceDelayMs);
    // Counts a stream once when the client left before it ended.
    const auto abandon = [this, timer, ended] {
        if (*ended)
            return;
        *ended = true;
        ++m_abandonedStreams;
        timer->stop();
    };
    connect(socket, &QTcpSocket::disconnected, timer, abandon);
    const auto writeOne = [socket, timer, next, ended, abandon, response, keepAlive, done] {
        if (*ended)
            return;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            abandon();
            return;
        }
        const QByteArray &piece = response.pieces.at(*next);
        socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        if (++*next < response.pieces.size())
            return;
        *ended = true;
        timer->stop();
        // Closes without the terminating zero chunk and never calls done, so the body stops
        // mid-stream.
        if (response.cutShort) {
            socket->disconnectFromHost();
            return;
        }
        socket->write("0\r\n\r\n");
        if (!keepAlive)
            socket->disconnectFromHost();
        done();
    };
    connect(timer, &QTimer::timeout, socket, writeOne);
    // The first piece goes out at once, the rest one per interval; a single piece ends the stream
    // here, so the timer never starts.
    writeOne();
    if (!*ended)
        timer->start();
}
