#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>

// Resumes the waiting coroutine when the reply has finished or its time has
// run out, whichever comes first; yields whether it finished. With
// `restartOnProgress` every arrival of data starts the time afresh. Every
// wait ends together: the guard object carries every connection. All its
// state is its own, so it works on whichever copy the compiler awaits.
class FinishedWithin
{
public:
    FinishedWithin(QPointer<QNetworkReply> reply, std::chrono::milliseconds timeout,
                   bool restartOnProgress = false)
        : m_reply(std::move(reply)), m_timeout(timeout), m_restartOnProgress(restartOnProgress)
    {}

    [[nodiscard]] bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto *guard = new QObject;
        const auto settle = [this, guard, waiter](bool finished) {
            const std::coroutine_handle<> resume = waiter;
            m_finished = finished;
            delete guard; // ends the other waits before the coroutine goes on
            resume.resume();
        };
        QObject::connect(m_reply, &QNetworkReply::finished, guard, [settle] { settle(true); });
        // A reply destroyed under us (its manager went away) has finished too.
        QObject::connect(m_reply, &QObject::destroyed, guard, [settle] { settle(true); });
        auto *timer = new QTimer(guard);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, guard, [settle] { settle(false); });
        if (m_restartOnProgress) {
            const auto restart = [timer] { timer->start(); };
            QObject::connect(m_reply, &QNetworkReply::metaDataChanged, timer, restart);
            QObject::connect(m_reply, &QNetworkReply::downloadProgress, timer, restart);
        }
        timer->start(m_timeout);
    }

    [[nodiscard]] bool await_resume() const noexcept
    {
        return m_finished || !m_reply || m_reply->isFinished();
    }

private:
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout;
    bool m_restartOnProgress;
    bool m_finished = false;
};
