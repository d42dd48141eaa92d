#include "tourpeers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// A cover in one of a few muted colours, chosen by the path.
QByteArray drawnCover(const QByteArray &path)
{
    static const QColor tones[] = {QColor(0x3E5C76), QColor(0x7A4E3B), QColor(0x4F6D4A), QColor(0x6B4C7A),
                                   QColor(0x8A6D3B)};
    const QColor tone = tones[qHash(path) % std::size(tones)];
    QImage image(180, 270, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, tone.lighter(130));
    gradient.setColorAt(1, tone.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 110), 2));
    painter.drawRect(image.rect().adjusted(12, 12, -12, -12));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

TourPeers::TourPeers(const QString &fixtures) : m_messages(apiKey)
{
    m_listening = m_catalogue.listen() && m_messages.listen();
    if (!m_listening)
        return;
    QFile listing(QDir(fixtures).filePath(u"catalogue/books_default_page1_2025.json"_s));
    QByteArray body = listing.open(QIODevice::ReadOnly) ? listing.readAll() : QByteArray();
    body.replace("https://www.gutenberg.org", m_catalogue.url().toString().toUtf8());
    m_catalogue.route("GET", "/books", FakeHttpResponse::json(body));
    m_catalogue.setFallback([](const FakeHttpRequest &request) {
        if (request.path.endsWith(".jpg"))
            return FakeHttpResponse::ok(drawnCover(request.path), "image/jpeg");
        // A download shows its progress for the whole scene, then fails, so
        // nothing is added behind a later scene's back.
        return FakeHttpResponse::withStatus(404).withDelay(120'000);
    });
    m_messages.setLatency(6000);
    m_messages.setResponder([](const FakeHttpRequest &, const Json &) {
        return FakeMessagesApi::success(u"A short summary."_s);
    });
}

ServiceAddresses TourPeers::addresses() const
{
    ServiceAddresses addresses = ServiceAddresses::defaults();
    addresses.catalogue = m_catalogue.url();
    addresses.bookSite = m_catalogue.url();
    addresses.messagesApi = m_messages.baseAddress();
    return addresses;
}
