#pragma once

#include "companion/logwriter.h"
#include "models/chatmessage.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Keeps a reply in the reading log while it is being written, marked as
// cut off, so that a broken connection, a quit or a killed process loses at
// most the last moments of what was paid for. The first text is stored at
// once, then what has come since every `interval`, and all of it when the
// application is about to quit. Once the application quits the send it
// belongs to must store nothing more: the state it would write through may
// be gone by the time its request ends.
class ReplyKeeper : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    // `draft` is the reply as it will be stored: its id, time and mark.
    ReplyKeeper(LogWriter writer, ChatMessage draft, std::chrono::milliseconds interval = defaultInterval);
    ~ReplyKeeper() override;

    // The whole reply so far.
    void grow(const QString &soFar);
    // Stores what has come and not been stored yet, now.
    void keepNow();
    // No more periodic stores: the reply is about to be stored whole.
    void stop();
    // The application is quitting (or has quit): nothing more may be stored.
    [[nodiscard]] bool quitting() const { return m_quitting; }
    // How many times the reply has been stored.
    [[nodiscard]] int stores() const { return m_stores; }

private:
    void quit();

    LogWriter m_writer;
    ChatMessage m_draft;
    QString m_kept; // the text last stored
    QTimer m_timer;
    bool m_stopped = false;
    bool m_quitting = false;
    int m_stores = 0;
};
