#pragma once

#include "util/failure.h"

// The settings were saved and the API key is in use, but it is held only in
// memory and is gone when Ambleleaf closes: the credential store refused it
// or there is none. Its own type, so that a screen can tell this apart from
// a save that failed.
class KeyNotKeptError : public Failure
{
public:
    // `reason` is what the credential store answered; empty when there is
    // no store at all.
    explicit KeyNotKeptError(const QString &reason = {}) : Failure(textFor(reason)) {}

    // The warning for a machine without a system credential store.
    [[nodiscard]] static QString noKeychainText()
    {
        return QStringLiteral("No system keychain is available: an API key you enter is kept only until "
                              "Ambleleaf closes, and is never written to disk.");
    }

    // The warning for a store that did not take the key, with its answer.
    [[nodiscard]] static QString textFor(const QString &reason)
    {
        if (reason.isEmpty())
            return noKeychainText();
        return QStringLiteral("The system keychain did not take your API key (%1): it is kept only until "
                              "Ambleleaf closes, and is never written to disk.")
            .arg(reason);
    }
};
