#include "windowplacement.h"

#include <algorithm>

namespace {

// Less than this of a window on a screen cannot be caught by its title bar
// and dragged back.
constexpr int minimumShownWidth = 64;
constexpr int minimumShownHeight = 32;

QRect centredIn(QSize size, const QRect &screen)
{
    QRect rect(QPoint(), size);
    rect.moveCenter(screen.center());
    return rect;
}

// The screen that shows most of `rect`, or none when no screen shows
// enough of it to reach.
const QRect *screenShowing(const QRect &rect, const QList<QRect> &screens)
{
    const QRect *best = nullptr;
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const QRect shown = rect.intersected(screen);
        if (shown.width() < minimumShownWidth || shown.height() < minimumShownHeight)
            continue;
        const qint64 area = qint64(shown.width()) * shown.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    return best;
}

} // namespace

QRect WindowPlacement::fit(std::optional<QRect> saved, bool positioned, const QList<QRect> &screens)
{
    QSize size = saved && !saved->isEmpty() ? saved->size() : defaultSize;
    if (screens.isEmpty())
        return QRect(saved ? saved->topLeft() : QPoint(), size);

    const QRect &primary = screens.constFirst();
    const QRect *screen =
        positioned && saved ? screenShowing(QRect(saved->topLeft(), size), screens) : nullptr;
    if (!screen)
        return centredIn(size.boundedTo(primary.size()), primary);

    size = size.boundedTo(screen->size());
    QRect rect(saved->topLeft(), size);
    rect.moveLeft(std::clamp(rect.left(), screen->left(), screen->right() - size.width() + 1));
    rect.moveTop(std::clamp(rect.top(), screen->top(), screen->bottom() - size.height() + 1));
    return rect;
}
