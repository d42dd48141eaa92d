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

    // Decodes a whole frame whose length and checksum are sound. Throws
    // BoxError when its contents cannot be decoded. The value keeps the
    // frame's own buffer, so decoding copies nothing.
    [[nodiscard]] static BoxFrame decode(QByteArray bytes, qint64 position);

    [[nodiscard]] static quint32 checksum(QByteArrayView bytes);
    [[nodiscard]] static quint32 readUInt32(const char *data);
};
