#pragma once

#include <QString>

#include <stdexcept>

// Every failure the reader may see carries a message. Screens show text(),
// which reads "Exception: " followed by the message.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] QString text() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// A JSON value of the wrong kind, or a required key that is missing.
class TypeError : public Failure
{
public:
    using Failure::Failure;
};
