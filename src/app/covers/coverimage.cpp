/*
 * Loads a QML item's cover from a web address and paints it into the item's rounded shape. A
 * source change, once the component is complete, starts load: it drops any earlier reply, clears
 * the image, checks the address against CoverAddressPolicy and, for a web name when local hosts
 * are not allowed, looks the name up before request sends the GET. finish turns the size-capped
 * body into the image and the status. paint scales the image once per pixel size and fills the
 * corners' path with it. m_reply and m_loadCount mark which reply and which lookup belong to the
 * current source, so older ones change nothing.
 */
#include "coverimage.h"

#include "covers/coveraddress.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "util/replysizecap.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>

CoverImage::CoverImage(QQuickItem *parent) : RoundedItem(parent)
{}

CoverImage::~CoverImage()
{
    dropReply();
}

void CoverImage::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    // Before completion nothing loads; componentComplete calls load once the item is set up.
    if (isComponentComplete())
        load();
}

void CoverImage::componentComplete()
{
    RoundedItem::componentComplete();
    load();
}

void CoverImage::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void CoverImage::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Disconnecting before the abort keeps the aborted reply's finished signal from reaching
    // finish.
    reply->disconnect(this);
    m_cap = nullptr; // goes with the reply
    reply->abort();
    reply->deleteLater();
}

void CoverImage::load()
{
    dropReply();
    ++m_loadCount; // a lookup still under way is for an older source
    m_image = QImage();
    m_scaled = QImage();
    update();
    if (m_source.isEmpty()) {
        setStatus(Null);
        return;
    }
    const QUrl url(m_source);
    QQmlEngine *engine = qmlEngine(this);
    if (!engine || !engine->networkAccessManager()) {
        setStatus(Error);
        return;
    }
    const CoverAddressPolicy policy =
        CoverAddressPolicy::forServices(UiServices::of(engine).state().addresses());
    if (!policy.allows(url)) {
        setStatus(Error);
        return;
    }
    setStatus(Loading);
    // An address literal was already judged by allows(url), and with local hosts allowed a lookup
    // could refuse nothing, so both go straight to the request.
    if (policy.localAllowed() || CoverAddressPolicy::isAddressLiteral(url.host())) {
        request(url);
        return;
    }
    // A web name may still lead to this machine or the local network.
    const int load = m_loadCount;
    // The callback compares its captured load number with m_loadCount, so a lookup started for an
    // older source is ignored when it returns.
    QHostInfo::lookupHost(url.host(), this, [this, load, url, policy](const QHostInfo &host) {
        if (load != m_loadCount)
            return;
        if (!policy.allows(host.addresses())) {
            setStatus(Error);
            return;
        }
        request(url);
    });
}

void CoverImage::request(const QUrl &url)
{
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *network = engine ? engine->networkAccessManager() : nullptr;
    if (!network) {
        setStatus(Error);
        return;
    }
    QNetworkRequest request(url);
    // A cover never changes, so one on disk is used even when it is old, and
    // the library shows its covers without a network.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(transferTimeoutMs);
    // Each redirect must lead where the cover itself could be.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    m_reply = reply;
    m_cap = new ReplySizeCap(reply, maxBytes);
    const CoverAddressPolicy policy =
        CoverAddressPolicy::forServices(UiServices::of(engine).state().addresses());
    // With the user-verified policy each redirect waits for redirectAllowed; a target the policy
    // refuses aborts the reply, which then ends in finish with an error.
    connect(reply, &QNetworkReply::redirected, this, [reply, policy](const QUrl &target) {
        if (policy.allows(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void CoverImage::finish(QNetworkReply *reply)
{
    // Every reply that reaches finish is deleted, even one a newer load has replaced.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QImage image;
    // A network error or a body over the cap leaves the image null, and the status becomes Error.
    if (reply->error() == QNetworkReply::NoError && m_cap && !m_cap->exceeded())
        image = QImage::fromData(m_cap->takeBody());
    m_cap = nullptr;
    if (image.isNull()) {
        setStatus(Error);
        return;
    }
    m_image = std::move(image);
    // Cleared so the next paint scales the new image instead of reusing the old one's copy.
    m_scaled = QImage();
    setStatus(Ready);
    update();
}

void CoverImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    RoundedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        m_scaled = QImage();
}

void CoverImage::paint(QPainter *painter)
{
    const QRectF box = boundingRect();
    if (m_image.isNull() || box.isEmpty())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (box.size() * ratio).toSize();
    if (m_scaled.size() != pixels) {
        // Fill the box, keep the proportions, crop what overflows equally.
        const QImage fitted =
            m_image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // For a 100x150 image in a 200x200 pixel box, expanding gives 200x300, and the copy starts
        // at y=(300-200)/2=50, cutting 50 rows from top and bottom.
        m_scaled = fitted.copy((fitted.width() - pixels.width()) / 2, (fitted.height() - pixels.height()) / 2,
                               pixels.width(), pixels.height());
    }
    QBrush brush(m_scaled);
    // The brush image is in device pixels; scaling by 1/ratio maps it back onto the item's logical
    // coordinates.
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(corners().path(box), brush);
}
