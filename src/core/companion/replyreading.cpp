#include "replyreading.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

// Everything one reading shares with the connections that drive it. The
// waiting coroutine is resumed once, by whichever ending comes first.
struct Reading
{
    QPointer<QNetworkReply> reply;
    qint64 maxBytes = 0;
    qint64 received = 0;
    std::function<void(QByteArrayView)> onPiece;
    ReplyReading::Outcome outcome;
    bool ended = false;
    std::coroutine_handle<> waiter;
    QObject guard; // carries every connection; gone with the reading

    void end(ReplyReading::End how)
    {
        if (ended)
            return;
        ended = true;
        outcome.end = how;
        if (reply)
            QObject::disconnect(reply, nullptr, &guard, nullptr);
        if (how != ReplyReading::End::finished && reply && reply->isRunning())
            reply->abort();
        // Resumed from the event loop, not from inside the signal that
        // ended the reading: the waiting coroutine may end the reading, and
        // with it the timer or connection still emitting.
        if (const std::coroutine_handle<> resume = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
    }

    void take()
    {
        if (ended || !reply)
            return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty())
            return;
        received += piece.size();
        if (received > maxBytes) {
            end(ReplyReading::End::tooLarge);
            return;
        }
        try {
            onPiece(piece);
        } catch (...) {
            outcome.error = std::current_exception();
            end(ReplyReading::End::refused);
        }
    }

    struct Wait
    {
        Reading *reading;
        [[nodiscard]] bool await_ready() const noexcept { return reading->ended; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { reading->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

} // namespace

QCoro::Task<ReplyReading::Outcome> ReplyReading::read(QPointer<QNetworkReply> reply,
                                                      std::chrono::milliseconds timeout, qint64 maxBytes,
                                                      std::function<void(QByteArrayView)> onPiece)
{
    auto reading = std::make_shared<Reading>();
    reading->reply = reply;
    reading->maxBytes = maxBytes;
    reading->onPiece = std::move(onPiece);
    Reading *raw = reading.get();
    if (!reply) {
        raw->end(End::finished);
    } else {
        QObject::connect(reply, &QIODevice::readyRead, &raw->guard, [raw] { raw->take(); });
        QObject::connect(reply, &QNetworkReply::finished, &raw->guard, [raw] {
            raw->take();
            raw->end(End::finished);
        });
        QObject::connect(reply, &QObject::destroyed, &raw->guard, [raw] { raw->end(End::finished); });
        auto *timer = new QTimer(&raw->guard);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &raw->guard, [raw] { raw->end(End::timedOut); });
        timer->start(timeout);
        // What came before the wait began.
        raw->take();
        if (reply->isFinished())
            raw->end(End::finished);
    }
    co_await Reading::Wait{raw};
    Outcome outcome = raw->outcome;
    co_return outcome;
}
