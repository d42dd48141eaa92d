#pragma once

#include <QString>

// The end of a box file that could not be read when the box was opened,
// moved to a file of its own next to the box rather than thrown away: the
// reader's data past a damaged frame may still hold sound frames, which a
// salvage can recover.
struct SetAsideTail
{
    QString boxName;   // e.g. "books"
    QString path;      // the side file, e.g. ".../books.leafbox.damaged-20250314-092653"
    qint64 offset = 0; // where in the box file the damage began
    qint64 bytes = 0;  // how much was moved aside
    QString reason;    // why reading stopped there
};
