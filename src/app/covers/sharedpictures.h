#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QImage;
class QQuickWindow;
class QSGTexture;

// What a drawn placeholder looks like in device pixels: every placeholder
// with the same one shows the same picture.
struct PictureKey
{
    QSize pixels;
    qreal devicePixelRatio = 1;
    QRgb start = 0;
    QRgb end = 0;
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    bool operator==(const PictureKey &other) const = default;
};

size_t qHash(const PictureKey &key, size_t seed = 0);

// The pictures of one window, each drawn once and uploaded once, then
// shown by every item that needs it: a library of placeholder covers costs
// one drawing per card size, not one per card. A texture lives while some
// node shows it. Lives on the window (made on the UI thread) and is used
// only while the scene graph is synchronised, on the render thread.
class SharedPictures : public QObject
{
    Q_OBJECT

public:
    // The window's pictures, made on first use. Call on the UI thread.
    static SharedPictures *of(QQuickWindow *window);

    // The texture for `key`, drawn by `draw` when no node shows it yet.
    std::shared_ptr<QSGTexture> texture(const PictureKey &key, const std::function<QImage()> &draw);

private:
    explicit SharedPictures(QQuickWindow *window);

    QQuickWindow *m_window;
    QHash<PictureKey, std::weak_ptr<QSGTexture>> m_textures;
};
