#pragma once

#include "fakehttpserver.h"
#include "util/json.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>

// A local stand-in for Anthropic's Messages API on 127.0.0.1. It records
// every request, checks the headers and the fixed body members the way the
// real service would refuse them, and answers with bodies shaped like the
// real ones. Answers can be scripted per request (in order of arrival) or
// computed by a responder; by default every request gets a short success.
//
// It also measures concurrency at the server: a request is in flight from
// its arrival until its answer (or dropped connection) is due.
class FakeMessagesApi : public QObject
{
    Q_OBJECT

public:
    using Responder = std::function<FakeHttpResponse(const FakeHttpRequest &request, const Json &body)>;

    // When one request arrived and when its answer was due, in milliseconds
    // since the server started listening.
    struct Timing
    {
        qint64 received = 0;
        qint64 answered = 0;
    };

    explicit FakeMessagesApi(QByteArray apiKey, QObject *parent = nullptr);

    bool listen();
    [[nodiscard]] QUrl baseAddress() const { return m_server.url(); }
    [[nodiscard]] FakeHttpServer &server() { return m_server; }

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // The answer to the next request that arrives; queued answers are used
    // before the responder.
    void enqueue(FakeHttpResponse response) { m_queue.push_back(std::move(response)); }
    // Every request from now on waits this long before its answer.
    void setLatency(int milliseconds) { m_latencyMs = milliseconds; }

    // Bodies shaped like the real API's.
    [[nodiscard]] static FakeHttpResponse success(const QString &text);
    [[nodiscard]] static FakeHttpResponse successWithBlocks(const QStringList &texts);
    [[nodiscard]] static FakeHttpResponse error(int status, const QByteArray &type, const QString &message);
    // A stored real response body from the shared fixtures.
    [[nodiscard]] static FakeHttpResponse fixture(const QString &name, int status);

    [[nodiscard]] const QList<FakeHttpRequest> &requests() const { return m_server.requests(); }
    // The request bodies, parsed.
    [[nodiscard]] QList<Json> bodies() const;
    [[nodiscard]] const QList<Timing> &timings() const { return m_timings; }
    [[nodiscard]] int inFlight() const { return m_inFlight; }
    [[nodiscard]] int maxInFlight() const { return m_maxInFlight; }
    // What was wrong with requests the real service would have refused.
    [[nodiscard]] const QStringList &faults() const { return m_faults; }
    void reset();

private:
    FakeHttpResponse answer(const FakeHttpRequest &request);
    [[nodiscard]] QString checkRequest(const FakeHttpRequest &request, Json &body) const;

    FakeHttpServer m_server;
    QByteArray m_apiKey;
    Responder m_responder;
    std::deque<FakeHttpResponse> m_queue;
    int m_latencyMs = 0;
    QElapsedTimer m_clock;
    QList<Timing> m_timings;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    QStringList m_faults;
};
