#include "boxscanner.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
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

// The walk shared by scan and locate: each sound frame's bytes go to onFrame.
BoxScanner::Result walk(BoxFileSystem::File &file,
                        const std::function<void(QByteArrayView bytes, qint64 position)> &onFrame)
{
    BoxScanner::Result result;
    result.fileSize = file.size();
    BlockReader reader(file, result.fileSize);
    qint64 position = 0;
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

        const QByteArrayView bytes = reader.view(position, length);
        if (bytes.size() < length)
            return stop(u"the file ended inside the frame"_s);
        if (BoxFrame::checksum(bytes.first(length - 4)) != BoxFrame::readUInt32(bytes.data() + length - 4))
            return stop(u"checksum does not match"_s);

        onFrame(bytes, position);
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
    return walk(file, [&](QByteArrayView bytes, qint64 position) {
        onFrame(BoxFrame::decode(bytes.toByteArray(), position));
    });
}

BoxScanner::Result BoxScanner::locate(BoxFileSystem::File &file,
                                      const std::function<void(BoxFrame::Place &&)> &onFrame)
{
    return walk(file, [&](QByteArrayView bytes, qint64 position) {
        BoxFrame::Shape shape = BoxFrame::inspect(bytes, position);
        onFrame(BoxFrame::Place{std::move(shape.key), shape.deletion(), position, bytes.size(),
                                BoxFrame::readUInt32(bytes.data() + bytes.size() - 4)});
    });
}
