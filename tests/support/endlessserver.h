#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>

// A server on 127.0.0.1 that answers every request with 200 and a body
// that does not end: it writes whenever the client has taken what it sent,
// up to `limit` bytes, then closes. A client that caps what it reads hangs
// up long before. Content-Length is declared only when asked for, as a
// server may lie about it. Paths listed in `missing` get 404 instead.
class EndlessServer
{
public:
    explicit EndlessServer(QByteArray contentType, std::optional<qint64> declaredLength = std::nullopt,
                           qint64 limit = 64 * 1024 * 1024)
        : m_contentType(std::move(contentType)), m_declaredLength(declaredLength), m_limit(limit)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    [[nodiscard]] QUrl url(const QString &path = {}) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QList<QByteArray> missing;
    // Body bytes written to every connection together.
    qint64 bodyBytesSent = 0;
    // Connections the client closed before the body reached `limit`.
    int hungUp = 0;

private:
    struct Connection
    {
        QByteArray received;
        bool answering = false;
        bool done = false;
        qint64 sent = 0;
    };

    void serve(QTcpSocket *socket)
    {
        auto state = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, state] {
            if (!state->done)
                ++hungUp;
            socket->deleteLater();
        });
        auto pump = [this, socket, state] {
            // Only as much as the socket has taken: the client's reading,
            // not this loop, decides how fast the body goes.
            while (!state->done && socket->bytesToWrite() < 256 * 1024) {
                if (state->sent >= m_limit) {
                    state->done = true;
                    socket->disconnectFromHost();
                    return;
                }
                static const QByteArray chunk =
                    QByteArray("A line of a book that never ends.\n").repeated(2000);
                socket->write(chunk);
                state->sent += chunk.size();
                bodyBytesSent += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state, pump] {
            state->received += socket->readAll();
            if (state->answering || !state->received.contains("\r\n\r\n"))
                return;
            state->answering = true;
            const QByteArray target = state->received.split(' ').value(1);
            if (missing.contains(target.split('?').first())) {
                state->done = true;
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + m_contentType + "\r\n";
            if (m_declaredLength)
                head += "Content-Length: " + QByteArray::number(*m_declaredLength) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            pump();
        });
    }

    QTcpServer m_server;
    QByteArray m_contentType;
    std::optional<qint64> m_declaredLength;
    qint64 m_limit;
};
