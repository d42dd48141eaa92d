/*
 * Simulates the messages endpoint on top of FakeHttpServer. The constructor routes POST
 * /v1/messages to answer(), which checks the request, then picks a refusal, a queued answer or the
 * responder's, bills chat turns, may turn a success into a stream, and records the request's
 * timing. The static builders shape JSON and server-sent-event bodies. State shared across
 * requests includes m_clock (started by listen()), the token bucket, the refusal-cycle count, the
 * prompt cache, the in-flight counters and the held timing indices, which must track the server's
 * own hold.
 */
#include "fakemessagesapi.h"

#include "fixtures.h"

#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

FakeMessagesApi::FakeMessagesApi(QByteArray apiKey, QObject *parent)
    : QObject(parent), m_apiKey(std::move(apiKey))
{
    // Each request that passes the checks and meets no refusal or queued answer gets this success
    // until setResponder replaces it.
    m_responder = [](const FakeHttpRequest &, const Json &) { return success(u"Summary."_s); };
    m_server.route("POST", "/v1/messages",
                   [this](const FakeHttpRequest &request) { return answer(request); });
    // Any other path or method gets a 404 in the service's error shape; it is never timed, billed
    // or counted in flight, though the server still records it.
    m_server.setFallback(
        [](const FakeHttpRequest &) { return error(404, "not_found_error", u"Not found"_s); });
}

bool FakeMessagesApi::listen()
{
    // Timings, the bucket and release times are all read from this clock, so they count from this
    // call.
    m_clock.start();
    return m_server.listen();
}

FakeHttpResponse FakeMessagesApi::success(const QString &text)
{
    return successWithBlocks({text});
}

FakeHttpResponse FakeMessagesApi::successWithBlocks(const QStringList &texts)
{
    // Each text becomes one text block, in the given order; the usage numbers are fixed whatever
    // the text.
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
    // The type and message sit under "error", while the top-level "type" is always "error".
    body["error"] = Json::object({{"type", type.toStdString()}, {"message", json::toStd(message)}});
    return FakeHttpResponse::json(json::dump(body), status);
}

FakeHttpResponse FakeMessagesApi::fixture(const QString &name, int status)
{
    // readFixture stops the run when the file cannot be opened, so a wrong name fails loudly
    // instead of answering empty.
    return FakeHttpResponse::json(readFixture(u"messages-api/"_s + name), status);
}

namespace {

QByteArray sseEvent(const char *name, const Json &data)
{
    // One event: an event line, one data line of compact JSON, then the blank line that ends it.
    return QByteArray("event: ") + name + "\ndata: " + json::dump(data) + "\n\n";
}

} // namespace

FakeHttpResponse FakeMessagesApi::streamed(const QStringList &pieces, int pieceDelayMs, StreamEnd end,
                                           Usage usage)
{
    FakeHttpResponse response;
    response.withHeader("Content-Type", "text/event-stream; charset=utf-8");
    response.withHeader("Cache-Control", "no-cache");
    response.pieceDelayMs = pieceDelayMs;
    Json start = Json::object();
    start["type"] = "message_start";
    start["message"] =
        Json::object({{"id", "msg_01XFDUDYJgAACzvnptvVoYEL"},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"model", "claude-haiku-4-5-20251001"},
                      {"content", Json::array()},
                      {"stop_reason", nullptr},
                      {"stop_sequence", nullptr},
                      {"usage", Json::object({{"input_tokens", usage.input},
                                              {"cache_creation_input_tokens", usage.cacheWrite},
                                              {"cache_read_input_tokens", usage.cacheRead},
                                              {"output_tokens", 1}})}});
    // The three opening events go out as one piece, so the first write already carries
    // message_start, the empty text block and a ping; each text piece then becomes its own delta
    // event.
    QByteArray opening = sseEvent("message_start", start);
    opening += sseEvent("content_block_start",
                        Json::object({{"type", "content_block_start"},
                                      {"index", 0},
                                      {"content_block", Json::object({{"type", "text"}, {"text", ""}})}}));
    opening += sseEvent("ping", Json::object({{"type", "ping"}}));
    response.pieces.append(opening);
    for (const QString &piece : pieces) {
        response.pieces.append(sseEvent(
            "content_block_delta",
            Json::object({{"type", "content_block_delta"},
                          {"index", 0},
                          {"delta", Json::object({{"type", "text_delta"}, {"text", json::toStd(piece)}})}})));
    }
    // Cut short takes precedence over an error type: no closing events follow, and the server
    // closes without ending the chunked body.
    if (end.cutShort) {
        response.cutShort = true;
    } else if (!end.errorType.isEmpty()) {
        response.pieces.append(sseEvent(
            "error", Json::object({{"type", "error"},
                                   {"error", Json::object({{"type", end.errorType.toStdString()},
                                                           {"message", json::toStd(end.errorMessage)}})}})));
    } else {
        // A whole answer ends with block stop, message_delta carrying the stop reason and output
        // tokens, and message_stop, sent together as one last piece.
        QByteArray closing =
            sseEvent("content_block_stop", Json::object({{"type", "content_block_stop"}, {"index", 0}}));
        closing += sseEvent(
            "message_delta",
            Json::object({{"type", "message_delta"},
                          {"delta", Json::object({{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}})},
                          {"usage", Json::object({{"output_tokens", usage.output}})}}));
        closing += sseEvent("message_stop", Json::object({{"type", "message_stop"}}));
        response.pieces.append(closing);
    }
    return response;
}

