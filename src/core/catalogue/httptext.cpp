#include "httptext.h"

#include "util/failure.h"
#include "util/replysizecap.h"
#include "util/replywait.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

namespace http {

namespace {

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The charset parameter of a Content-Type, lower case, without quotes.
QByteArray charsetOf(const QList<QByteArray> &parts)
{
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

bool isAsciiLabel(const QByteArray &charset)
{
    return charset == "us-ascii" || charset == "ascii" || charset == "ansi_x3.4-1968" ||
           charset == "iso646-us";
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.first().trimmed().toLower();
    const QByteArray charset = charsetOf(parts);
    if (charset.isEmpty())
        return mediaType == "application/json" ? QString::fromUtf8(body) : QString::fromLatin1(body);
    // ASCII is read as Latin-1: identical for ASCII bytes, and a stray byte
    // above 127 keeps a character of its own instead of failing the text.
    if (isAsciiLabel(charset))
        return QString::fromLatin1(body);
    // A byte-order mark is kept as U+FEFF; the book parser removes it.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder.decode(body);
}

QByteArray formEncode(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += char(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

namespace {

// The server was never reached: nothing answered at its address, the
// name did not resolve, or the network (or the proxy) is not there. A
// connection that was made and then broke is another failure.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET, its redirects not followed, given `timeout` as the limit says.
// Yields the reply with its body taken in.
struct Answer
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    QByteArray body;
};

QCoro::Task<Answer> getOnce(QNetworkAccessManager &network, QUrl url, std::chrono::milliseconds timeout,
                            TimeLimit limit, SizeLimit size)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network.get(request));
    auto *cap = new ReplySizeCap(reply.get(), size.maxBytes);
    const bool finished =
        co_await FinishedWithin(reply.get(), timeout, limit.measure == TimeLimit::Measure::WithoutProgress);
    if (cap->exceeded())
        throw Failure(size.message);
    if (!finished) {
        // Closes the connection, so a stalled server is not left holding it.
        reply->abort();
        throw Failure(limit.message);
    }
    QByteArray body = cap->takeBody();
    co_return Answer{std::move(reply), std::move(body)};
}

} // namespace

// Redirects are followed here rather than by the network manager, which
// with an empty redirect body on a kept-alive connection sends the request
// twice, and so that the limit and its message are our own.
QCoro::Task<HttpTextResponse> getText(QNetworkAccessManager &network, QUrl url, TimeLimit limit,
                                      SizeLimit size)
{
    const QUrl first = url;
    const QDeadlineTimer deadline(limit.duration);
    for (int redirects = 0;; ++redirects) {
        // A redirect is a new request, so it moves the silence count on;
        // the overall count goes on from where it was.
        const std::chrono::milliseconds timeout =
            limit.measure == TimeLimit::Measure::Overall
                ? std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration())
                : limit.duration;
        Answer answer = co_await getOnce(network, url, timeout, limit, size);
        const auto &reply = answer.reply;
        const QNetworkReply::NetworkError error = reply->error();
        // Errors below 200 come from the connection itself; from 200 on the
        // server has answered and its status decides.
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isUnreachable(error))
            throw Unreachable(reply->errorString());
        if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
            !statusValue.isValid())
            throw Failure(reply->errorString());
        const int status = statusValue.toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirect(status) || location.isEmpty())
            co_return HttpTextResponse{status, decodeBody(answer.body, reply->rawHeader("Content-Type"))};

        if (redirects == maxRedirects)
            throw Failure(
                u"Too many redirects (more than %1) for %2"_s.arg(maxRedirects).arg(first.toDisplayString()));
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme().toLower();
        // Never from a secure address to an insecure one, nor off the web.
        if ((scheme != u"http"_s && scheme != u"https"_s) ||
            (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 && scheme == u"http"_s))
            throw Failure(
                u"Refused redirect from %1 to %2"_s.arg(url.toDisplayString(), next.toDisplayString()));
        url = next;
    }
}

} // namespace http
