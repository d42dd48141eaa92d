#include "boxscanner.h"

#include "boxerror.h"
#include "utf8checker.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A window on the file, read forward in blocks. A frame that lies within
// the window is looked at where it lies; one that runs past it moves the
// window to its start, and one larger than a block widens it.
class BlockReader
{
public:
    BlockReader(BoxFileSystem::File &file, qint64 fileSize) : m_file(file), m_fileSize(fileSize) {}

    // The bytes at [position, position + length), or fewer when the file
    // ends first. Valid until the next call.
    QByteArrayView view(qint64 position, qint64 length)
    {
        if (position < m_start || position + length > m_start + m_filled)
            refill(position, length);
        const qint64 available = std::max<qint64>(0, std::min(length, m_start + m_filled - position));
        return {m_buffer.data() + (position - m_start), available};
    }

private:
    // Large enough that a box of small frames costs one read per megabyte.
    static constexpr qint64 block = 1024 * 1024;

    void refill(qint64 position, qint64 length)
    {
        const qint64 want = std::min(std::max(length, block), m_fileSize - position);
        if (want > qint64(m_buffer.size()))
            m_buffer.resize(size_t(want));
        // What is already buffered from position on is moved, not read again.
        qint64 kept = 0;
        if (position >= m_start && position < m_start + m_filled) {
            kept = m_start + m_filled - position;
            std::memmove(m_buffer.data(), m_buffer.data() + (position - m_start), size_t(kept));
        }
        m_start = position;
        m_filled = kept;
        if (want > kept)
            m_filled += m_file.readAt(position + kept, m_buffer.data() + kept, want - kept);
    }

    BoxFileSystem::File &m_file;
    qint64 m_fileSize;
    std::vector<char> m_buffer;
    qint64 m_start = 0;  // file offset of the buffer's first byte
    qint64 m_filled = 0; // bytes of the buffer holding file data
};

// A frame as the walk hands it on: its bytes when it was read whole, or
// its parts when it was streamed through (and already inspected).
struct Seen
{
    QByteArrayView bytes; // the whole frame; empty when streamed
    qint64 position = 0;
    qint64 length = 0;
    quint32 checksum = 0;
    std::optional<BoxFrame::Shape> shape; // set when streamed
};

enum class Stream { never, largeFrames };

// A frame longer than a block, read block by block through one buffer:
// checksummed, and its value checked for UTF-8, as it passes. The checks
// decide as they would on the whole frame: a checksum that does not match
// is damage (nothing else is said of the frame), and only a sound frame
// can fail to decode. The reason for damage, or nothing when it is sound.
std::optional<QString> streamFrame(BoxFileSystem::File &file, std::vector<char> &buffer, Seen &seen)
{
    std::exception_ptr undecodable;
    Utf8Checker utf8;
    const std::optional<BoxScanner::Checksums> checksums =
        BoxScanner::stream(file, seen.position, seen.length, buffer, [&](QByteArrayView bytes, qint64 at) {
            if (at == 0) {
                // A block holds every byte the parts before a value can take.
                try {
                    seen.shape = BoxFrame::inspectHead(bytes, seen.length, seen.position);
                } catch (const BoxError &) {
                    undecodable = std::current_exception();
                }
            }
            if (seen.shape && !seen.shape->deletion()) {
                const qint64 from = std::max(at, seen.shape->valueOffset);
                const qint64 to =
                    std::min(at + bytes.size(), seen.shape->valueOffset + seen.shape->valueLength);
                if (from < to)
                    utf8.feed(bytes.sliced(from - at, to - from));
            }
        });
    if (!checksums)
        return u"the file ended inside the frame"_s;
    seen.checksum = checksums->stored;
    if (!checksums->match())
        return u"checksum does not match"_s;
    if (undecodable)
        std::rethrow_exception(undecodable);
    if (!utf8.finish())
        throw BoxError(u"Value is not valid UTF-8. Frame might be corrupted."_s, seen.position);
    return std::nullopt;
}

