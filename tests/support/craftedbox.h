#pragma once

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

// Bytes made to cost a frame search the most: every 11 bytes a frame head
// that holds together (a text key of no bytes, a value whose length fits
// the claimed frame length, every byte valid UTF-8) and claims a frame of
// about half the file, whose checksum then fails. A search that checksums
// each claimed frame anew spends time on the square of the size.
inline QByteArray craftedFrameHeads(qint64 size)
{
    // Length and value length with every byte below 0x80.
    const quint32 high = quint32(std::clamp<qint64>((size / 2) >> 16, 1, 0x7E));
    const quint32 length = (high << 16) | 0x7F7Fu;
    const quint32 valueLength = length - 4 - 2 - 1 - 4 - 4;
    char head[11];
    qToLittleEndian(length, head);
    head[4] = 1; // text key
    head[5] = 0; // of no bytes
    head[6] = 4; // a text value
    qToLittleEndian(valueLength, head + 7);
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + qsizetype(sizeof head) <= size)
        bytes.append(head, sizeof head);
    bytes.append(size - bytes.size(), ' ');
    return bytes;
}

// Only what a search looked at first before: a length that fits and a key
// kind it knows, at every offset.
inline QByteArray craftedLengths(qint64 size)
{
    return QByteArray(size, '\x01');
}
