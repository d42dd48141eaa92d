#include "keychaincredentialstore.h"

#include "util/failure.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// Errors that mean "there is no usable store here", as opposed to a store
// that answered and refused. OtherError is what a missing session bus
// gives, but also what a cancelled unlock prompt gives: once the store has
// answered, it is a refusal, and the key must not quietly go to memory.
bool meansNoStore(QKeychain::Error error, bool answeredBefore)
{
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented)
        return true;
    return error == QKeychain::OtherError && !answeredBefore;
}

// The store's own words, for the storage service to put in context.
[[noreturn]] void refuse(const QKeychain::Job &job)
{
    const QString answer = job.errorString();
    throw Failure(answer.isEmpty() ? u"the keychain gave no reason"_s : answer);
}

template <typename JobT> QCoro::Task<QKeychain::Error> run(JobT *job)
{
    job->setAutoDelete(false);
    // Never let the library fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read()
{
    if (m_fallback) {
        std::optional<QString> copy = m_memory; // not the member: see CONTRIBUTING.md, Coroutines
        co_return copy;
    }
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(m_account);
    const QKeychain::Error error = co_await run(&job);
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
        m_answered = true;
        if (error == QKeychain::NoError)
            co_return job.textData();
        co_return std::nullopt;
    }
    if (meansNoStore(error, m_answered)) {
        m_fallback = true;
        co_return std::nullopt;
    }
    refuse(job);
}

QCoro::Task<void> KeychainCredentialStore::write(const QString &secret)
{
    if (!m_fallback) {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(m_account);
        job.setTextData(secret);
        const QKeychain::Error error = co_await run(&job);
        if (error == QKeychain::NoError) {
            m_answered = true;
            co_return;
        }
        if (!meansNoStore(error, m_answered))
            refuse(job);
        m_fallback = true;
    }
    m_memory = secret;
}

QCoro::Task<void> KeychainCredentialStore::remove()
{
    m_memory.reset();
    if (m_fallback)
        co_return;
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(m_account);
    const QKeychain::Error error = co_await run(&job);
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
        m_answered = true;
        co_return;
    }
    if (meansNoStore(error, m_answered)) {
        m_fallback = true;
        co_return;
    }
    refuse(job);
}