FakeHttpResponse FakeMessagesApi::streamedFixture(const QString &name, int pieceDelayMs)
{
    const QByteArray body = readFixture(u"messages-api/"_s + name);
    FakeHttpResponse response;
    response.withHeader("Content-Type", "text/event-stream; charset=utf-8");
    response.pieceDelayMs = pieceDelayMs;
    // Splits at each blank line, keeping the "\n\n" with the event before it; text after the last
    // blank line is a piece of its own. "a\n\nb\n\nc" gives "a\n\n", "b\n\n" and "c".
    qsizetype from = 0;
    while (from < body.size()) {
        qsizetype end = body.indexOf("\n\n", from);
        end = end < 0 ? body.size() : end + 2;
        response.pieces.append(body.mid(from, end - from));
        from = end;
    }
    return response;
}

void FakeMessagesApi::setRateLimit(int requests, int windowMs)
{
    m_rateRequests = requests;
    m_rateWindowMs = windowMs;
    // The bucket starts full at this moment, so the first `requests` arrivals pass at once.
    m_tokens = requests;
    m_tokensAt = double(m_clock.nsecsElapsed()) / 1e6;
}

void FakeMessagesApi::setRefusalCycle(int allowed, int refused, int retryAfterMs)
{
    m_cycleAllowed = allowed;
    m_cycleRefused = refused;
    m_cycleRetryAfterMs = retryAfterMs;
    m_cycleArrivals = 0;
}

std::optional<double> FakeMessagesApi::refusalCycleWait()
{
    if (m_cycleAllowed <= 0)
        return std::nullopt;
    // Counts every arrival that passed the request checks. With allowed 2 and refused 1, arrivals
    // 0 and 1 pass, 2 is refused, 3 and 4 pass, 5 is refused.
    const int place = m_cycleArrivals++ % (m_cycleAllowed + m_cycleRefused);
    if (place < m_cycleAllowed)
        return std::nullopt;
    return double(m_cycleRetryAfterMs);
}

void FakeMessagesApi::holdAnswers()
{
    m_server.holdAnswers();
}

void FakeMessagesApi::releaseAnswers()
{
    // Held answers are due now, so each answered time moves up to now unless already later, and
    // each leaves the in-flight count before the server writes them.
    const qint64 now = m_clock.elapsed();
    for (const qsizetype index : std::exchange(m_heldTimings, {})) {
        // The index check skips timings that reset() cleared while answers were held.
        if (index < m_timings.size())
            m_timings[index].answered = std::max(m_timings[index].answered, now);
        --m_inFlight;
    }
    m_server.releaseAnswers();
}

std::optional<double> FakeMessagesApi::rateLimitWait()
{
    if (m_rateRequests <= 0)
        return std::nullopt;
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    const double perMs = double(m_rateRequests) / m_rateWindowMs;
    // Refills at requests/window per millisecond, capped at a full bucket; a refused request takes
    // no token.
    m_tokens = std::min(double(m_rateRequests), m_tokens + (now - m_tokensAt) * perMs);
    m_tokensAt = now;
    if (m_tokens >= 1) {
        m_tokens -= 1;
        return std::nullopt;
    }
    // With 10 per 1000 ms, perMs is 0.01, so 0.4 tokens left gives a wait of (1 - 0.4) / 0.01 = 60
    // ms.
    return (1 - m_tokens) / perMs;
}

