#pragma once

#include "util/failure.h"

#include <QString>

#include <chrono>
#include <optional>

// A request to the Messages API that did not give an answer, with what a
// caller needs to decide whether to try again: busy or rate-limited
// services, server faults, time-outs and dropped connections are worth
// another try; a refused key or a malformed request is not. The message is
// what the reader is shown.
class ApiFailure : public Failure
{
public:
    enum class Cause {
        status,    // the service answered with a failing status
        timeout,   // no whole answer in time
        transport, // the connection failed or dropped
        stream,    // the streamed answer broke off or reported an error
        refused,   // the answer was malformed or too large
    };

    ApiFailure(const QString &message, Cause cause, bool retryable, int status = 0,
               std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
        : Failure(message), m_cause(cause), m_retryable(retryable), m_status(status), m_retryAfter(retryAfter)
    {}

    [[nodiscard]] Cause cause() const { return m_cause; }
    [[nodiscard]] bool retryable() const { return m_retryable; }
    // The HTTP status, 0 when none was received.
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] bool rateLimited() const { return m_status == 429; }
    // How long the service asked to wait before the next request.
    [[nodiscard]] std::optional<std::chrono::milliseconds> retryAfter() const { return m_retryAfter; }

    // The part of a streamed reply that arrived before it failed.
    QString partialReply;

private:
    Cause m_cause;
    bool m_retryable;
    int m_status;
    std::optional<std::chrono::milliseconds> m_retryAfter;
};
