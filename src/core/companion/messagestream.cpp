#include "messagestream.h"

#include "util/json.h"

using namespace Qt::StringLiterals;

namespace {

qint64 count(const Json &usage, std::string_view key)
{
    const Json *value = json::find(usage, key);
    return value && value->is_number_integer() ? value->get<qint64>() : 0;
}

// The usage members present in `usage` replace those held: the opening
// event reports the input, the closing delta the output.
void takeUsage(const Json &usage, CompanionUsage &into)
{
    if (!usage.is_object())
        return;
    if (usage.contains("input_tokens"))
        into.inputTokens = count(usage, "input_tokens");
    if (usage.contains("output_tokens"))
        into.outputTokens = count(usage, "output_tokens");
    if (usage.contains("cache_read_input_tokens"))
        into.cacheReadTokens = count(usage, "cache_read_input_tokens");
    if (usage.contains("cache_creation_input_tokens"))
        into.cacheWriteTokens = count(usage, "cache_creation_input_tokens");
}

} // namespace

void MessageStream::feed(QByteArrayView bytes)
{
    m_pending.append(bytes.data(), bytes.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', from);
        if (end < 0)
            break;
        QByteArrayView text(m_pending.constData() + from, end - from);
        if (text.endsWith('\r'))
            text.chop(1);
        line(text);
        from = end + 1;
    }
    m_pending.remove(0, from);
}

void MessageStream::line(QByteArrayView text)
{
    if (text.isEmpty()) {
        dispatch();
        return;
    }
    if (text.startsWith(':'))
        return; // a comment, sent to keep the connection alive
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "event") {
        m_event = value.toByteArray();
    } else if (field == "data") {
        if (m_hasData)
            m_data.append('\n');
        m_data.append(value.data(), value.size());
        m_hasData = true;
    }
}

void MessageStream::dispatch()
{
    const QByteArray data = std::exchange(m_data, {});
    m_event.clear();
    if (!std::exchange(m_hasData, false))
        return;
    const Json event = json::parse(std::string_view(data.constData(), size_t(data.size())));
    if (!event.is_object())
        return;
    const std::string type = event.value("type", std::string());
    if (type == "message_start") {
        if (const Json *message = json::find(event, "message"))
            takeUsage(message->value("usage", Json()), m_usage);
    } else if (type == "content_block_start") {
        m_hasContent = true;
        if (event.value("index", -1) == 0) {
            const Json *block = json::find(event, "content_block");
            m_textBlock = block && block->value("type", std::string()) == "text";
            if (m_textBlock) {
                const QString opening = json::optionalString(*block, "text").value_or(QString());
                if (!opening.isEmpty()) {
                    m_text += opening;
                    if (onText)
                        onText(m_text);
                }
            }
        }
    } else if (type == "content_block_delta") {
        // Further blocks are not part of the reply.
        if (event.value("index", -1) != 0 || !m_textBlock)
            return;
        const Json *delta = json::find(event, "delta");
        if (!delta || delta->value("type", std::string()) != "text_delta")
            return;
        m_text += json::requireString(*delta, "text");
        if (onText)
            onText(m_text);
    } else if (type == "message_delta") {
        takeUsage(event.value("usage", Json()), m_usage);
    } else if (type == "message_stop") {
        m_complete = true;
    } else if (type == "error") {
        const Json *error = json::find(event, "error");
        const std::optional<QString> message = error ? json::optionalString(*error, "message") : std::nullopt;
        const std::string kind = error ? error->value("type", std::string()) : std::string();
        // The same kinds a failing status would say: busy, limited or broken.
        const bool retryable = kind == "overloaded_error" || kind == "rate_limit_error" || kind == "api_error";
        throw ApiFailure(u"Claude API error: "_s + message.value_or(QString::fromUtf8(data)), ApiFailure::Cause::stream,
                         retryable);
    }
}
