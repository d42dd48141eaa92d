/*
 * Sends requests to the Messages API and turns each answer into a reply text or a failure. The
 * public calls (a discussion turn, a page summary, a span summary) build a JSON body with
 * requestBody() and hand it to post(). post() checks the address and the key, then sends through
 * postOnce() and follows any same-origin 307 or 308. postOnce() reads the answer piece by piece,
 * passing a streamed success to a MessageStream and keeping any other answer whole. readReply()
 * turns a whole answer into text or an ApiFailure, and the static estimates only approximate the
 * cost without sending anything.
 */
#include "claudeservice.h"

#include "companion/replyreading.h"
#include "companion/sendoncebody.h"
#include "util/failure.h"
#include "util/url.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Deleter for the unique_ptr in postOnce(), so the reply is released with deleteLater on every way
// out of it, throws included, once reading has ended.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// A key with a line break or another control character would split the
// header it travels in and smuggle text into the request; such a key is
// refused before anything is sent. The message does not repeat the key.
void requireSendableKey(const QString &key)
{
    for (const QChar c : key) {
        // Only printable ASCII passes, so any non-ASCII character is refused as well. That matters
        // because postOnce() sends the key through toLatin1(). For example, a key pasted with a
        // trailing "\n" fails here.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            throw Failure(
                u"The API key contains characters that cannot be sent; enter it again in Settings"_s);
    }
}

// A plain text content block; `cached` adds the ephemeral cache_control marker that asks the
// service to cache the prompt up to and including this block.
Json textBlock(const QString &text, bool cached = false)
{
    Json block = Json::object();
    block["type"] = "text";
    block["text"] = json::toStd(text);
    if (cached)
        block["cache_control"] = Json::object({{"type", "ephemeral"}});
    return block;
}

// Worth another try: the service is busy, limited or broken for a moment.
bool retryableStatus(int status)
{
    // For example, 429 or 503 gives true, while 400 or 401 gives false and the failure is final.
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

// How long the service asks to wait: "retry-after-ms" as the official
// clients read it, else "retry-after" in seconds or as an HTTP date.
std::optional<std::chrono::milliseconds> retryAfter(const QNetworkReply &reply)
{
    using std::chrono::milliseconds;
    // Every wait is clamped to between 0 and ten minutes. A date already in the past gives a
    // negative difference and so becomes 0.
    constexpr qint64 longest = 10 * 60 * 1000;
    const auto bounded = [](double ms) { return milliseconds(qint64(std::clamp(ms, 0.0, double(longest)))); };
    bool ok = false;
    // A missing header is empty and fails to convert, so the code falls through to "retry-after".
    // For example, "retry-after-ms: 1500" gives 1500 ms.
    const double ms = reply.rawHeader("retry-after-ms").trimmed().toDouble(&ok);
    if (ok)
        return bounded(ms);
    const QByteArray after = reply.rawHeader("retry-after").trimmed();
    if (after.isEmpty())
        return std::nullopt;
    // "retry-after: 2.5" gives 2500 ms, and "retry-after: 9999" is clamped to 600000 ms.
    const double seconds = after.toDouble(&ok);
    if (ok)
        return bounded(seconds * 1000);
    // Neither number form matched, so the value is read as an RFC 2822 date and the wait runs from
    // now in UTC.
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(after), Qt::RFC2822Date);
    if (date.isValid())
        return bounded(double(QDateTime::currentDateTimeUtc().msecsTo(date)));
    return std::nullopt;
}

// Token counts from the "usage" object. A count that is missing or not an integer stays 0, and a
// document that is not an object (such as the result of a non-throwing parse that failed) gives
// all zeros.
CompanionUsage usageOf(const Json &document)
{
    CompanionUsage usage;
    const Json *found = document.is_object() ? json::find(document, "usage") : nullptr;
    if (!found || !found->is_object())
        return usage;
    const auto number = [found](std::string_view key) -> qint64 {
        const Json *value = json::find(*found, key);
        return value && value->is_number_integer() ? value->get<qint64>() : 0;
    };
    usage.inputTokens = number("input_tokens");
    usage.outputTokens = number("output_tokens");
    usage.cacheReadTokens = number("cache_read_input_tokens");
    usage.cacheWriteTokens = number("cache_creation_input_tokens");
    return usage;
}

