#pragma once

#include <QQuickImageProvider>

// Soft shadows for cards, sheets and floating buttons, drawn once per corner
// radius and blur and then stretched as nine-patch images, so they look the
// same under every scene graph backend (the software one has no shaders).
//
// Asked for as "image://shadow/<radius>/<blur>": a black rounded rectangle
// with the given corner radius, blurred over `blur` pixels, with a margin of
// `blur` around it. Its border for stretching is radius + 2 * blur.
class ShadowImageProvider : public QQuickImageProvider
{
public:
    ShadowImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The shadow image itself, for a rounded rectangle of the given radius.
    [[nodiscard]] static QImage shadowImage(int radius, int blur);
};
