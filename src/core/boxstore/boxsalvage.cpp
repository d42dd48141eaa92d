#include "boxsalvage.h"

#include "boxerror.h"

BoxSalvage::Result BoxSalvage::scan(QByteArrayView bytes, const std::function<void(BoxFrame &&)> &onFrame)
{
    Result result;
    qint64 at = 0;
    const qint64 size = bytes.size();
    while (at < size) {
        const qint64 left = size - at;
        if (left >= BoxFrame::minLength) {
            const qint64 length = BoxFrame::readUInt32(bytes.data() + at);
            // The key kind is checked before the checksum: most offsets in
            // a damaged stretch fail one of these cheap tests first.
            const char keyKind = bytes.at(at + 4);
            if (length >= BoxFrame::minLength && length <= left && (keyKind == 0 || keyKind == 1) &&
                BoxFrame::checksum(bytes.sliced(at, length - 4)) ==
                    BoxFrame::readUInt32(bytes.data() + at + length - 4)) {
                try {
                    BoxFrame frame = BoxFrame::decode(bytes.sliced(at, length).toByteArray(), at);
                    onFrame(std::move(frame));
                    ++result.frames;
                    at += length;
                    continue;
                } catch (const BoxError &) {
                    // Sound by its checksum, yet not a frame: look further.
                }
            }
        }
        ++result.skippedBytes;
        ++at;
    }
    return result;
}
