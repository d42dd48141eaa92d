#pragma once

#include "covers/roundeditem.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;
class QUrl;
class ReplySizeCap;

// A cover image from the network, fetched through the QML engine's network
// access (whose answers are kept on disk) and drawn to fill the item, kept
// in proportion, centred and cropped, inside the item's rounded corners.
// Until it is ready, and when it cannot be had, it draws nothing, so what
// lies beneath (the placeholder) shows. Only addresses CoverAddressPolicy
// allows are fetched (the others fail at once), and no more than maxBytes
// of one.
class CoverImage : public RoundedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit CoverImage(QQuickItem *parent = nullptr);
    ~CoverImage() override;

    [[nodiscard]] const QString &source() const { return m_source; }
    void setSource(const QString &source);
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] const QImage &image() const { return m_image; }

    void paint(QPainter *painter) override;

    // Requests wait at most this long for the next bytes.
    static constexpr int transferTimeoutMs = 30000;
    // A larger image is not read: a catalogue cover is some tens of
    // kilobytes, a full-page scan a few megabytes.
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();
    void request(const QUrl &url);
    void finish(QNetworkReply *reply);
    void setStatus(Status status);
    void dropReply();

    QString m_source;
    Status m_status = Null;
    QImage m_image;
    QImage m_scaled; // m_image cropped and scaled to the item in device pixels
    QPointer<QNetworkReply> m_reply;
    ReplySizeCap *m_cap = nullptr; // the reply's child
    int m_loadCount = 0;
};
