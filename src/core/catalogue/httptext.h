#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

// A finished HTTP exchange: the final status after redirects and the body
// decoded to text.
struct HttpTextResponse
{
    int status = 0;
    QString body;
};

namespace http {

// Redirects a GET follows before it gives up.
inline constexpr int maxRedirects = 5;

// GET without extra headers and without a time limit, following at most
// maxRedirects redirects (never from https to http, never off the web).
// Any final status counts as an answer. A failure of the connection throws a
// Failure with the network client's own text ("Connection refused", ...);
// a sixth redirect throws "Too many redirects (more than 5) for <address>".
[[nodiscard]] QCoro::Task<HttpTextResponse> getText(QNetworkAccessManager &network, QUrl url);

// Decodes a body by the charset of its Content-Type; "application/json"
// without a charset is UTF-8; anything else is ISO-8859-1.
[[nodiscard]] QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// `base` with `path` appended to its own path, so a base address may carry a
// path prefix.
[[nodiscard]] QUrl withPath(const QUrl &base, const QString &path);

// UTF-8 percent-encoding of a query value where a space becomes "+".
[[nodiscard]] QByteArray formEncode(const QString &value);

} // namespace http