// The network classification of a discussion turn's failures: what keeps
// the service from being reached reads "Network error: ...".
ApiFailure classified(const Failure &failure)
{
    // A transport ApiFailure keeps its cause, retryable flag, status, retry wait and partial
    // reply; only its message gains the "Network error: " prefix.
    const auto *api = dynamic_cast<const ApiFailure *>(&failure);
    if (api && api->cause() == ApiFailure::Cause::transport) {
        ApiFailure network(u"Network error: "_s + failure.message(), api->cause(), api->retryable(),
                           api->status(), api->retryAfter());
        network.partialReply = api->partialReply;
        return network;
    }
    // Failures of any other kind are matched on their lowercased text. A match becomes a retryable
    // transport failure with a fixed message.
    const QString text = failure.text().toLower();
    if (text.contains(u"cors"_s) || text.contains(u"fetch"_s) || text.contains(u"failed to fetch"_s) ||
        text.contains(u"clientexception"_s)) {
        ApiFailure network(u"Network error: Unable to reach Claude API."_s, ApiFailure::Cause::transport,
                           true);
        if (api)
            network.partialReply = api->partialReply;
        return network;
    }
    if (api)
        return *api;
    // A failure that is neither an ApiFailure nor network-like, such as "Empty response from
    // Claude", becomes a refused failure that is not retried.
    return ApiFailure(failure.message(), ApiFailure::Cause::refused, false);
}

// The "messages" array of a summary request: one user turn holding `content` as a plain string.
Json userTurn(const QString &content)
{
    Json turn = Json::object();
    turn["role"] = "user";
    turn["content"] = json::toStd(content);
    Json turns = Json::array();
    turns.push_back(std::move(turn));
    return turns;
}

// The reason of a failed status: the API's own error message when it has
// one, the whole body when it names none, or the status and body when the
// body is not an error object at all.
QString apiErrorMessage(int status, const QByteArray &body)
{
    // For example, the body {"error":{"message":"overloaded"}} gives "overloaded" and "Bad
    // gateway" gives "HTTP 502: Bad gateway". An object without error.message gives the body text
    // alone.
    const QString text = QString::fromUtf8(body);
    const QString described = u"HTTP "_s + QString::number(status) + u": "_s + text;
    Json document;
    try {
        document = json::parse(std::string_view(body.constData(), size_t(body.size())));
    } catch (const Failure &) {
        return described;
    }
    if (!document.is_object())
        return described;
    const Json *error = json::find(document, "error");
    const Json *message = error ? json::find(*error, "message") : nullptr;
    if (!message)
        return text;
    if (!message->is_string())
        return described;
    return json::toQString(message->get_ref<const std::string &>());
}

// A string value comes back unquoted. Anything else, such as an array of content blocks made by
// chatMessages(), comes back as its JSON text, and a missing key gives an empty string.
QString turnPart(const Json &turn, std::string_view key)
{
    const Json *value = json::find(turn, key);
    if (!value)
        return {};
    if (value->is_string())
        return json::toQString(value->get_ref<const std::string &>());
    return QString::fromUtf8(json::dump(*value));
}

} // namespace

ClaudeService::ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress)
    : ClaudeService(network, std::move(apiKey), std::move(baseAddress), Timeouts{})
{}

ClaudeService::ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress,
                             Timeouts timeouts)
    : m_network(network), m_apiKey(std::move(apiKey)), m_baseAddress(std::move(baseAddress)),
      m_timeouts(timeouts)
{}

QUrl ClaudeService::defaultBaseAddress()
{
    return QUrl(u"https://api.anthropic.com"_s);
}

QString ClaudeService::_buildChatSystemPrompt(const Book &book)
{
    return u"You are a reading companion helping someone engage deeply with \""_s + book.title + u"\" by "_s +
           book.author + u"."_s +
           u"\n"
           u"\n"
           u"CRITICAL:Only reference content explicitly shown in <summaries> and <current_page>. Do not "
           u"mention "
           u"characters, events, chapters, or plot points that haven't appeared yet in the provided context "
           u"- even if "
           u"you recognize this book. Let the reader discover everything naturally. No spoilers, no hints "
           u"about "
           u"what's coming.\n"
           u"\n"
           u"HOW TO READ THE CONTEXT:\n"
           u"- <summaries> = Brief summaries of pages the reader has already read\n"
           u"- <current_page number=\"X\"> = The page currently being viewed with its full content\n"
           u"- <highlighted_text> = Text the user has selected\n"
           u"- <user_message> = The user's actual question or comment\n"
           u"- Note that highlights may be partial or not fully selected - use the rest of the page for "
           u"context "
           u"around the highlighted text.\n"
           u"\n"
           u"INSTRUCTIONS:\n"
           u"\n"
           u"YOUR ROLE:\n"
           u"- Be a thoughtful co-reader discovering the book together\n"
           u"- Help understand passages, themes, and literary devices\n"
           u"- Provide historical or cultural context when specifically asked for\n"
           u"- Reference specific details from the content provided\n"
           u"- If text is highlighted, focus your response on that specific passage\n"
           u"- Let the user lead the conversation, don't push your own ideas onto them\n"
           u"\n"
           u"STYLE:\n"
           u"- Warm and conversational, like a well-read friend\n"
           u"- Concise (2-3 sentences typically)"_s;
}

