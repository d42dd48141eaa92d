#pragma once

#include "companion/apifailure.h"
#include "companion/messagestream.h"
#include "models/book.h"
#include "models/pagesummary.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The only client of Anthropic's Messages API: discussion turns, page
// summaries and span summaries, one POST each, with the user's own key.
// It keeps nothing per request, so calls may overlap freely. The network
// manager must outlive the service, and the service every task it started.
//
// The key travels in the "x-api-key" header and nowhere else: it is never
// logged, never part of an error text, and never in the debug prompt.
class ClaudeService
{
public:
    // How long a request may take before it fails. A request that runs out
    // of time is left to finish on its own; its late answer is ignored.
    // A request whose time runs out is aborted: nothing more of it is read.
    // The retry waits are used by the callers that try again (catch-up).
    struct Timeouts
    {
        std::chrono::milliseconds chat{60'000};
        std::chrono::milliseconds summary{30'000};
        // The first wait before another try; each further one doubles, up to
        // the ceiling, and a random part of it is taken (jitter).
        std::chrono::milliseconds retryBase{1'000};
        std::chrono::milliseconds retryCeiling{30'000};
    };

    // A reply larger than this is refused and its reading stopped: far above
    // any real answer (a 1024-token reply streams in well under 1 MiB), low
    // enough that a server sending without end cannot fill memory.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    // A discussion turn's reply and what it cost.
    struct ChatReply
    {
        QString text;
        CompanionUsage usage;
    };
    // Called with the whole reply text so far, as it is written.
    using TextListener = std::function<void(const QString &)>;

    ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress = defaultBaseAddress());
    ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress, Timeouts timeouts);

    [[nodiscard]] static QUrl defaultBaseAddress();
    [[nodiscard]] const QUrl &baseAddress() const { return m_baseAddress; }
    [[nodiscard]] const Timeouts &timeouts() const { return m_timeouts; }
    // Why the key may not be sent to `address`, or nothing when it may: only
    // over HTTPS, or to this computer itself.
    [[nodiscard]] static std::optional<QString> addressProblem(const QUrl &address);

    // Whether the discussion's context (summaries, pages and the discussion
    // so far) is marked for the prompt cache, besides the fixed prompt. On by
    // default; off gives the request with the fixed prompt cached alone.
    void setContextCaching(bool on) { m_contextCaching = on; }

    static constexpr const char *model = "claude-haiku-4-5-20251001";
    static constexpr const char *apiVersion = "2023-06-01";

    // A discussion turn. `messages` is the JSON array of {"role", "content"}
    // turns, sent as it is; `pagesText` and `summariesText` become extra
    // system blocks when not empty. Gives the reply text. Throws Failure; a
    // failure that looks like an unreachable service reads "Network error: ...".
    [[nodiscard]] QCoro::Task<QString> chat(Book book, Json messages, QString pagesText,
                                            QString summariesText) const;
    // The same turn, streamed: `onText` hears the reply as it is written.
    // A stream cut off or broken by an error event throws ApiFailure with
    // the part that had arrived in `partialReply`.
    [[nodiscard]] QCoro::Task<ChatReply> chatStreamed(Book book, Json messages, QString pagesText,
                                                      QString summariesText, TextListener onText) const;
    // A telegram-style summary of one page; `pageNumber` is 1-based.
    // Throws ApiFailure, transport failures with the network client's own
    // text; retryable() tells whether another try may succeed.
    [[nodiscard]] QCoro::Task<QString> summarizePage(Book book, QString pageText, int pageNumber) const;
    // One summary for the span startPage..endPage from the summaries of the
    // tier below that lie in it, in page order. Throws ApiFailure.
    [[nodiscard]] QCoro::Task<QString> summarizeSummaries(int startPage, int endPage,
                                                          QList<PageSummary> summaries) const;

    // The text of the discussion request `chat` would send, for display.
    [[nodiscard]] QString buildDebugPrompt(const Book &book, const Json &messages, const QString &pagesText,
                                           const QString &summariesText) const;

    // The system prompt of a discussion turn.
    [[nodiscard]] static QString _buildChatSystemPrompt(const Book &book);

    // Rough input token counts, for showing a request's cost before it is
    // sent: about four characters of text to a token.
    [[nodiscard]] static qint64 estimateTokens(const QString &text);
    [[nodiscard]] static qint64 estimateChatTokens(const Book &book, const Json &messages,
                                                   const QString &pagesText, const QString &summariesText);
    [[nodiscard]] static qint64 estimatePageSummaryTokens(const Book &book, const QString &pageText);
    [[nodiscard]] static qint64 estimateSpanSummaryTokens(int summaries);

    // The "system" and "messages" of a discussion turn as sent.
    [[nodiscard]] Json chatSystem(const Book &book, const QString &pagesText,
                                  const QString &summariesText) const;
    [[nodiscard]] Json chatMessages(Json messages) const;

private:
    struct Answer
    {
        int status = 0;
        QByteArray body; // empty when the answer was streamed
        std::optional<std::chrono::milliseconds> retryAfter;
        bool streamed = false;
        QUrl location; // where a 307 or 308 sends the request on
    };

    [[nodiscard]] QByteArray requestBody(int maxTokens, Json system, Json messages,
                                         bool stream = false) const;
    // Sends one request and reads its answer, following a redirect on the
    // same server; a streamed answer goes to
    // `stream` as it arrives. Throws ApiFailure for a time-out (with
    // `timeoutMessage`), a dropped connection or an oversized answer.
    [[nodiscard]] QCoro::Task<Answer> post(QByteArray body, std::chrono::milliseconds timeout,
                                           QString timeoutMessage, MessageStream *stream = nullptr) const;
    // One request to `address`, its redirect left to post().
    [[nodiscard]] QCoro::Task<Answer> postOnce(QUrl address, QByteArray body,
                                               std::chrono::milliseconds timeout, QString timeoutMessage,
                                               MessageStream *stream) const;
    [[nodiscard]] static QString readReply(const Answer &answer);

    QNetworkAccessManager &m_network;
    QString m_apiKey;
    QUrl m_baseAddress;
    Timeouts m_timeouts;
    bool m_contextCaching = true;
};
