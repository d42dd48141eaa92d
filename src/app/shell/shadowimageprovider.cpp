/*
 * Draws a black anti-aliased rounded rectangle into an 8-bit alpha image, blurs it with three
 * pairs of horizontal-then-vertical box passes, and copies the alpha into a premultiplied black
 * ARGB image. requestImage parses the "radius/blur" id and hands both numbers to shadowImage.
 */
#include "shadowimageprovider.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One pass of a box blur over an 8-bit alpha image, along rows or columns.
void boxBlurAlpha(QImage &image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // Each line is copied out first, because pixels are overwritten as the window slides and the
    // later sums must use unblurred values.
    std::vector<int> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> uchar * {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            return image.scanLine(y) + x;
        };
        for (int i = 0; i < length; ++i)
            source[static_cast<size_t>(i)] = *pixel(i);
        int sum = 0;
        // Samples beyond either end count as zero, so the edges fade toward transparent; this
        // first sum is the window centred on index 0.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[static_cast<size_t>(i)] : 0;
        const int window = 2 * radius + 1;
        // A sliding sum: each step drops the sample leaving on the left and adds the one entering
        // on the right. Example: radius 1 over 0, 90, 90 gives a window of 3 and outputs 30, 60,
        // 60.
        for (int i = 0; i < length; ++i) {
            *pixel(i) = static_cast<uchar>(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? source[static_cast<size_t>(out)] : 0;
            sum += (in < length) ? source[static_cast<size_t>(in)] : 0;
        }
    }
}

} // namespace

ShadowImageProvider::ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{}

QImage ShadowImageProvider::shadowImage(int radius, int blur)
{
    // Clamping bounds the image at 2 * (64 + 128) + 2 = 386 pixels square, however large the id's
    // numbers are.
    radius = std::clamp(radius, 0, 64);
    blur = std::clamp(blur, 0, 64);
    const int border = radius + 2 * blur;
    // Example: radius 8 and blur 4 give a border of 16 and a 34-pixel square, in which the
    // rectangle is inset by 4 on each side and is 26 pixels wide.
    const int side = 2 * border + 2;
    QImage image(side, side, QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(blur, blur, side - 2 * blur, side - 2 * blur), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    // Three box passes come close to a Gaussian blur.
    const int passRadius = std::max(1, blur / 3);
    // With blur 0 no pass runs; otherwise the pass radius is blur / 3 but at least 1, so blur 4
    // passes with radius 1.
    if (blur > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlurAlpha(image, passRadius, true);
            boxBlurAlpha(image, passRadius, false);
        }
    }
    // With black premultiplied, each pixel is its alpha alone, so no colour needs scaling.
    QImage shadow(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        const uchar *alpha = image.constScanLine(y);
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgba(0, 0, 0, alpha[x]);
    }
    return shadow;
}

QImage ShadowImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    // Missing or non-numeric parts become 0, so an id holding only a radius gets no blur.
    const QStringList parts = id.split(u'/');
    const int radius = parts.value(0).toInt();
    const int blur = parts.value(1).toInt();
    QImage image = shadowImage(radius, blur);
    if (size)
        *size = image.size();
    return image;
}
