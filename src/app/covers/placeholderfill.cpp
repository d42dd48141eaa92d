/*
 * Shows each placeholder through a texture shared by every placeholder in the window that has the
 * same look, instead of letting the painted item render its own copy. itemChange picks up the
 * window's SharedPictures when the item enters a scene. updatePaintNode builds a PictureKey from
 * device pixel size, ratio, colours and radii, and asks for a texture only when the key changes.
 * The picture is drawn through paint into an image, and only when no live texture matches the key.
 * PictureNode holds a shared pointer to the texture, which keeps it alive while the node shows it.
 */
#include "placeholderfill.h"

#include "covers/sharedpictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

// Shows a shared picture and keeps it alive while it does.
class PictureNode : public QSGNode
{
public:
    explicit PictureNode(QSGImageNode *image) : m_image(image)
    {
        // The texture belongs to the shared pictures and is held through m_texture, so the image
        // node must not delete it.
        m_image->setOwnsTexture(false);
        appendChildNode(m_image);
    }
    ~PictureNode() override
    {
        // The image node goes before the texture it points at.
        removeChildNode(m_image);
        delete m_image;
    }
    PictureNode(const PictureNode &) = delete;
    PictureNode &operator=(const PictureNode &) = delete;

    [[nodiscard]] QSGImageNode *image() const { return m_image; }
    [[nodiscard]] const PictureKey &key() const { return m_key; }
    void show(const PictureKey &key, std::shared_ptr<QSGTexture> texture)
    {
        // The image node points at the new texture before m_texture is reassigned, so the previous
        // shared texture is released only once nothing draws it.
        m_key = key;
        m_image->setTexture(texture.get());
        m_texture = std::move(texture);
    }

private:
    QSGImageNode *m_image;
    PictureKey m_key;
    std::shared_ptr<QSGTexture> m_texture;
};

} // namespace

PlaceholderFill::PlaceholderFill(QQuickItem *parent) : RoundedItem(parent)
{}

void PlaceholderFill::setStartColor(const QColor &color)
{
    if (m_start == color)
        return;
    m_start = color;
    Q_EMIT colorsChanged();
    update();
}

void PlaceholderFill::setEndColor(const QColor &color)
{
    if (m_end == color)
        return;
    m_end = color;
    Q_EMIT colorsChanged();
    update();
}

void PlaceholderFill::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    // No update: the title is not painted here, and titleChanged also notifies the derived letter
    // property.
    Q_EMIT titleChanged();
}

QString PlaceholderFill::letterFor(const QString &title)
{
    if (title.isEmpty())
        return u"?"_s;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = graphemes.toNextBoundary();
    // toNextBoundary gives the end of the first grapheme, for example 2 for a letter followed by a
    // combining accent; when it finds no boundary, one code unit is taken.
    return title.left(end > 0 ? end : 1).toUpper();
}

void PlaceholderFill::itemChange(ItemChange change, const ItemChangeData &value)
{
    // value.window is null when the item leaves a window, so m_pictures becomes null and the next
    // updatePaintNode removes the node.
    if (change == ItemSceneChange)
        m_pictures = SharedPictures::of(value.window);
    RoundedItem::itemChange(change, value);
}

QSGNode *PlaceholderFill::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Any old node is one this method made earlier, so the cast holds.
    auto *node = static_cast<PictureNode *>(old);
    const QRectF box = boundingRect();
    // With no size, no shared pictures or no window there is nothing to show, so the old node is
    // deleted and nullptr returned.
    if (box.isEmpty() || !m_pictures || !window()) {
        delete node;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const CornerRadii &radii = corners();
    // The picture a painted item of this size would paint for itself: the
    // nearest whole device pixels, shown one to one.
    const QSize pixels = (box.size() * ratio).toSize();
    PictureKey key;
    key.pixels = pixels;
    key.devicePixelRatio = ratio;
    key.start = m_start.rgba();
    key.end = m_end.rgba();
    key.topLeft = radii.topLeft;
    key.topRight = radii.topRight;
    key.bottomRight = radii.bottomRight;
    key.bottomLeft = radii.bottomLeft;
    // A side shorter than half a device pixel rounds to zero, for example 0.4 by 10 at ratio 1
    // gives 0 by 10 pixels, and nothing is shown.
    if (key.pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new PictureNode(window()->createImageNode());
    // A texture is looked up only when none is set yet or the key changed; an unchanged key keeps
    // the texture already shown.
    if (!node->image()->texture() || node->key() != key) {
        // The lambda runs only when no node shows this key yet. The scaled painter lets paint work
        // in item coordinates while filling device pixels.
        std::shared_ptr<QSGTexture> texture = m_pictures->texture(key, [this, &key] {
            QImage picture(key.pixels, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.scale(key.devicePixelRatio, key.devicePixelRatio);
            paint(&painter);
            return picture;
        });
        node->show(key, std::move(texture));
    }
    // The rounded pixel size is turned back into item units: 100.3 wide at ratio 2 gives 201
    // pixels and a rect 100.5 wide, so each texel meets one device pixel.
    node->image()->setRect(QRectF(QPointF(0, 0), QSizeF(pixels) / ratio));
    node->image()->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    return node;
}

void PlaceholderFill::paint(QPainter *painter)
{
    const QRectF box = boundingRect();
    if (box.isEmpty())
        return;
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    painter->setRenderHint(QPainter::Antialiasing);
    // corners().path limits each radius to half the shorter side of the box.
    painter->fillPath(corners().path(box), gradient);
}
