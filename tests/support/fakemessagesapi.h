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
#include <optional>
#include <unordered_set>

// What a discussion turn was billed for.
struct FakeUsage
{
    qint64 input = 0;
    qint64 cacheRead = 0;
    qint64 cacheWrite = 0;
    qint64 output = 0;
};

// How a streamed answer ends: whole, cut off, or with an error event.
struct FakeStreamEnd
{
    bool cutShort = false;
    QByteArray errorType;
    QString errorMessage;
};

// A local stand-in for Anthropic's Messages API on 127.0.0.1. It records
// every request, checks the headers and the fixed body members the way the
// real service would refuse them, and answers with bodies shaped like the
// real ones. Answers can be scripted per request (in order of arrival) or
// computed by a responder; by default every request gets a short success.
//
// It also measures concurrency at the server: a request is in flight from
// its arrival until its answer (or dropped connection) is due.
//
// Like the real service it streams a successful answer (server-sent
// events, written in pieces) when the request asks for "stream"; it can
// hold to a request rate (a token bucket, answering 429 with the real
// error body and a retry-after), and it can keep a prompt cache the way the
// service bills one: prefixes up to each cache_control mark, once long
// enough, are written and later read at a tenth of the price.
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
    // Streamed answers come in pieces of this many characters of text, this
    // far apart.
    void setStreamPacing(int charactersPerPiece, int pieceDelayMs)
    {
        m_pieceChars = charactersPerPiece;
        m_pieceDelayMs = pieceDelayMs;
    }
    // At most `requests` per `windowMs`, refilled evenly (a token bucket
    // holding `requests`); 0 lifts the limit. Refusals come at once. Which
    // requests are refused depends on the machine's speed: for benchmarks.
    void setRateLimit(int requests, int windowMs);
    // A rate limit counted in requests, the same on any machine: of the
    // requests that arrive, `allowed` are answered, the next `refused` are
    // refused with 429 and a retry-after of `retryAfterMs`, and so on round;
    // `allowed` 0 lifts it. Checked before the rate limit above.
    void setRefusalCycle(int allowed, int refused, int retryAfterMs);
    [[nodiscard]] int rateLimited() const { return m_rateLimited; }
    // No answer goes out until releaseAnswers(); requests still arrive and
    // count as in flight meanwhile. A test holds answers to see what a
    // client sends before any answer comes, on a machine of any speed.
    void holdAnswers();
    void releaseAnswers();
    // Keep a prompt cache of prefixes at least `minimumTokens` long (about
    // four characters to a token, as estimated here).
    void setPromptCache(bool on, int minimumTokens = 4096)
    {
        m_cacheOn = on;
        m_cacheMinimum = minimumTokens;
    }

    using Usage = FakeUsage;
    // What each discussion turn was billed for, in order.
    [[nodiscard]] const QList<Usage> &usages() const { return m_usages; }

    // Bodies shaped like the real API's.
    [[nodiscard]] static FakeHttpResponse success(const QString &text);
    [[nodiscard]] static FakeHttpResponse successWithBlocks(const QStringList &texts);
    [[nodiscard]] static FakeHttpResponse error(int status, const QByteArray &type, const QString &message);
    // A stored real response body from the shared fixtures.
    [[nodiscard]] static FakeHttpResponse fixture(const QString &name, int status);
    // A streamed answer writing `pieces` of text one event at a time. Cut
    // short, it stops after them without the closing events; with an error
    // it sends an error event of that type after them.
    using StreamEnd = FakeStreamEnd;
    [[nodiscard]] static FakeHttpResponse streamed(const QStringList &pieces, int pieceDelayMs = 0,
                                                   StreamEnd end = {}, Usage usage = {412, 0, 0, 38});
    // A stored real streamed body, one event to a piece.
    [[nodiscard]] static FakeHttpResponse streamedFixture(const QString &name, int pieceDelayMs = 0);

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
    // Whether the bucket has a request left; else the wait for the next.
    [[nodiscard]] std::optional<double> rateLimitWait();
    // Whether the refusal cycle refuses the request arriving now; else the
    // wait it names.
    [[nodiscard]] std::optional<double> refusalCycleWait();
    [[nodiscard]] Usage billChat(const Json &body);
    // A whole JSON success turned into the stream the service would send.
    [[nodiscard]] FakeHttpResponse asStream(const FakeHttpResponse &whole, const Usage &usage) const;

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
    int m_pieceChars = 12;
    int m_pieceDelayMs = 5;
    int m_rateRequests = 0;
    int m_rateWindowMs = 0;
    double m_tokens = 0;
    double m_tokensAt = 0;
    int m_rateLimited = 0;
    int m_cycleAllowed = 0;
    int m_cycleRefused = 0;
    int m_cycleRetryAfterMs = 0;
    int m_cycleArrivals = 0;
    // The timings of answers held back, by index, until they are released.
    QList<qsizetype> m_heldTimings;
    bool m_cacheOn = false;
    int m_cacheMinimum = 4096;
    std::unordered_set<std::string> m_cache;
    QList<Usage> m_usages;
};
