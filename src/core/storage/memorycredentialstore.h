#pragma once

#include "credentialstore.h"

// Holds the secret in memory: a stand-in for a working system store in
// tests, or, made with `persistent` false, for a machine without one.
class MemoryCredentialStore : public CredentialStore
{
public:
    explicit MemoryCredentialStore(bool persistent = true) : m_persistent(persistent) {}

    QCoro::Task<std::optional<QString>> read() override
    {
        // A copy, not the member: see CONTRIBUTING.md, Coroutines.
        std::optional<QString> copy = m_secret;
        co_return copy;
    }
    QCoro::Task<void> write(const QString &secret) override
    {
        m_secret = secret;
        co_return;
    }
    QCoro::Task<void> remove() override
    {
        m_secret.reset();
        co_return;
    }
    [[nodiscard]] bool isPersistent() const override { return m_persistent; }

private:
    bool m_persistent;
    std::optional<QString> m_secret;
};
