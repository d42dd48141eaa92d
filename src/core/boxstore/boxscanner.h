#pragma once

#include "boxfilesystem.h"
#include "boxframe.h"

#include <functional>
#include <optional>
#include <vector>

// Reads the frames of a box file from its start, checking each one's
// length and checksum. The file is read in large blocks through one buffer,
// so a large box is streamed through, not held; the buffer grows to hold
// the largest frame only where whole frames are handed out. Shared by
// opening a box and by tools that only look.
class BoxScanner
{
public:
    // A frame longer than this is not held whole while its box is opened:
    // it is read, checksummed and checked in pieces of this size.
    static constexpr qint64 streamBlock = 256 * 1024;

    struct Result
    {
        qint64 fileSize = 0;
        qint64 end = 0; // the end of the last whole, sound frame
        int frames = 0;
        QString damage; // why reading stopped before fileSize; empty when it did not

        [[nodiscard]] bool damaged() const { return end < fileSize; }
    };

    // Hands each sound frame to onFrame, in file order, and stops at the
    // first damaged one: fewer than 4 bytes left, a length under 8 or past
    // the end of the file, or a checksum that does not match. Changes
    // nothing. Throws BoxError for a sound frame that cannot be decoded, and
    // when the file cannot be read.
    [[nodiscard]] static Result scan(BoxFileSystem::File &file,
                                     const std::function<void(BoxFrame &&)> &onFrame);

    // The same checks, frame for frame, handing over where each sound frame
    // lies instead of its value: no value outlives the block it was read
    // in, and no frame is held whole that is longer than streamBlock.
    // `from` is where the first frame starts; the result's frames count
    // only those from there.
    [[nodiscard]] static Result locate(BoxFileSystem::File &file,
                                       const std::function<void(BoxFrame::Place &&)> &onFrame,
                                       qint64 from = 0);

    // What a frame's last four bytes say its checksum is, and what its
    // bytes before them sum to.
    struct Checksums
    {
        quint32 computed = 0;
        quint32 stored = 0;

        [[nodiscard]] bool match() const { return computed == stored; }
    };

    // Reads the `length` bytes of the frame at `position` in pieces of
    // streamBlock through `buffer` (grown to that once), handing each piece
    // to onPiece with its offset in the frame and checksumming them as they
    // pass, so that a frame of any size is checked without being held.
    // Nothing when the file ends inside the frame; throws BoxError when it
    // cannot be read.
    [[nodiscard]] static std::optional<Checksums>
    stream(BoxFileSystem::File &file, qint64 position, qint64 length, std::vector<char> &buffer,
           const std::function<void(QByteArrayView piece, qint64 at)> &onPiece);
};
