#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>

// Qt 6.4 opens at most six HTTP/1.1 connections to one host and queues the
// rest, while the real Messages API takes many requests at once over
// HTTP/2. So that a local HTTP/1.1 test server sees every request the
// client has in flight, this manager spreads requests over separate
// connection pools: Qt keys a pool by the peer verify name too, which plain
// HTTP otherwise ignores. Requests themselves are unchanged.
class WideNetworkAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest spread(request);
        spread.setPeerVerifyName(QStringLiteral("pool-%1").arg(m_next++ % pools));
        return QNetworkAccessManager::createRequest(operation, spread, outgoingData);
    }

private:
    static constexpr int pools = 16;
    int m_next = 0;
};
