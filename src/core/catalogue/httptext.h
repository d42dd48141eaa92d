#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include "util/failure.h"

#include <chrono>

class QNetworkAccessManager;

// A finished HTTP exchange: the final status after redirects and the body
// decoded to text.
struct HttpTextResponse
{
    int status = 0;
    QString body;
};

namespace http {

// The server could not be reached at all: no network, a name that does not
// resolve, a refused connection, a proxy that is not there. The message
// is the network client's own text ("Host gutendex.com not found"); the
// caller says in plain words what could not be reached.
class Unreachable : public Failure
{
public:
    using Failure::Failure;
};

// Redirects a GET follows before it gives up.
inline constexpr int maxRedirects = 5;

// How long a GET may go on before it is aborted. A server that accepts the
// connection and then says nothing would otherwise keep its caller waiting
// for ever.
struct TimeLimit
{
    enum class Measure {
        // The whole exchange, redirects included: for answers small enough
        // that a live server sends them at once.
        Overall,
        // Silence: the time since the last byte arrived (or the request,
        // or a redirect, went out). A large file on a slow line is never
        // cut off while it still moves; a stalled one is.
        WithoutProgress,
    };

    std::chrono::milliseconds duration;
    Measure measure = Measure::Overall;
    // The message of the Failure thrown when the time has run out.
    QString message;
};

// How large a body may be. A larger one is not read: the request is
// aborted as soon as its Content-Length or the bytes received pass the
// limit, so memory never holds more than the limit.
struct SizeLimit
{
    qint64 maxBytes;
    // The message of the Failure thrown for a larger body.
    QString message;
};

// GET without extra headers, following at most maxRedirects redirects
// (never from https to http, never off the web). Any final status counts as
// an answer. A server that cannot be reached throws Unreachable, any other
// failure of the connection a Failure, each with the network client's own
// text ("Connection refused", "Connection closed"); a sixth redirect throws
// "Too many redirects (more than 5) for <address>"; running out of time
// aborts the request and throws the limit's message; so does a body past
// the size limit.
[[nodiscard]] QCoro::Task<HttpTextResponse> getText(QNetworkAccessManager &network, QUrl url, TimeLimit limit,
                                                    SizeLimit size);

// Decodes a body by the charset of its Content-Type; "application/json"
// without a charset is UTF-8; anything else is ISO-8859-1.
[[nodiscard]] QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// UTF-8 percent-encoding of a query value where a space becomes "+".
[[nodiscard]] QByteArray formEncode(const QString &value);

} // namespace http
