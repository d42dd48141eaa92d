#pragma once

#include "credentialstore.h"

// The secret in the operating system's credential store (the Secret Service
// on Linux, the Keychain on macOS). When there is no store, the secret is
// kept in memory for this run and never written anywhere else. A store
// that is there but refuses (locked, denied, a cancelled prompt) throws.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Ambleleaf"),
                                     QString account = QStringLiteral("anthropic-api-key"));

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(const QString &secret) override;
    QCoro::Task<void> remove() override;
    [[nodiscard]] bool isPersistent() const override { return !m_fallback; }

private:
    QString m_service;
    QString m_account;
    bool m_fallback = false;
    bool m_answered = false;         // the store has answered once: it exists
    std::optional<QString> m_memory; // only while m_fallback
};
