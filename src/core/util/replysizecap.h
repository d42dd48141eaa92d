#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

// Takes in the body of a reply as it arrives and aborts the reply the moment
// it is known to be larger than `maxBytes`: by its Content-Length before
// any of the body, or else by the bytes received. Never more than
// `maxBytes` and one network read are held, here or in the reply's own
// buffer, so a server that sends without end costs no more memory than an
// answer at the limit. Made before the reply has any data; lives as the
// reply's child.
class ReplySizeCap : public QObject
{
public:
    ReplySizeCap(QNetworkReply *reply, qint64 maxBytes) : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
    {
        // The reply reads from the network only as far as this much is
        // waiting to be taken.
        reply->setReadBufferSize(kReadBuffer);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { checkDeclaredLength(); });
        connect(reply, &QIODevice::readyRead, this, [this] { take(); });
        checkDeclaredLength();
    }

    // Whether the reply was aborted for its size.
    [[nodiscard]] bool exceeded() const { return m_exceeded; }

    // The whole body once the reply has finished (empty when exceeded).
    [[nodiscard]] QByteArray takeBody()
    {
        take();
        return m_exceeded ? QByteArray() : std::move(m_body);
    }

    static constexpr qint64 kReadBuffer = 256 * 1024;

private:
    void checkDeclaredLength()
    {
        if (!m_reply || m_exceeded)
            return;
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > m_maxBytes)
            refuse();
    }

    void take()
    {
        if (!m_reply || m_exceeded)
            return;
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        if (qint64(m_body.size()) + available > m_maxBytes) {
            refuse();
            return;
        }
        m_body += m_reply->read(available);
    }

    void refuse()
    {
        m_exceeded = true;
        m_body = QByteArray();
        m_reply->abort();
    }

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_exceeded = false;
};
