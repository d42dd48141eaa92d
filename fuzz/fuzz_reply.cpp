// Reads arbitrary bytes as a Messages API answer, the way the companion
// does: as a server-sent-events stream fed piece by piece, and as the body
// of a whole answer, successful or failed, arriving over a reply. A byte
// 0x01 in the input marks where one network piece ends and the next one
// begins (it is not part of the body), so the fuzzer chooses the piece
// boundaries. A Failure is a right answer; a crash, a hang, unbounded
// memory or any other exception is not. The stream must read the same
// whether its bytes come whole or in pieces.
#include "companion/apifailure.h"
#include "companion/claudeservice.h"
#include "companion/messagestream.h"
#include "models/book.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr char pieceMark = '\x01';

// An answer that arrives a piece per turn of the event loop, with the
// status and headers the harness chose, and never touches the network.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QNetworkRequest &request, int status, const QByteArray &contentType,
                QList<QByteArray> pieces, QObject *parent)
        : QNetworkReply(parent), m_pieces(std::move(pieces))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::PostOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setRawHeader("retry-after", "2");
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] { next(); });
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_pieces.clear();
        m_buffer.clear();
        setError(OperationCanceledError, u"aborted"_s);
        setFinished(true);
        Q_EMIT finished();
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override
    {
        return m_buffer.size() + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_buffer.size());
        std::memcpy(data, m_buffer.constData(), size_t(count));
        m_buffer.remove(0, count);
        return count;
    }

private:
    void next()
    {
        if (isFinished())
            return;
        if (m_pieces.isEmpty()) {
            setFinished(true);
            Q_EMIT finished();
            return;
        }
        m_buffer += m_pieces.takeFirst();
        Q_EMIT readyRead();
        QTimer::singleShot(0, this, [this] { next(); });
    }

    QList<QByteArray> m_pieces;
    QByteArray m_buffer;
};

class CannedNetwork : public QNetworkAccessManager
{
public:
    int status = 200;
    QByteArray contentType;
    QList<QByteArray> pieces;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new CannedReply(request, status, contentType, pieces, this);
    }
};

struct StreamRead
{
    QString text;
    bool complete = false;
    bool hasContent = false;
    CompanionUsage usage;
    std::optional<QString> failure;

    friend bool operator==(const StreamRead &, const StreamRead &) = default;
};

StreamRead readStream(const QList<QByteArray> &pieces)
{
    MessageStream stream;
    QString heard;
    stream.onText = [&heard](const QString &text) {
        // The text so far only ever grows.
        if (!text.startsWith(heard))
            __builtin_trap();
        heard = text;
    };
    StreamRead read;
    try {
        for (const QByteArray &piece : pieces)
            stream.feed(piece);
    } catch (const Failure &failure) {
        read.failure = failure.message();
    }
    read.text = stream.text();
    read.complete = stream.complete();
    read.hasContent = stream.hasContent();
    read.usage = stream.usage();
    return read;
}

template <typename T> void expectAnswerOrFailure(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const Failure &) {
        // A refusal is a right answer to bad bytes.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static auto app = std::make_unique<QCoreApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> pieces = input.split(pieceMark);
    const QByteArray whole = pieces.join();

    // The stream itself: in the fuzzer's pieces, whole, and a byte at a time
    // for short inputs (where every boundary is a different place).
    const StreamRead inPieces = readStream(pieces);
    const StreamRead inOne = readStream({whole});
    if (!(inPieces == inOne))
        __builtin_trap();
    if (whole.size() <= 512) {
        QList<QByteArray> bytes;
        for (const char byte : whole)
            bytes.append(QByteArray(1, byte));
        if (!(readStream(bytes) == inOne))
            __builtin_trap();
    }

    // The same bytes as an answer over the network: a stream, a whole
    // successful answer to a discussion turn and to a summary, and a failed one.
    const ClaudeService::Timeouts timeouts;
    CannedNetwork network;
    network.pieces = pieces;
    const ClaudeService service(network, u"key"_s, QUrl(u"http://127.0.0.1:9"_s), timeouts);
    Book book;
    book.id = u"b"_s;
    book.title = u"T"_s;
    book.author = u"A"_s;
    const Json messages = Json::array({Json::object({{"role", "user"}, {"content", "Hello?"}})});

    network.status = 200;
    network.contentType = "text/event-stream";
    QCoro::Task<ClaudeService::ChatReply> streamed =
        service.chatStreamed(book, messages, QString(), QString(), ClaudeService::TextListener());
    expectAnswerOrFailure(std::move(streamed));

    network.contentType = "application/json";
    QCoro::Task<ClaudeService::ChatReply> answered =
        service.chatStreamed(book, messages, QString(), QString(), ClaudeService::TextListener());
    expectAnswerOrFailure(std::move(answered));
    QCoro::Task<QString> summary = service.summarizePage(book, u"Page."_s, 1);
    expectAnswerOrFailure(std::move(summary));

    network.status = 529;
    QCoro::Task<QString> failed = service.summarizePage(book, u"Page."_s, 1);
    try {
        syncWait(std::move(failed));
        __builtin_trap(); // a failing status is never an answer
    } catch (const Failure &) {
    }
    return 0;
}
