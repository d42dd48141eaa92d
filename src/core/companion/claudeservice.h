#pragma once

#include "models/book.h"
#include "models/pagesummary.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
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
    struct Timeouts
    {
        std::chrono::milliseconds chat{60'000};
        std::chrono::milliseconds summary{30'000};
    };

    ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress = defaultBaseAddress());
    ClaudeService(QNetworkAccessManager &network, QString apiKey, QUrl baseAddress, Timeouts timeouts);

    [[nodiscard]] static QUrl defaultBaseAddress();
    [[nodiscard]] const QUrl &baseAddress() const { return m_baseAddress; }

    static constexpr const char *model = "claude-haiku-4-5-20251001";
    static constexpr const char *apiVersion = "2023-06-01";

    // A discussion turn. `messages` is the JSON array of {"role", "content"}
    // turns, sent as it is; `pagesText` and `summariesText` become extra
    // system blocks when not empty. Gives the reply text. Throws Failure; a
    // failure that looks like an unreachable service reads "Network error: ...".
    [[nodiscard]] QCoro::Task<QString> chat(Book book, Json messages, QString pagesText,
                                            QString summariesText) const;
    // A telegram-style summary of one page; `pageNumber` is 1-based.
    // Throws Failure, transport failures with the network client's own text.
    [[nodiscard]] QCoro::Task<QString> summarizePage(Book book, QString pageText, int pageNumber) const;
    // One summary for the span startPage..endPage from the summaries of the
    // tier below that lie in it, in page order. Throws Failure.
    [[nodiscard]] QCoro::Task<QString> summarizeSummaries(int startPage, int endPage,
                                                          QList<PageSummary> summaries) const;

    // The text of the discussion request `chat` would send, for display.
    [[nodiscard]] QString buildDebugPrompt(const Book &book, const Json &messages, const QString &pagesText,
                                           const QString &summariesText) const;

    // The system prompt of a discussion turn.
    [[nodiscard]] static QString _buildChatSystemPrompt(const Book &book);

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };

    [[nodiscard]] QByteArray requestBody(int maxTokens, Json system, Json messages) const;
    // Sends one request; nullopt when no answer came within `timeout`.
    [[nodiscard]] QCoro::Task<std::optional<Answer>> post(QByteArray body,
                                                          std::chrono::milliseconds timeout) const;
    [[nodiscard]] static QString readReply(const Answer &answer);

    QNetworkAccessManager &m_network;
    QString m_apiKey;
    QUrl m_baseAddress;
    Timeouts m_timeouts;
};
