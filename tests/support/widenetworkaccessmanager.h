#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>

// Only for a test that must see more than six requests in flight at the
// server (the catch-up's limit of ten): Qt 6.4 opens at most six HTTP/1.1
// connections to one host and queues the rest, while the real Messages API
// takes them all at once over HTTP/2. This manager spreads requests over
// separate connection pools (Qt keys a pool by the peer verify name too,
// which plain HTTP otherwise ignores); requests themselves are unchanged.
// Benchmarks use the app's own manager instead.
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
