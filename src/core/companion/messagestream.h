#pragma once

#include "companion/apifailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// What a discussion turn cost, as the Messages API reports it.
struct CompanionUsage
{
    qint64 inputTokens = 0; // input read afresh
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;  // input read from the prompt cache
    qint64 cacheWriteTokens = 0; // input written to the prompt cache

    friend bool operator==(const CompanionUsage &, const CompanionUsage &) = default;
};

// A streamed answer of the Messages API (server-sent events), read as its
// bytes arrive. The reply is the text of the first content block; the
// answer is complete only once "message_stop" has come, so a stream that
// just stops is known to be cut off. An "error" event throws ApiFailure.
class MessageStream
{
public:
    // Called with the whole text so far after every piece of it.
    std::function<void(const QString &)> onText;

    void feed(QByteArrayView bytes);

    [[nodiscard]] bool complete() const { return m_complete; }
    // Whether the answer held any content block at all.
    [[nodiscard]] bool hasContent() const { return m_hasContent; }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const CompanionUsage &usage() const { return m_usage; }

private:
    void line(QByteArrayView line);
    void dispatch();

    QByteArray m_pending; // an unfinished line
    QByteArray m_event;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_textBlock = false; // the first content block is text
    bool m_hasContent = false;
    bool m_complete = false;
    QString m_text;
    CompanionUsage m_usage;
};