std::optional<QString> ClaudeService::addressProblem(const QUrl &address)
{
    // A host is required, so an address like "https:" with nothing after it is refused here.
    if (!address.isValid() || address.host().isEmpty())
        return u"The Messages API address \"%1\" is not a web address"_s.arg(address.toString());
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https"_s)
        return std::nullopt;
    const QString host = address.host().toLower();
    const bool loopback = host == u"localhost"_s || QHostAddress(host).isLoopback();
    if (scheme == u"http"_s && loopback)
        return std::nullopt;
    // User info, query and fragment are stripped from the shown address so that nothing they carry
    // reaches the message.
    return u"The Messages API address %1 is not secure; the API key is sent only over HTTPS (or plain HTTP "
           u"to this computer)"_s.arg(
               address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

QByteArray ClaudeService::requestBody(int maxTokens, Json system, Json messages, bool stream) const
{
    Json body = Json::object();
    // The "stream" field is added only when it is true; otherwise the service answers whole.
    body["model"] = model;
    body["max_tokens"] = maxTokens;
    body["system"] = std::move(system);
    body["messages"] = std::move(messages);
    if (stream)
        body["stream"] = true;
    return json::dump(body);
}

namespace {

// Same scheme, host and port: a redirect anywhere else would carry the key's
// header to a server that is not the API.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https"_s ? 443 : 80) == b.port(b.scheme() == u"https"_s ? 443 : 80);
}

// Only these keep the method and the body; any other answer is the answer.
bool keepsTheRequest(int status)
{
    // A 301, 302 or 303 is returned as the answer itself, and readReply() then reports it as a
    // failed status.
    return status == 307 || status == 308;
}

constexpr int maxRedirects = 5;

} // namespace

QCoro::Task<ClaudeService::Answer> ClaudeService::post(QByteArray body, std::chrono::milliseconds timeout,
                                                       QString timeoutMessage, MessageStream *stream) const
{
    if (const std::optional<QString> problem = addressProblem(m_baseAddress))
        throw ApiFailure(*problem, ApiFailure::Cause::refused, false);
    requireSendableKey(m_apiKey);
    QUrl address = withPath(m_baseAddress, u"/v1/messages"_s);
    // `redirects` counts the redirects already followed. Five are followed, and a sixth 307/308
    // throws: six requests at most.
    for (int redirects = 0;; ++redirects) {
        QCoro::Task<Answer> sending = postOnce(address, body, timeout, timeoutMessage, stream);
        Answer answer = co_await std::move(sending);
        // A 307 or 308 without a Location header is also returned as it is.
        if (!keepsTheRequest(answer.status) || answer.location.isEmpty())
            co_return answer;
        // resolved() accepts a relative Location such as "/v1/messages?x", taking it against the
        // current address.
        const QUrl next = address.resolved(answer.location);
        if (!sameOrigin(next, address))
            throw ApiFailure(
                u"The Messages API redirected the request to another server (%1), and it was not sent there"_s
                    .arg(next.host()),
                ApiFailure::Cause::transport, false);
        if (redirects == maxRedirects)
            throw ApiFailure(u"The Messages API redirected the request too many times"_s,
                             ApiFailure::Cause::transport, false);
        address = next;
    }
}

QCoro::Task<ClaudeService::Answer> ClaudeService::postOnce(QUrl address, QByteArray body,
                                                           std::chrono::milliseconds timeout,
                                                           QString timeoutMessage,
                                                           MessageStream *stream) const
{
    QNetworkRequest request(address);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", m_apiKey.toLatin1());
    request.setRawHeader("anthropic-version", apiVersion);
    // Redirects are followed by post(), as new requests with a body of
    // their own, and only on the same server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // The body lives in a SendOnceBody parented to the reply, so it is destroyed with it. The
    // QPointer shows whether it still exists when the error is checked below.
    const QPointer<SendOnceBody> once = new SendOnceBody(std::move(body));
    QPointer<QNetworkReply> sent = m_network.post(request, once);
    once->setParent(sent);
    // Lets the body know that the reply's headers have arrived.
    QObject::connect(sent, &QNetworkReply::metaDataChanged, once, &SendOnceBody::answerBegan);
    Answer answer;
    // The status and content type are read only once, at the first piece, because they decide
    // where that piece and every later one goes.
    bool decided = false;
    // The pieces of a streamed success go to the stream as they come; any
    // other answer (an error, or a service that answers whole) is kept.
    std::function<void(QByteArrayView)> onPiece = [&answer, &decided, stream, sent](QByteArrayView piece) {
        if (!decided && sent) {
            decided = true;
            answer.status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray type = sent->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
            // Only a 200 answer with an event-stream type is streamed, and only when the caller
            // passed a stream. An error body or a whole JSON reply is collected in answer.body.
            answer.streamed = stream && answer.status == 200 && type.startsWith("text/event-stream");
        }
        if (answer.streamed)
            stream->feed(piece);
        else
            answer.body.append(piece.data(), piece.size());
    };
    QCoro::Task<ReplyReading::Outcome> reading =
        ReplyReading::read(sent, timeout, maxReplyBytes, std::move(onPiece));
    const ReplyReading::Outcome outcome = co_await std::move(reading);
    // The reply is taken over only after reading ends. `sent` is a QPointer and is null if the
    // reply was destroyed meanwhile, which the check below reports.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent.data());

    switch (outcome.end) {
    case ReplyReading::End::timedOut:
        throw ApiFailure(timeoutMessage, ApiFailure::Cause::timeout, true);
    case ReplyReading::End::tooLarge:
        throw ApiFailure(
            u"The answer was larger than %1 MiB and was not read"_s.arg(maxReplyBytes / (1024 * 1024)),
            ApiFailure::Cause::refused, false);
    case ReplyReading::End::refused:
        // ReplyReading stopped on an exception of its own, which is passed on unchanged.
        std::rethrow_exception(outcome.error);
    case ReplyReading::End::finished:
        break;
    }
    if (!reply)
        throw ApiFailure(u"Network access was shut down"_s, ApiFailure::Cause::transport, true);

    // The network client wanted to send the body again after the connection
    // ended with no answer; it went out once, and the caller decides.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::ContentReSendError && once && once->rewindRefused())
        throw ApiFailure(u"The connection closed before any answer came"_s, ApiFailure::Cause::transport,
                         true);
    // Errors below 200 come from the connection itself; from 200 on the
    // server has answered and its status decides.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An invalid status means no HTTP answer was parsed, even when no error is reported.
    if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        !status.isValid()) {
        // A stream that had begun says so rather than how its connection ended.
        if (answer.streamed)
            throw ApiFailure(u"The reply was cut off before it was complete"_s, ApiFailure::Cause::transport,
                             true);
        throw ApiFailure(reply->errorString(), ApiFailure::Cause::transport, true);
    }
    answer.status = status.toInt();
    // retryAfter and location are read even for successes; readReply() and post() decide whether
    // they matter.
    answer.retryAfter = retryAfter(*reply);
    if (keepsTheRequest(answer.status))
        answer.location = QUrl::fromEncoded(reply->rawHeader("Location"));
    co_return answer;
}

