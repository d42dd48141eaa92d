#pragma once

#include <QString>

#include <stdexcept>

// Every failure the reader may see carries a message. Screens show text(),
// the message in plain words: no "Exception: " or other programmer's
// wording goes before it.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {}

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] QString text() const { return m_message; }
    // The form the command-line tool prints on its error stream, "Exception: "
    // and the message, which scripts around the tool read.
    [[nodiscard]] QString consoleText() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// What a screen shows for anything thrown: a Failure's own text, or what
// any other exception says.
[[nodiscard]] inline QString failureText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error))
        return failure->text();
    return QString::fromUtf8(error.what());
}

// A JSON value of the wrong kind, or a required key that is missing.
class TypeError : public Failure
{
public:
    using Failure::Failure;
};
