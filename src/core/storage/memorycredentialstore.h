#pragma once

#include "credentialstore.h"

// Holds the secret for this run only. Used where no system store answers,
// and by tests.
class MemoryCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        // An explicit copy: GCC 12 moves a member named in co_return.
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
    [[nodiscard]] bool isPersistent() const override { return false; }

private:
    std::optional<QString> m_secret;
};