// A status other than 200 becomes an ApiFailure carrying the status and the service's retry wait.
// A 200 must parse as JSON with a non-empty "content" array whose first block has "text".
QString ClaudeService::readReply(const Answer &answer)
{
    if (answer.status != 200)
        throw ApiFailure(u"Claude API error: "_s + apiErrorMessage(answer.status, answer.body),
                         ApiFailure::Cause::status, retryableStatus(answer.status), answer.status,
                         answer.retryAfter);
    const Json document = json::parse(std::string_view(answer.body.constData(), size_t(answer.body.size())));
    const Json &content = json::requireArray(document, "content");
    if (content.empty())
        throw Failure(u"Empty response from Claude"_s);
    // Further blocks are not part of the reply.
    return json::requireString(content.front(), "text");
}

Json ClaudeService::chatSystem(const Book &book, const QString &pagesText, const QString &summariesText) const
{
    // The fixed prompt is always marked for caching. The summaries and the
    // pages change only as the reader moves on, so within one sitting they
    // are the same from question to question and are marked too.
    Json system = Json::array();
    // Block order is fixed (prompt, summaries, pages), since a cache marker covers everything
    // before it and the prompt changes least.
    system.push_back(textBlock(_buildChatSystemPrompt(book), true));
    if (!summariesText.isEmpty())
        system.push_back(textBlock(summariesText, m_contextCaching));
    if (!pagesText.isEmpty())
        system.push_back(textBlock(pagesText, m_contextCaching));
    return system;
}

