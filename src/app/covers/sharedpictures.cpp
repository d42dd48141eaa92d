/*
 * Keeps one texture per PictureKey for each window. Callers get shared pointers while the table
 * holds only weak ones, so a texture goes with the last node that shows it.
 */
#include "sharedpictures.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGTexture>

size_t qHash(const PictureKey &key, size_t seed)
{
    // Every field of the key is hashed, matching the defaulted operator== of PictureKey.
    return qHashMulti(seed, key.pixels.width(), key.pixels.height(), key.devicePixelRatio, key.start, key.end,
                      key.topLeft, key.topRight, key.bottomRight, key.bottomLeft);
}

SharedPictures::SharedPictures(QQuickWindow *window) : QObject(window), m_window(window)
{}

SharedPictures *SharedPictures::of(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    // The pictures are a direct child of their window, so a later call finds the same object, and
    // the window deletes it.
    if (auto *pictures = window->findChild<SharedPictures *>(QString(), Qt::FindDirectChildrenOnly))
        return pictures;
    return new SharedPictures(window);
}

std::shared_ptr<QSGTexture> SharedPictures::texture(const PictureKey &key,
                                                    const std::function<QImage()> &draw)
{
    // A missing key and an expired entry both lock to null and lead to a new drawing.
    if (std::shared_ptr<QSGTexture> shown = m_textures.value(key).lock())
        return shown;
    // Pictures of sizes no longer shown (a window resized step by step)
    // leave no entry behind.
    m_textures.removeIf([](const auto &entry) { return entry.value().expired(); });
    // The shared pointer takes ownership of the new texture and deletes it when the last holder
    // drops it.
    std::shared_ptr<QSGTexture> texture(m_window->createTextureFromImage(draw()));
    m_textures.insert(key, texture);
    return texture;
}