// The walk shared by scan and locate: each sound frame goes to onFrame.
BoxScanner::Result walk(BoxFileSystem::File &file, Stream stream, qint64 from,
                        const std::function<void(Seen &&seen)> &onFrame)
{
    BoxScanner::Result result;
    result.fileSize = file.size();
    BlockReader reader(file, result.fileSize);
    std::vector<char> streamBuffer;
    qint64 position = from;
    const auto stop = [&](const QString &why) {
        result.end = position;
        result.damage = why;
        return result;
    };

    while (position < result.fileSize) {
        const qint64 left = result.fileSize - position;
        const QByteArrayView head = reader.view(position, 4);
        if (left < 4 || head.size() < 4)
            return stop(u"fewer than 4 bytes left for a frame length"_s);
        const qint64 length = BoxFrame::readUInt32(head.data());
        if (length < BoxFrame::minLength)
            return stop(u"frame length %1 is under 8"_s.arg(length));
        if (length > left)
            return stop(u"frame length %1 runs past the end of the file"_s.arg(length));

        Seen seen{{}, position, length, 0, std::nullopt};
        if (stream == Stream::largeFrames && length > BoxScanner::streamBlock) {
            // Held whole, a large frame would cost more in fresh memory
            // and its page faults than in reading and checking it.
            if (const std::optional<QString> damage = streamFrame(file, streamBuffer, seen))
                return stop(*damage);
        } else {
            seen.bytes = reader.view(position, length);
            if (seen.bytes.size() < length)
                return stop(u"the file ended inside the frame"_s);
            seen.checksum = BoxFrame::readUInt32(seen.bytes.data() + length - 4);
            if (BoxFrame::checksum(seen.bytes.first(length - 4)) != seen.checksum)
                return stop(u"checksum does not match"_s);
        }
        onFrame(std::move(seen));
        position += length;
        ++result.frames;
    }
    result.end = position;
    return result;
}

} // namespace

BoxScanner::Result BoxScanner::scan(BoxFileSystem::File &file,
                                    const std::function<void(BoxFrame &&)> &onFrame)
{
    return walk(file, Stream::never, 0,
                [&](Seen &&seen) { onFrame(BoxFrame::decode(seen.bytes.toByteArray(), seen.position)); });
}

BoxScanner::Result BoxScanner::locate(BoxFileSystem::File &file,
                                      const std::function<void(BoxFrame::Place &&)> &onFrame, qint64 from)
{
    return walk(file, Stream::largeFrames, from, [&](Seen &&seen) {
        BoxFrame::Shape shape =
            seen.shape ? std::move(*seen.shape) : BoxFrame::inspect(seen.bytes, seen.position);
        onFrame(BoxFrame::Place{std::move(shape.key), shape.deletion(), seen.position, seen.length,
                                seen.checksum});
    });
}

std::optional<BoxScanner::Checksums>
BoxScanner::stream(BoxFileSystem::File &file, qint64 position, qint64 length, std::vector<char> &buffer,
                   const std::function<void(QByteArrayView piece, qint64 at)> &onPiece)
{
    if (qint64(buffer.size()) < streamBlock)
        buffer.resize(size_t(streamBlock));
    Checksums checksums;
    char stored[4] = {};
    for (qint64 at = 0; at < length;) {
        const qint64 n = std::min(streamBlock, length - at);
        if (file.readAt(position + at, buffer.data(), n) < n)
            return std::nullopt;
        const QByteArrayView bytes(buffer.data(), n);
        const qint64 summed = std::min(at + n, length - 4) - at;
        if (summed > 0)
            checksums.computed = BoxFrame::checksum(bytes.first(summed), checksums.computed);
        // The stored checksum may be split between two pieces.
        for (qint64 i = std::max(at, length - 4); i < at + n; ++i)
            stored[i - (length - 4)] = bytes[i - at];
        onPiece(bytes, at);
        at += n;
    }
    checksums.stored = BoxFrame::readUInt32(stored);
    return checksums;
}
