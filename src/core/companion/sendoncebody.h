#pragma once

#include <QByteArray>
#include <QIODevice>

// The body of a paid request, readable from the start once.
//
// When a connection closes or resets before any answer comes, Qt's HTTP
// client rewinds the body and sends the request again on a new connection,
// unseen. If that second try hears nothing, the reader waits out the whole
// time limit without a word of the first failure; if it is answered, a
// retry of ours would pay a third time. This body refuses the rewind, so
// the client reports the first failure at once (as ContentReSendError) and
// whether to try again stays the caller's choice.
//
// Once an answer has begun (answerBegan()), the client may rewind the body
// as it tidies up; that sends nothing.
class SendOnceBody : public QIODevice
{
    Q_OBJECT
public:
    explicit SendOnceBody(QByteArray body, QObject *parent = nullptr);

    void answerBegan() { m_answered = true; }
    [[nodiscard]] bool rewindRefused() const { return m_rewindRefused; }

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return m_body.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    bool m_read = false; // some of the body has gone out
    bool m_answered = false;
    bool m_rewindRefused = false;
};
