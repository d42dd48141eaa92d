#pragma once

#include <QByteArrayView>

#include <vector>

// Answers, for any offset of bytes that need not begin at a frame, whether
// a sound frame starts there: its length field fits, its key kind is one
// the format knows, its parts decode (UTF-8 included) and its checksum
// matches. After one linear pass over the bytes each answer costs the same
// however long the frame claims to be, so a search that tries every offset
// stays linear in the size of the bytes, whatever they hold.
//
// The checksum of any stretch comes from running checksums kept every few
// bytes (CRC-32 is linear, so the checksum of a stretch is the difference
// of two running ones, one moved on by the stretch's length), and UTF-8
// validity of any stretch from the positions where decoding must fail,
// which do not depend on where decoding began (UTF-8 resynchronises at
// every byte that is not a continuation byte).
class FrameFinder
{
public:
    // The bytes must outlive the finder.
    explicit FrameFinder(QByteArrayView bytes);

    // The length of the sound frame that starts at `at`; 0 when none does.
    [[nodiscard]] qint64 frameAt(qint64 at) const;
    // The first offset from `from` on where a sound frame starts; the size
    // of the bytes when there is none.
    [[nodiscard]] qint64 nextFrame(qint64 from) const;

    // Whether bytes [from, to) are valid UTF-8, by the rule of
    // QByteArrayView::isValidUtf8().
    [[nodiscard]] bool validUtf8(qint64 from, qint64 to) const;
    // The CRC-32 of bytes [from, to), as BoxFrame::checksum() gives it.
    [[nodiscard]] quint32 checksum(qint64 from, qint64 to) const;

private:
    [[nodiscard]] quint32 running(qint64 at) const;
    [[nodiscard]] qint64 nextFailure(qint64 at) const;
    [[nodiscard]] bool continuation(qint64 at) const;

    QByteArrayView m_bytes;
    std::vector<quint32> m_running;    // running checksum (from 0, not inverted) every checkpoint bytes
    std::vector<quint64> m_failures;   // a bit for each byte where UTF-8 decoding fails
    std::vector<qint64> m_nextFailure; // per 64 bytes: the first failure at or after the word's start
};