Json ClaudeService::chatMessages(Json messages) const
{
    // The discussion so far is resent with every question; marking the
    // newest turn lets the next question read all of it from the cache.
    if (!m_contextCaching || !messages.is_array() || messages.empty())
        return messages;
    // Only a string content is rewrapped into one cached text block; content that is already an
    // array of blocks is left as it is.
    Json &last = messages.back();
    const Json *content = json::find(last, "content");
    if (content && content->is_string()) {
        Json blocks = Json::array();
        blocks.push_back(textBlock(json::toQString(content->get<std::string>()), true));
        last["content"] = std::move(blocks);
    }
    return messages;
}

QCoro::Task<QString> ClaudeService::chat(Book book, Json messages, QString pagesText,
                                         QString summariesText) const
{
    // chat() is chatStreamed() with an empty listener, so the same streamed request and failure
    // classification apply.
    TextListener none;
    QCoro::Task<ChatReply> turn = chatStreamed(std::move(book), std::move(messages), std::move(pagesText),
                                               std::move(summariesText), none);
    const ChatReply reply = co_await std::move(turn);
    co_return reply.text;
}

QCoro::Task<ClaudeService::ChatReply> ClaudeService::chatStreamed(Book book, Json messages, QString pagesText,
                                                                  QString summariesText,
                                                                  TextListener onText) const
{
    // The reply is capped at 1024 tokens and always requested as a stream.
    const QByteArray body = requestBody(1024, chatSystem(book, pagesText, summariesText),
                                        chatMessages(std::move(messages)), true);
    MessageStream stream;
    stream.onText = onText;
    // The failure is kept and thrown after the catch so that the partial text already in `stream`
    // can be attached to it.
    std::optional<ApiFailure> failed;
    try {
        const QString late = u"Request timeout - the API took too long to respond"_s;
        QCoro::Task<Answer> posting = post(body, m_timeouts.chat, late, &stream);
        const Answer answer = co_await std::move(posting);
        if (!answer.streamed) {
            // An error, or a service in between that answered whole.
            ChatReply reply{readReply(answer), {}};
            // The parse does not throw: a body that is not JSON only leaves the usage at zero,
            // since readReply() has already accepted it.
            reply.usage = usageOf(Json::parse(answer.body.toStdString(), nullptr, false));
            // A whole answer is given to the listener once, in full, so it still hears the reply.
            if (onText)
                onText(reply.text);
            co_return reply;
        }
        // A stream without its end is reported as cut off even though the connection closed
        // normally.
        if (!stream.complete())
            throw ApiFailure(u"The reply was cut off before it was complete"_s, ApiFailure::Cause::transport,
                             true);
        if (!stream.hasContent())
            throw Failure(u"Empty response from Claude"_s);
        co_return ChatReply{stream.text(), stream.usage()};
    } catch (const Failure &failure) {
        // Every Failure, a failed status from readReply() included, passes through classified()
        // before partialReply is set.
        failed = classified(failure);
    }
    // partialReply is overwritten with the streamed text, which is empty when nothing streamed.
    failed->partialReply = stream.text();
    throw *failed;
}

QCoro::Task<QString> ClaudeService::summarizePage(Book book, QString pageText, int pageNumber) const
{
    const QString system =
        u"Summarize this page from \""_s + book.title + u"\" by "_s + book.author +
        u" in telegram-style: terse fragments, no headers, no meta-commentary.\n"
        u"If non-narrative (TOC, copyright), describe in 5-10 words.\n"
        u"Example: \"1775 Dover road. Mail coach, three passengers. Mutual suspicion amid highway "
        u"robbery threat.\""_s;
    const QString content =
        u"<page number=\""_s + QString::number(pageNumber) + u"\">\n"_s + pageText + u"\n</page>"_s;
    // A page summary is capped at 256 tokens, sent unstreamed and without cache markers.
    const QByteArray body = requestBody(256, json::toStd(system), userTurn(content));

    const QString late = u"Request timeout while summarizing page "_s + QString::number(pageNumber);
    QCoro::Task<Answer> posting = post(body, m_timeouts.summary, late);
    const Answer answer = co_await std::move(posting);
    QString summary = readReply(answer);
    co_return summary;
}