namespace {

// The text a request's prefix is made of, in the order the service reads
// it; `ends` gets the prefix length after each block, and `marks` the
// index in `ends` of each block with a cache_control mark.
struct Prefix
{
    std::string text;
    std::vector<size_t> ends;
    std::vector<size_t> marks;
};

void walk(const Json &block, Prefix &prefix)
{
    if (block.is_string()) {
        prefix.text += block.get<std::string>();
        // The separator keeps two blocks from reading as one longer block, and the end recorded
        // after it is where a cache lookup may cut.
        prefix.text += '\x1e';
        prefix.ends.push_back(prefix.text.size());
        return;
    }
    if (block.is_array()) {
        for (const Json &item : block)
            walk(item, prefix);
        return;
    }
    if (!block.is_object())
        return;
    // The role precedes its content, so the same text under another role makes a different prefix.
    if (block.contains("role"))
        prefix.text += block["role"].get<std::string>() + ':';
    if (block.contains("text"))
        walk(block["text"], prefix);
    if (block.contains("content"))
        walk(block["content"], prefix);
    // The mark points at the last block end so far: the block's own text, or the block before when
    // the marked one had none.
    if (block.contains("cache_control") && !prefix.ends.empty())
        prefix.marks.push_back(prefix.ends.size() - 1);
}

} // namespace

FakeMessagesApi::Usage FakeMessagesApi::billChat(const Json &body)
{
    Prefix prefix;
    walk(body.value("system", Json()), prefix);
    walk(body.value("messages", Json()), prefix);
    // Rounds up: 10 characters bill as 3 tokens.
    const auto tokens = [](size_t characters) { return qint64(characters + 3) / 4; };
    Usage usage;
    usage.output = 38;
    const qint64 total = tokens(prefix.text.size());
    size_t hit = 0;
    size_t longest = 0;
    if (m_cacheOn) {
        // Each mark is looked up, and so are the block ends up to twenty
        // blocks before it, as the service does; then the marks are written.
        for (const size_t mark : prefix.marks) {
            // Back runs from 0 to 20, so up to 21 ends per mark, stopping at the first block; hit
            // keeps the longest cached prefix long enough to count.
            for (size_t back = 0; back <= 20 && back <= mark; ++back) {
                const size_t end = prefix.ends[mark - back];
                if (tokens(end) >= m_cacheMinimum && m_cache.count(prefix.text.substr(0, end)))
                    hit = std::max(hit, end);
            }
        }
        // Writes come after all lookups, so a request never reads what it writes itself; longest
        // is the longest prefix written, cached before or not.
        for (const size_t mark : prefix.marks) {
            const size_t end = prefix.ends[mark];
            if (tokens(end) < m_cacheMinimum)
                continue;
            longest = std::max(longest, end);
            m_cache.insert(prefix.text.substr(0, end));
        }
    }
    // With a minimum of 1000 tokens, a 10000-character prompt that hits at 8000 characters and
    // writes up to 9000 bills 2000 read, 2250 - 2000 = 250 written and 2500 - 2250 = 250 input.
    usage.cacheRead = hit ? tokens(hit) : 0;
    usage.cacheWrite = longest > hit ? tokens(longest) - usage.cacheRead : 0;
    usage.input = total - usage.cacheRead - usage.cacheWrite;
    // Only chat turns answered with 200 reach here, so usages() holds one entry per such turn.
    m_usages.append(usage);
    return usage;
}

FakeHttpResponse FakeMessagesApi::asStream(const FakeHttpResponse &whole, const Usage &usage) const
{
    const Json document = Json::parse(whole.body.toStdString(), nullptr, false);
    const Json content = document.is_object() ? document.value("content", Json()) : Json();
    const QString text = content.is_array() && !content.empty() && content[0].contains("text")
                             ? json::toQString(content[0]["text"].get<std::string>())
                             : QString();
    QStringList pieces;
    // With 12 characters to a piece, 30 characters of text give pieces of 12, 12 and 6.
    for (qsizetype at = 0; at < text.size(); at += m_pieceChars)
        pieces.append(text.mid(at, m_pieceChars));
    FakeHttpResponse response = streamed(pieces, m_pieceDelayMs, {}, usage);
    // The stream keeps the whole answer's delay before its first byte, and carries the billed
    // usage in its events.
    response.delayMs = whole.delayMs;
    return response;
}

