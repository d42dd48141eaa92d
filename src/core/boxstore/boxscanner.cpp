#include "boxscanner.h"

#include <QtGlobal>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sequential reads through a small buffer, so that small frames cost no
// system call each, while a large frame is read straight into its own
// buffer rather than copied twice.
class SequentialReader
{
public:
    explicit SequentialReader(BoxFileSystem::File &file) : m_file(file), m_buffer(capacity) {}

    // Reads length bytes at the current position; fewer only at the end.
    qint64 read(char *data, qint64 length)
    {
        qint64 done = take(data, length);
        if (done == length)
            return done;
        if (length - done >= capacity) {
            const qint64 got = m_file.readAt(m_position, data + done, length - done);
            m_position += got;
            return done + got;
        }
        m_filled = m_file.readAt(m_position, m_buffer.data(), capacity);
        m_used = 0;
        return done + take(data + done, length - done);
    }

private:
    static constexpr qint64 capacity = 64 * 1024;

    qint64 take(char *data, qint64 length)
    {
        const qint64 n = std::min(length, m_filled - m_used);
        if (n > 0) {
            std::memcpy(data, m_buffer.data() + m_used, size_t(n));
            m_used += n;
            m_position += n;
        }
        return n;
    }

    BoxFileSystem::File &m_file;
    std::vector<char> m_buffer;
    qint64 m_filled = 0;   // bytes of the buffer holding file data
    qint64 m_used = 0;     // bytes of those already handed out
    qint64 m_position = 0; // file offset of the next byte to hand out
};

} // namespace

BoxScanner::Result BoxScanner::scan(BoxFileSystem::File &file, const std::function<void(BoxFrame &&)> &onFrame)
{
    Result result;
    result.fileSize = file.size();
    SequentialReader reader(file);
    qint64 position = 0;
    const auto stop = [&](const QString &why) {
        result.end = position;
        result.damage = why;
        return result;
    };

    while (position < result.fileSize) {
        const qint64 left = result.fileSize - position;
        char head[4];
        if (left < 4 || reader.read(head, 4) < 4)
            return stop(u"fewer than 4 bytes left for a frame length"_s);
        const qint64 length = BoxFrame::readUInt32(head);
        if (length < BoxFrame::minLength)
            return stop(u"frame length %1 is under 8"_s.arg(length));
        if (length > left)
            return stop(u"frame length %1 runs past the end of the file"_s.arg(length));

        QByteArray bytes(length, Qt::Uninitialized);
        std::memcpy(bytes.data(), head, 4);
        if (reader.read(bytes.data() + 4, length - 4) < length - 4)
            return stop(u"the file ended inside the frame"_s);
        const quint32 stored = BoxFrame::readUInt32(bytes.constData() + length - 4);
        if (BoxFrame::checksum(QByteArrayView(bytes).first(length - 4)) != stored)
            return stop(u"checksum does not match"_s);

        onFrame(BoxFrame::decode(std::move(bytes), position));
        position += length;
        ++result.frames;
    }
    result.end = position;
    return result;
}
