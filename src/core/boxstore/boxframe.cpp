/*
 * Turns a key and an optional value into the bytes of one frame, and finds and checks the parts of
 * frames read back from a box file. encode() builds the head and the checksum, and the value is
 * passed through as the caller's view so that it can be written where it lies. inspectHead() walks
 * the head from byte 4 and records where the value lies. inspect() adds the check that the value
 * is valid UTF-8, and decode() cuts the value out of the frame's own buffer. Frame length and
 * checksum are not checked here: callers must have verified them first.
 */
#include "boxframe.h"

#include "boxerror.h"

#include <QtEndian>

// ISA-L: the same CRC-32 as zlib, with carry-less multiply where the CPU has it.
#include <isa-l/crc.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Kind bytes as they appear on disk; only a text key and a text value are ever written.
constexpr char textKeyKind = 1;
constexpr char integerKeyKind = 0;
constexpr char textValueKind = 4;

// Writes four bytes little-endian at data, which must have room for them.
void writeUInt32(char *data, quint32 value)
{
    qToLittleEndian(value, data);
}

} // namespace

quint32 BoxFrame::readUInt32(const char *data)
{
    return qFromLittleEndian<quint32>(data);
}

// Continues a CRC over bytes that follow those already summed into running, so a frame read in
// chunks gets the same sum as one read whole.
quint32 BoxFrame::checksum(QByteArrayView bytes, quint32 running)
{
    return crc32_gzip_refl(running, reinterpret_cast<const unsigned char *>(bytes.data()),
                           quint64(bytes.size()));
}

quint32 BoxFrame::checksum(QByteArrayView bytes)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(bytes.data()), quint64(bytes.size()));
}

BoxFrame::Pieces BoxFrame::encode(QByteArrayView keyUtf8, std::optional<QByteArrayView> valueUtf8)
{
    // The key's size must fit in the single length byte written at out[5].
    if (keyUtf8.size() > maxKeyBytes)
        throw BoxError(
            u"Key too long: a key holds at most 255 bytes in UTF-8, this one has %1."_s.arg(keyUtf8.size()));
    // A value adds its kind byte and a 4-byte length; a deletion adds nothing.
    const qint64 valueHead = valueUtf8 ? 1 + 4 : 0;
    const qint64 valueSize = valueUtf8 ? valueUtf8->size() : 0;
    // For key "ab" and value "xyz" this is 4+2+2+5+3+4 = 20; deleting "ab" gives 4+2+2+4 = 12.
    const qint64 length = 4 + 2 + keyUtf8.size() + valueHead + valueSize + 4;
    // The length field is 32 bits and counts the whole frame, so a value near 4 GiB is refused
    // before anything is built.
    if (length > qint64(std::numeric_limits<quint32>::max()))
        throw BoxError(u"Value too long: a box frame holds less than 4 GiB."_s);

    Pieces pieces;
    pieces.head.resize(4 + 2 + keyUtf8.size() + valueHead);
    char *out = pieces.head.data();
    writeUInt32(out, quint32(length));
    out[4] = textKeyKind;
    out[5] = char(quint8(keyUtf8.size()));
    std::copy_n(keyUtf8.data(), keyUtf8.size(), out + 6);
    if (valueUtf8) {
        out += 6 + keyUtf8.size();
        out[0] = textValueKind;
        writeUInt32(out + 1, quint32(valueSize));
        pieces.value = *valueUtf8;
    }
    // The CRC runs over the head and then the value, in write order, to match a CRC of every byte
    // before the checksum.
    quint32 crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(pieces.head.constData()),
                                  quint64(pieces.head.size()));
    if (!pieces.value.isEmpty())
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(pieces.value.data()),
                              quint64(pieces.value.size()));
    pieces.checksum.resize(4);
    writeUInt32(pieces.checksum.data(), quint32(crc));
    return pieces;
}

BoxFrame::Shape BoxFrame::inspectHead(QByteArrayView head, qint64 frameLength, qint64 position)
{
    const auto fail = [position](const QString &message) { throw BoxError(message, position); };

    Shape shape;
    // The contents lie between the length and the checksum.
    const qint64 end = frameLength - 4;
    const char *data = head.data();
    // Reads past the head cannot be asked for: it holds the whole frame or
    // every byte the parts before a value can take.
    Q_ASSERT(head.size() >= std::min(frameLength, maxHeadLength));
    // Skips the 4-byte length field, which the caller has already used to size the frame.
    qint64 at = 4;
    if (at >= end)
        fail(u"Frame too short to hold a key. Frame might be corrupted."_s);

    const char keyKind = data[at++];
    if (keyKind == textKeyKind) {
        if (at >= end)
            fail(u"Frame too short to hold a key. Frame might be corrupted."_s);
        // Read as unsigned, so the size ranges from 0 to 255.
        const qint64 keySize = quint8(data[at++]);
        if (at + keySize > end)
            fail(u"Key length runs past the end of the frame. Frame might be corrupted."_s);
        const QByteArrayView key(data + at, keySize);
        if (!key.isValidUtf8())
            fail(u"Key is not valid UTF-8. Frame might be corrupted."_s);
        shape.key = QString::fromUtf8(key);
        at += keySize;
    } else if (keyKind == integerKeyKind) {
        if (at + 4 > end)
            fail(u"Key length runs past the end of the frame. Frame might be corrupted."_s);
        shape.key = readUInt32(data + at);
        at += 4;
    } else {
        fail(u"Unsupported key type. Frame might be corrupted."_s);
    }

    // Nothing after the key marks a deletion, and valueOffset stays -1.
    if (at == end)
        return shape; // a deletion

    const quint8 valueKind = quint8(data[at++]);
    if (valueKind != quint8(textValueKind))
        fail(u"Unsupported value type %1: only text values can be read. Frame might be corrupted."_s.arg(
            valueKind));
    if (at + 4 > end)
        fail(u"Value length runs past the end of the frame. Frame might be corrupted."_s);
    const qint64 valueSize = readUInt32(data + at);
    at += 4;
    if (at + valueSize > end)
        fail(u"Value length runs past the end of the frame. Frame might be corrupted."_s);
    // The value must end exactly at the checksum; stray bytes between them are refused.
    if (at + valueSize < end)
        fail(u"Value length falls short of the end of the frame. Frame might be corrupted."_s);
    // For the example above, the value starts at byte 13 and is 3 bytes long.
    shape.valueOffset = at;
    shape.valueLength = valueSize;
    return shape;
}

BoxFrame::Shape BoxFrame::inspect(QByteArrayView bytes, qint64 position)
{
    Shape shape = inspectHead(bytes, bytes.size(), position);
    // inspectHead() never sees the value's bytes, so their UTF-8 check is made only here.
    if (!shape.deletion() && !bytes.sliced(shape.valueOffset, shape.valueLength).isValidUtf8())
        throw BoxError(u"Value is not valid UTF-8. Frame might be corrupted."_s, position);
    return shape;
}

BoxFrame BoxFrame::decode(QByteArray bytes, qint64 position)
{
    Shape shape = inspect(bytes, position);
    BoxFrame frame;
    frame.key = std::move(shape.key);
    frame.position = position;
    frame.length = bytes.size();
    if (shape.deletion())
        return frame;
    // Dropping the head of an unshared QByteArray moves its start instead
    // of copying, so the value lives on in the frame's buffer.
    bytes.remove(0, shape.valueOffset);
    bytes.truncate(shape.valueLength);
    frame.value = std::move(bytes);
    return frame;
}
