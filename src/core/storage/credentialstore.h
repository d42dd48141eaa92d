#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Where the reader's API key lives: one secret item, read at start-up and
// replaced or removed when the key changes. A store that answers with a
// refusal (locked, access denied, a prompt the reader cancelled) throws
// Failure whose message is the store's own words, without context: the
// storage service says what was being done.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(const QString &secret) = 0;
    virtual QCoro::Task<void> remove() = 0;

    // False when no system store answered and the secret is held in memory
    // for this run only. The reader is told, since the key will not survive
    // a restart.
    [[nodiscard]] virtual bool isPersistent() const = 0;
};
