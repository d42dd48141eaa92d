#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkReply>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

// Reads a network reply piece by piece as it arrives, so that a streamed
// answer can be shown while it is written and a hostile server cannot fill
// memory: the reply is aborted the moment its time has run out or it has
// grown past the size cap, and nothing more of it is read.
struct ReplyReading
{
    enum class End {
        finished, // the reply ended by itself (or its connection failed)
        timedOut, // the deadline passed; the reply was aborted
        tooLarge, // more bytes than the cap; the reply was aborted
        refused,  // the piece handler threw; the reply was aborted
    };

    struct Outcome
    {
        End end = End::finished;
        std::exception_ptr error; // what the piece handler threw
    };

    // Each piece goes to `onPiece` as it arrives; a throw there aborts the
    // reply and is handed back in the outcome. The reply is not deleted.
    static QCoro::Task<Outcome> read(QPointer<QNetworkReply> reply, std::chrono::milliseconds timeout,
                                     qint64 maxBytes, std::function<void(QByteArrayView)> onPiece);
};
