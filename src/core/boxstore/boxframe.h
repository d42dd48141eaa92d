#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

// A box key: a 4-byte unsigned integer (only ever read, never written by
// this program) or a text. Integers sort before texts, integers by value,
// texts by UTF-16 code units (QString's operator<).
using BoxKey = std::variant<quint32, QString>;

// One record of a box file: a key with its text value, or a deletion.
//
// Layout, integers little-endian: frame length (4, the whole frame), key
// kind (1: 1 for text, 0 for integer), then for a text key its UTF-8 length
// (1) and bytes, for an integer key its 4 bytes; then for a value its kind
// (1, 4 for text), its UTF-8 length (4) and bytes, nothing for a deletion;
// last the CRC-32 (4) of every byte before it.
struct BoxFrame
{
    BoxKey key;
    std::optional<QByteArray> value; // UTF-8; none in a deletion frame
    qint64 position = 0;
    qint64 length = 0;

    static constexpr qint64 maxKeyBytes = 255;
    static constexpr qint64 minLength = 8;

    // A frame to write as three pieces, one after another, so that a large
    // value is written from where it lies rather than copied first.
    struct Pieces
    {
        QByteArray head;      // length, key, and the value's kind and length
        QByteArrayView value; // the caller's bytes; empty in a deletion frame
        QByteArray checksum;

        [[nodiscard]] qint64 size() const { return head.size() + value.size() + checksum.size(); }
    };

    // A frame for a text key; throws BoxError when the key or the value is
    // too long for the format.
    [[nodiscard]] static Pieces encode(QByteArrayView keyUtf8, std::optional<QByteArrayView> valueUtf8);

    // Where the parts of a frame lie within its bytes.
    struct Shape
    {
        BoxKey key;
        qint64 valueOffset = -1; // -1 in a deletion frame
        qint64 valueLength = 0;

        [[nodiscard]] bool deletion() const { return valueOffset < 0; }
    };

    // Where a sound frame lies in its file and what it does to its key,
    // without its value: what a box keeps of each frame while it is open.
    struct Place
    {
        BoxKey key;
        bool deletion = false;
        qint64 position = 0;
        qint64 length = 0;
        quint32 checksum = 0; // its last four bytes
    };

    // The most bytes a frame's parts before its value take.
    static constexpr qint64 maxHeadLength = 4 + 2 + maxKeyBytes + 1 + 4;

    // Finds the parts of a frame of frameLength bytes from its first bytes
    // alone (all of them, or at least maxHeadLength), checking all but the
    // value's bytes. Throws BoxError as inspect() does.
    [[nodiscard]] static Shape inspectHead(QByteArrayView head, qint64 frameLength, qint64 position);

    // Checks a whole frame whose length and checksum are sound, in place:
    // the key, the value's kind and lengths, and that key and value are
    // valid UTF-8. Throws BoxError when its contents cannot be decoded.
    [[nodiscard]] static Shape inspect(QByteArrayView bytes, qint64 position);

    // Decodes a whole frame whose length and checksum are sound. Throws
    // BoxError when its contents cannot be decoded. The value keeps the
    // frame's own buffer, so decoding copies nothing.
    [[nodiscard]] static BoxFrame decode(QByteArray bytes, qint64 position);

    [[nodiscard]] static quint32 checksum(QByteArrayView bytes);
    // The checksum of bytes that follow those whose checksum is running.
    [[nodiscard]] static quint32 checksum(QByteArrayView bytes, quint32 running);
    [[nodiscard]] static quint32 readUInt32(const char *data);
};
