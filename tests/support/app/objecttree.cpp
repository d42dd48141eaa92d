/*
 * Collects every object reachable from a root, breadth-first, over both QObject children and
 * QQuickItem visual children. A seen set lists an object reached through both trees only once, and
 * null entries are skipped, such as a window without a content item.
 */
#include "objecttree.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

QList<QObject *> allObjectsUnder(QObject *root)
{
    QList<QObject *> result;
    QSet<QObject *> seen;
    QList<QObject *> todo{root};
    if (auto *window = qobject_cast<QQuickWindow *>(root)) {
        QQuickItem *top = window->contentItem();
        while (top && top->parentItem())
            top = top->parentItem();
        todo.append(top);
    }
    while (!todo.isEmpty()) {
        QObject *object = todo.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        result.append(object);
        todo.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                todo.append(child);
        }
    }
    return result;
}
