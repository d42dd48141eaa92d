#pragma once

#include <QList>

class QObject;

// Every object under `root`, through both trees: the QObject children and,
// for items, the visual children (views give their delegates no QObject
// parent, and popups live in the window's overlay). Given a window, the
// walk starts from its content item's topmost parent, so popups are found.
// For the tests and the screenshot tour, which look items up by name.
[[nodiscard]] QList<QObject *> allObjectsUnder(QObject *root);
