#pragma once

#include "boxframe.h"

#include <QByteArrayView>

#include <functional>

// Finds the sound frames in bytes that need not begin at a frame: a damaged
// box file, or the part of one that was set aside when the box was opened.
// Where a frame cannot be read, the search moves on one byte at a time
// until a frame's length, key kind and checksum hold again, and its
// contents decode. Each offset is tried in constant time (FrameFinder), so
// the search is linear in the size of the bytes, whatever lengths they
// claim.
class BoxSalvage
{
public:
    struct Result
    {
        int frames = 0;          // sound frames found
        qint64 skippedBytes = 0; // bytes in no sound frame
        int damagedRuns = 0;     // stretches of such bytes, each a record or more that could not be read
    };

    // Hands each sound frame to onFrame, in the order they lie; a frame's
    // position is its offset in `bytes`. onProgress, when given, hears how
    // many bytes have been looked at, now and then and at the end.
    static Result scan(QByteArrayView bytes, const std::function<void(BoxFrame &&)> &onFrame,
                       const std::function<void(qint64 done)> &onProgress = {});
};
