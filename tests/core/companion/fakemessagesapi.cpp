#include "fakemessagesapi.h"

#include "fixtures.h"

#include <QTimer>

using namespace Qt::StringLiterals;

FakeMessagesApi::FakeMessagesApi(QByteArray apiKey, QObject *parent)
    : QObject(parent), m_apiKey(std::move(apiKey))
{
    m_responder = [](const FakeHttpRequest &, const Json &) { return success(u"Summary."_s); };
    m_server.route("POST", "/v1/messages",
                   [this](const FakeHttpRequest &request) { return answer(request); });
    m_server.setFallback(
        [](const FakeHttpRequest &) { return error(404, "not_found_error", u"Not found"_s); });
}

bool FakeMessagesApi::listen()
{
    m_clock.start();
    return m_server.listen();
}

FakeHttpResponse FakeMessagesApi::success(const QString &text)
{
    return successWithBlocks({text});
}

FakeHttpResponse FakeMessagesApi::successWithBlocks(const QStringList &texts)
{
    Json content = Json::array();
    for (const QString &text : texts)
        content.push_back(Json::object({{"type", "text"}, {"text", json::toStd(text)}}));
    Json body = Json::object();
    body["id"] = "msg_01XFDUDYJgAACzvnptvVoYEL";
    body["type"] = "message";
    body["role"] = "assistant";
    body["model"] = "claude-haiku-4-5-20251001";
    body["content"] = std::move(content);
    body["stop_reason"] = "end_turn";
    body["stop_sequence"] = nullptr;
    body["usage"] = Json::object({{"input_tokens", 412}, {"output_tokens", 38}});
    return FakeHttpResponse::json(json::dump(body));
}

FakeHttpResponse FakeMessagesApi::error(int status, const QByteArray &type, const QString &message)
{
    Json body = Json::object();
    body["type"] = "error";
    body["error"] = Json::object({{"type", type.toStdString()}, {"message", json::toStd(message)}});
    return FakeHttpResponse::json(json::dump(body), status);
}

FakeHttpResponse FakeMessagesApi::fixture(const QString &name, int status)
{
    return FakeHttpResponse::json(readFixture(u"messages-api/"_s + name), status);
}

QList<Json> FakeMessagesApi::bodies() const
{
    QList<Json> parsed;
    for (const FakeHttpRequest &request : m_server.requests())
        parsed.append(Json::parse(request.body.toStdString(), nullptr, false));
    return parsed;
}

void FakeMessagesApi::reset()
{
    m_server.clearRequests();
    m_queue.clear();
    m_timings.clear();
    m_faults.clear();
    m_maxInFlight = m_inFlight;
}

QString FakeMessagesApi::checkRequest(const FakeHttpRequest &request, Json &body) const
{
    if (request.header("x-api-key") != m_apiKey)
        return u"x-api-key is not the key"_s;
    if (request.header("anthropic-version") != "2023-06-01")
        return u"anthropic-version is \"%1\""_s.arg(QString::fromLatin1(request.header("anthropic-version")));
    if (request.header("Content-Type") != "application/json")
        return u"Content-Type is \"%1\""_s.arg(QString::fromLatin1(request.header("Content-Type")));
    body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || body.value("model", Json()) != "claude-haiku-4-5-20251001")
        return u"model is missing or wrong"_s;
    if (!body.value("max_tokens", Json()).is_number_integer())
        return u"max_tokens is missing"_s;
    if (!body.value("messages", Json()).is_array())
        return u"messages is missing"_s;
    return {};
}

FakeHttpResponse FakeMessagesApi::answer(const FakeHttpRequest &request)
{
    Json body;
    const QString fault = checkRequest(request, body);
    FakeHttpResponse response;
    if (!fault.isEmpty()) {
        m_faults.append(fault);
        // What the real service answers to a request it refuses.
        response = fault.startsWith(u"x-api-key"_s)
                       ? error(401, "authentication_error", u"invalid x-api-key"_s)
                       : error(400, "invalid_request_error", fault);
    } else if (!m_queue.empty()) {
        response = std::move(m_queue.front());
        m_queue.pop_front();
    } else {
        response = m_responder(request, body);
    }
    if (response.delayMs == 0)
        response.delayMs = m_latencyMs;

    const qint64 received = m_clock.elapsed();
    m_timings.append({received, received + response.delayMs});
    m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    // Due together with the server's own timer for this answer; the client
    // cannot send anything that depends on the answer before it is written.
    QTimer::singleShot(response.delayMs, this, [this] { --m_inFlight; });
    return response;
}
