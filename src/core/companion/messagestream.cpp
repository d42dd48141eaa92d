#include "messagestream.h"

#include "util/json.h"

#include <algorithm>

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

// A member of an event read as its kind or not at all: a member of
// another kind, or one inside a value that is not an object, counts as
// missing rather than ending the reading in the JSON library's own error.
std::string textAt(const Json *object, std::string_view key)
{
    const Json *value = object ? json::find(*object, key) : nullptr;
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

qint64 integerAt(const Json &object, std::string_view key)
{
    const Json *value = json::find(object, key);
    return value && value->is_number_integer() ? value->get<qint64>() : -1;
}

} // namespace

void MessageStream::feed(QByteArrayView bytes)
{
    // What was pending holds no line end, so only the new bytes are searched:
    // a long line arriving in many small pieces is not scanned again each time.
    const qsizetype fresh = m_pending.size();
    m_pending.append(bytes.data(), bytes.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', std::max(from, fresh));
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
    const std::string type = textAt(&event, "type");
    if (type == "message_start") {
        const Json *message = json::find(event, "message");
        if (const Json *usage = message ? json::find(*message, "usage") : nullptr)
            takeUsage(*usage, m_usage);
    } else if (type == "content_block_start") {
        m_hasContent = true;
        if (integerAt(event, "index") == 0) {
            const Json *block = json::find(event, "content_block");
            m_textBlock = textAt(block, "type") == "text";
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
        if (integerAt(event, "index") != 0 || !m_textBlock)
            return;
        const Json *delta = json::find(event, "delta");
        if (textAt(delta, "type") != "text_delta")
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
        const std::string kind = textAt(error, "type");
        // The same kinds a failing status would say: busy, limited or broken.
        const bool retryable =
            kind == "overloaded_error" || kind == "rate_limit_error" || kind == "api_error";
        throw ApiFailure(u"Claude API error: "_s + message.value_or(QString::fromUtf8(data)),
                         ApiFailure::Cause::stream, retryable);
    }
}
