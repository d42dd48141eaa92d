#include "keychaincredentialstore.h"

#include "util/failure.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// Errors that mean "there is no usable store here", as opposed to a store
// that answered and refused.
bool meansNoStore(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

template <typename JobT>
QCoro::Task<QKeychain::Error> run(JobT *job)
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
{
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read()
{
    if (m_fallback) {
        std::optional<QString> copy = m_memory; // GCC 12 would move a member named in co_return
        co_return copy;
    }
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(m_account);
    const QKeychain::Error error = co_await run(&job);
    if (error == QKeychain::NoError)
        co_return job.textData();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (meansNoStore(error)) {
        m_fallback = true;
        co_return std::nullopt;
    }
    throw Failure(u"Could not read the API key from the credential store: %1"_s.arg(job.errorString()));
}

QCoro::Task<void> KeychainCredentialStore::write(const QString &secret)
{
    if (!m_fallback) {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(m_account);
        job.setTextData(secret);
        const QKeychain::Error error = co_await run(&job);
        if (error == QKeychain::NoError)
            co_return;
        if (!meansNoStore(error))
            throw Failure(u"Could not save the API key in the credential store: %1"_s.arg(job.errorString()));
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
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        co_return;
    if (meansNoStore(error)) {
        m_fallback = true;
        co_return;
    }
    throw Failure(u"Could not remove the API key from the credential store: %1"_s.arg(job.errorString()));
}