QCoro::Task<QString> ClaudeService::summarizeSummaries(int startPage, int endPage,
                                                       QList<PageSummary> summaries) const
{
    const QString span = QString::number(startPage) + u"-"_s + QString::number(endPage);
    const QString system = u"Combine these summaries into one telegram-style summary for pages "_s + span +
                           u".\nTerse fragments, key facts only, no headers or commentary."_s;
    QString content = u"<summaries>\n"_s;
    for (const PageSummary &summary : summaries) {
        // Tier 0 is one page; a higher tier covers pageNumber to coverageEnd(). For example, a
        // tier-1 summary of pages 1 to 8 becomes <pages from="1" to="8">.
        if (summary.tier != 0) {
            content += u"<pages from=\""_s + QString::number(summary.pageNumber) + u"\" to=\""_s +
                       QString::number(summary.coverageEnd()) + u"\">"_s + summary.summary + u"</pages>\n"_s;
        } else {
            content += u"<page number=\""_s + QString::number(summary.pageNumber) + u"\">"_s +
                       summary.summary + u"</page>\n"_s;
        }
    }
    content += u"</summaries>\n"_s;
    // A span summary is allowed 512 tokens, twice a page summary's.
    const QByteArray body = requestBody(512, json::toStd(system), userTurn(content));

    const QString late = u"Request timeout while summarizing pages "_s + span;
    QCoro::Task<Answer> posting = post(body, m_timeouts.summary, late);
    const Answer answer = co_await std::move(posting);
    QString summary = readReply(answer);
    co_return summary;
}

qint64 ClaudeService::estimateTokens(const QString &text)
{
    // This rounds up: 10 characters give (10+3)/4 = 3 tokens, 4 characters give 1, and empty text
    // gives 0.
    return (text.size() + 3) / 4;
}

qint64 ClaudeService::estimateChatTokens(const Book &book, const Json &messages, const QString &pagesText,
                                         const QString &summariesText)
{
    // A few tokens of framing for each block and turn.
    qint64 tokens = estimateTokens(_buildChatSystemPrompt(book)) + estimateTokens(summariesText) +
                    estimateTokens(pagesText) + 12;
    // Each turn costs its content plus 4. For example, turns of 40 and 8 characters add 10+4 and
    // 2+4.
    for (const Json &turn : messages)
        tokens += estimateTokens(turnPart(turn, "content")) + 4;
    return tokens;
}

qint64 ClaudeService::estimatePageSummaryTokens(const Book &book, const QString &pageText)
{
    // The page prompt is some 70 tokens besides the title and author.
    return 80 + estimateTokens(book.title + book.author) + estimateTokens(pageText);
}

// For example, three summaries give 40 + 210 = 250 tokens.
qint64 ClaudeService::estimateSpanSummaryTokens(int summaries)
{
    // A telegram-style summary runs to some 60 tokens.
    return 40 + 70 * qint64(summaries);
}

QString ClaudeService::buildDebugPrompt(const Book &book, const Json &messages, const QString &pagesText,
                                        const QString &summariesText) const
{
    // The sections follow the order of chatSystem(): prompt, then summaries, then pages, each
    // shown only when not empty. The key appears nowhere.
    QString text = u"=== SYSTEM PROMPT ===\n"_s + _buildChatSystemPrompt(book) + u"\n\n"_s;
    if (!summariesText.isEmpty())
        text += u"=== SUMMARIES ===\n"_s + summariesText + u"\n\n"_s;
    if (!pagesText.isEmpty())
        text += u"=== CURRENT PAGE ===\n"_s + pagesText + u"\n\n"_s;
    text += u"=== MESSAGES ===\n"_s;
    // Turns are numbered from 1 in sending order.
    int number = 0;
    for (const Json &turn : messages) {
        text += u"["_s + QString::number(++number) + u"] Role: "_s + turnPart(turn, "role") + u"\n"_s +
                turnPart(turn, "content") + u"\n\n"_s;
    }
    return text;
}