QList<Json> FakeMessagesApi::bodies() const
{
    QList<Json> parsed;
    // Non-JSON bodies become discarded values instead of throwing, keeping one entry per recorded
    // request.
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
    // Answers still in flight stay counted, so the maximum restarts at the current count; rate and
    // cycle settings, the bucket and held indices are kept.
    m_maxInFlight = m_inFlight;
    m_rateLimited = 0;
    m_cycleArrivals = 0;
    m_usages.clear();
    m_cache.clear();
}

QString FakeMessagesApi::checkRequest(const FakeHttpRequest &request, Json &body) const
{
    // Checks stop at the first fault, in this order; Content-Type must match exactly, so one with
    // a charset is refused.
    if (request.header("x-api-key") != m_apiKey)
        return u"x-api-key is not the key"_s;
    if (request.header("anthropic-version") != "2023-06-01")
        return u"anthropic-version is \"%1\""_s.arg(QString::fromLatin1(request.header("anthropic-version")));
    if (request.header("Content-Type") != "application/json")
        return u"Content-Type is \"%1\""_s.arg(QString::fromLatin1(request.header("Content-Type")));
    // On a header fault body stays null, which later keeps the request from counting as a chat.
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
    // Faults are answered before any refusal, and use neither a queued answer nor the responder.
    if (!fault.isEmpty()) {
        m_faults.append(fault);
        // What the real service answers to a request it refuses.
        response = fault.startsWith(u"x-api-key"_s)
                       ? error(401, "authentication_error", u"invalid x-api-key"_s)
                       : error(400, "invalid_request_error", fault);
    } else if (std::optional<double> wait = refusalCycleWait(); wait || (wait = rateLimitWait())) {
        // The real refusal, at once, with how long to wait.
        ++m_rateLimited;
        // The cycle is asked first, and the bucket only when the cycle lets the request through,
        // so a cycle refusal takes no token.
        response = fixture(u"messages_429_rate_limit_error.json"_s, 429);
        // A 60 ms wait sends "60.0" here and a retry-after of 1 second, rounded up.
        response.withHeader("retry-after-ms", QByteArray::number(*wait, 'f', 1));
        response.withHeader("retry-after", QByteArray::number(qint64(std::ceil(*wait / 1000))));
        // A delay of 1 keeps the latency below from applying, so the refusal goes out at once.
        response.delayMs = 1;
    } else if (!m_queue.empty()) {
        // Queued answers go only to requests that pass the checks and are not refused, in arrival
        // order.
        response = std::move(m_queue.front());
        m_queue.pop_front();
    } else {
        response = m_responder(request, body);
    }
    // Latency fills in only where the answer names no delay of its own.
    if (response.delayMs == 0)
        response.delayMs = m_latencyMs;
    // A request counts as a chat turn when its system member is an array.
    const bool chat = body.is_object() && body.value("system", Json()).is_array();
    if (fault.isEmpty() && chat && response.status == 200) {
        const Usage usage = billChat(body);
        // Only a well-formed success streams; odd bodies stay as they are.
        const Json whole = Json::parse(response.body.toStdString(), nullptr, false);
        const bool wellFormed = whole.is_object() && whole.value("content", Json()).is_array() &&
                                !whole["content"].empty() &&
                                whole["content"][0].value("text", Json()).is_string();
        // Streams only when asked, when the answer is not already streamed, and when its first
        // block carries text.
        if (body.value("stream", false) && response.pieces.isEmpty() && wellFormed)
            response = asStream(response, usage);
    }

    const qint64 received = m_clock.elapsed();
    // The answered time is when the first byte is due; for a stream the later pieces follow it.
    m_timings.append({received, received + response.delayMs});
    m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    // Held answers get no timer; releaseAnswers() lowers the count and sets their answered time
    // instead.
    if (m_server.holdingAnswers()) {
        // In flight until released, whatever its delay.
        m_heldTimings.append(m_timings.size() - 1);
        return response;
    }
    // Due together with the server's own timer for this answer; the client
    // cannot send anything that depends on the answer before it is written.
    QTimer::singleShot(response.delayMs, this, [this] { --m_inFlight; });
    return response;
}
