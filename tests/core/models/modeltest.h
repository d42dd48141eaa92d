#pragma once

// Small helpers shared by the record tests.

#include "util/failure.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>

#include <utility>

// Parses a JSON text given as bytes.
inline Json parseText(const QByteArray &text)
{
    return json::parse(std::string_view(text.constData(), size_t(text.size())));
}

// The message of the TypeError that `read` throws, or a text that says it
// did not throw one, for comparing with the expected message.
template <typename Read>
QString typeErrorOf(Read &&read)
{
    try {
        std::forward<Read>(read)();
    } catch (const TypeError &error) {
        return error.message();
    } catch (const Failure &failure) {
        return QStringLiteral("(not a TypeError) ") + failure.message();
    }
    return QStringLiteral("(no failure)");
}
