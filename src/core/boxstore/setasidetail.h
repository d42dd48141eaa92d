#pragma once

#include <QString>

// The damaged bytes of a box file that could not be read when the box was
// opened, moved to a file of their own next to the box rather than thrown
// away: they may still hold sound frames, which a salvage can recover.
// Only the damaged stretches are moved, one after another, byte for byte;
// the sound frames between and after them stay in the box.
struct SetAsideTail
{
    QString boxName;   // e.g. "books"
    QString path;      // the side file, e.g. ".../books.leafbox.damaged-20250314-092653"
    qint64 offset = 0; // where in the box file the first damage began
    qint64 bytes = 0;  // how much was moved aside, all stretches together
    QString reason;    // why the first damaged frame could not be read
    int records = 0;   // damaged stretches: each one a record or more that could not be read
};
