#include "claudeservice.h"

#include "util/failure.h"
#include "util/replywait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The connection itself failed: nothing was answered. Its message is the
// network client's own text ("Connection refused", ...).
class TransportFailure : public Failure
{
public:
    using Failure::Failure;
};

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

// A key with a line break or another control character would split the
// header it travels in and smuggle text into the request; such a key is
// refused before anything is sent. The message does not repeat the key.
void requireSendableKey(const QString &key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            throw Failure(
                u"The API key contains characters that cannot be sent; enter it again in Settings"_s);
    }
}

Json textBlock(const QString &text)
{
    Json block = Json::object();
    block["type"] = "text";
    block["text"] = json::toStd(text);
    return block;
}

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

QByteArray ClaudeService::requestBody(int maxTokens, Json system, Json messages) const
{
    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = maxTokens;
    body["system"] = std::move(system);
    body["messages"] = std::move(messages);
    return json::dump(body);
}

QCoro::Task<std::optional<ClaudeService::Answer>> ClaudeService::post(QByteArray body,
                                                                      std::chrono::milliseconds timeout) const
{
    requireSendableKey(m_apiKey);
    QNetworkRequest request(withPath(m_baseAddress, u"/v1/messages"_s));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-api-key", m_apiKey.toLatin1());
    request.setRawHeader("anthropic-version", apiVersion);
    // A redirect keeps the request's headers; following one to another
    // host would hand the key to a server that is not the API.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QPointer<QNetworkReply> sent = m_network.post(request, body);
    const bool finished = co_await FinishedWithin(sent, timeout);
    if (!finished) {
        // Not cancelled: the request runs to its end and its answer is dropped.
        if (sent)
            QObject::connect(sent, &QNetworkReply::finished, sent, &QObject::deleteLater);
        co_return std::nullopt;
    }
    if (!sent)
        throw TransportFailure(u"Network access was shut down"_s);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent.data());

    // Errors below 200 come from the connection itself; from 200 on the
    // server has answered and its status decides.
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if ((error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) || !status.isValid())
        throw TransportFailure(reply->errorString());
    std::optional<Answer> answer = Answer{status.toInt(), reply->readAll()};
    co_return answer;
}

QString ClaudeService::readReply(const Answer &answer)
{
    if (answer.status != 200)
        throw Failure(u"Claude API error: "_s + apiErrorMessage(answer.status, answer.body));
    const Json document = json::parse(std::string_view(answer.body.constData(), size_t(answer.body.size())));
    const Json &content = json::requireArray(document, "content");
    if (content.empty())
        throw Failure(u"Empty response from Claude"_s);
    // Further blocks are not part of the reply.
    return json::requireString(content.front(), "text");
}

QCoro::Task<QString> ClaudeService::chat(Book book, Json messages, QString pagesText,
                                         QString summariesText) const
{
    Json system = Json::array();
    Json prompt = textBlock(_buildChatSystemPrompt(book));
    // Only the fixed prompt is marked for caching; the context changes.
    prompt["cache_control"] = Json::object({{"type", "ephemeral"}});
    system.push_back(std::move(prompt));
    if (!summariesText.isEmpty())
        system.push_back(textBlock(summariesText));
    if (!pagesText.isEmpty())
        system.push_back(textBlock(pagesText));
    const QByteArray body = requestBody(1024, std::move(system), std::move(messages));

    try {
        const std::optional<Answer> answer = co_await post(body, m_timeouts.chat);
        if (!answer)
            throw Failure(u"Request timeout - the API took too long to respond"_s);
        QString reply = readReply(*answer);
        co_return reply;
    } catch (const TransportFailure &failure) {
        throw Failure(u"Network error: "_s + failure.message());
    } catch (const Failure &failure) {
        const QString text = failure.text().toLower();
        if (text.contains(u"cors"_s) || text.contains(u"fetch"_s) || text.contains(u"failed to fetch"_s) ||
            text.contains(u"clientexception"_s))
            throw Failure(u"Network error: Unable to reach Claude API."_s);
        throw;
    }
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
    const QByteArray body = requestBody(256, json::toStd(system), userTurn(content));

    const std::optional<Answer> answer = co_await post(body, m_timeouts.summary);
    if (!answer)
        throw Failure(u"Request timeout while summarizing page "_s + QString::number(pageNumber));
    QString summary = readReply(*answer);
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
        if (summary.tier != 0) {
            content += u"<pages from=\""_s + QString::number(summary.pageNumber) + u"\" to=\""_s +
                       QString::number(summary.coverageEnd()) + u"\">"_s + summary.summary + u"</pages>\n"_s;
        } else {
            content += u"<page number=\""_s + QString::number(summary.pageNumber) + u"\">"_s +
                       summary.summary + u"</page>\n"_s;
        }
    }
    content += u"</summaries>\n"_s;
    const QByteArray body = requestBody(512, json::toStd(system), userTurn(content));

    const std::optional<Answer> answer = co_await post(body, m_timeouts.summary);
    if (!answer)
        throw Failure(u"Request timeout while summarizing pages "_s + span);
    QString summary = readReply(*answer);
    co_return summary;
}

QString ClaudeService::buildDebugPrompt(const Book &book, const Json &messages, const QString &pagesText,
                                        const QString &summariesText) const
{
    QString text = u"=== SYSTEM PROMPT ===\n"_s + _buildChatSystemPrompt(book) + u"\n\n"_s;
    if (!summariesText.isEmpty())
        text += u"=== SUMMARIES ===\n"_s + summariesText + u"\n\n"_s;
    if (!pagesText.isEmpty())
        text += u"=== CURRENT PAGE ===\n"_s + pagesText + u"\n\n"_s;
    text += u"=== MESSAGES ===\n"_s;
    int number = 0;
    for (const Json &turn : messages) {
        text += u"["_s + QString::number(++number) + u"] Role: "_s + turnPart(turn, "role") + u"\n"_s +
                turnPart(turn, "content") + u"\n\n"_s;
    }
    return text;
}
