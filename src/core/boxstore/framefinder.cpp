#include "framefinder.h"

#include "boxframe.h"

#include <array>
#include <bit>

namespace {

// Running checksums are kept at every this many bytes; one at another
// offset is the nearest kept one moved on through at most this many bytes.
constexpr qint64 checkpoint = 32;

// CRC-32 arithmetic on polynomials over GF(2) modulo the CRC's polynomial,
// in the reflected order the CRC uses: bit 31 holds the coefficient of x^0.
constexpr quint32 polynomial = 0xEDB88320u;
constexpr quint32 one = 0x80000000u; // x^0

// p times x.
constexpr quint32 timesX(quint32 p)
{
    return (p >> 1) ^ (polynomial & (0u - (p & 1u)));
}

// p times x^4 is p moved by four places, less what its four lowest bits
// (the highest powers) become: that part, for each value of those bits.
constexpr std::array<quint32, 16> fourthPowers = [] {
    std::array<quint32, 16> table{};
    for (quint32 k = 0; k < 16; ++k)
        table[k] = timesX(timesX(timesX(timesX(k))));
    return table;
}();

// a times b, four bits of a at a time.
quint32 multiply(quint32 a, quint32 b)
{
    // b times each polynomial of degree below 4; bit 3 of the index is
    // the coefficient of x^0.
    std::array<quint32, 16> multiples{};
    const quint32 b1 = timesX(b);
    const quint32 b2 = timesX(b1);
    const quint32 b3 = timesX(b2);
    for (quint32 n = 1; n < 16; ++n)
        multiples[n] = ((n & 8) ? b : 0) ^ ((n & 4) ? b1 : 0) ^ ((n & 2) ? b2 : 0) ^ ((n & 1) ? b3 : 0);
    // Horner's rule from the highest four powers of a down.
    quint32 product = multiples[a & 0xF];
    for (int shift = 4; shift < 32; shift += 4) {
        product = (product >> 4) ^ fourthPowers[product & 0xF];
        product ^= multiples[(a >> shift) & 0xF];
    }
    return product;
}

// x^(8k) for any k below 2^32, from three tables of 12, 12 and 8 bits of
// k: moving a checksum on by k bytes of zeros multiplies it by this.
class BytePowers
{
public:
    BytePowers()
    {
        quint32 power = one;
        for (quint32 &entry : m_low) {
            entry = power;
            power = multiply(power, one >> 8); // times x^8
        }
        const quint32 lowStep = power; // x^(8 * 4096)
        power = one;
        for (quint32 &entry : m_middle) {
            entry = power;
            power = multiply(power, lowStep);
        }
        const quint32 middleStep = power; // x^(8 * 2^24)
        power = one;
        for (quint32 &entry : m_high) {
            entry = power;
            power = multiply(power, middleStep);
        }
    }

    [[nodiscard]] quint32 of(quint64 k) const
    {
        quint32 power = m_low[k & 0xFFF];
        if (const quint64 middle = (k >> 12) & 0xFFF)
            power = multiply(power, m_middle[middle]);
        if (const quint64 high = (k >> 24) & 0xFF)
            power = multiply(power, m_high[high]);
        return power;
    }

private:
    std::array<quint32, 4096> m_low{};
    std::array<quint32, 4096> m_middle{};
    std::array<quint32, 256> m_high{};
};

const BytePowers &bytePowers()
{
    static const BytePowers powers;
    return powers;
}

// The CRC register after `bytes`, from `state`, neither inverted.
quint32 advance(quint32 state, QByteArrayView bytes)
{
    return ~BoxFrame::checksum(bytes, ~state);
}

bool isContinuation(quint8 byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at the start of `bytes`, 0 when
// none starts there: the same rule as QByteArrayView::isValidUtf8(), with
// no overlong forms, surrogates or code points past U+10FFFF.
int characterLength(const quint8 *p, qint64 left)
{
    const quint8 first = p[0];
    if (first < 0x80)
        return 1;
    if (first < 0xC2)
        return 0;
    if (first < 0xE0)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (first < 0xF0) {
        if (left < 3)
            return 0;
        const quint8 low = first == 0xE0 ? 0xA0 : 0x80;
        const quint8 high = first == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
    }
    if (first < 0xF5) {
        if (left < 4)
            return 0;
        const quint8 low = first == 0xF0 ? 0x90 : 0x80;
        const quint8 high = first == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

} // namespace

FrameFinder::FrameFinder(QByteArrayView bytes) : m_bytes(bytes)
{
    (void)bytePowers();
    const qint64 size = bytes.size();
    const auto *data = reinterpret_cast<const quint8 *>(bytes.data());

    m_running.reserve(size_t(size / checkpoint + 1));
    quint32 state = 0;
    m_running.push_back(state);
    for (qint64 at = 0; at + checkpoint <= size; at += checkpoint) {
        state = advance(state, bytes.sliced(at, checkpoint));
        m_running.push_back(state);
    }

    // A byte fails when decoding that reaches it must stop there: a byte
    // that starts no valid character, or a continuation byte that no valid
    // character before it covers. Decoding from any byte that is not a
    // continuation byte meets exactly these, in order.
    const qint64 words = size / 64 + 1;
    m_failures.assign(size_t(words), 0);
    qint64 coveredTo = 0;
    for (qint64 at = 0; at < size; ++at) {
        bool fails = false;
        if (isContinuation(data[at])) {
            fails = at >= coveredTo;
        } else {
            const int length = characterLength(data + at, size - at);
            fails = length == 0;
            coveredTo = at + std::max(length, 1);
        }
        if (fails)
            m_failures[size_t(at / 64)] |= quint64(1) << (at % 64);
    }
    m_nextFailure.assign(size_t(words + 1), size);
    for (qint64 word = words - 1; word >= 0; --word) {
        const quint64 bits = m_failures[size_t(word)];
        m_nextFailure[size_t(word)] =
            bits ? word * 64 + std::countr_zero(bits) : m_nextFailure[size_t(word + 1)];
    }
}

bool FrameFinder::continuation(qint64 at) const
{
    return isContinuation(quint8(m_bytes[at]));
}

qint64 FrameFinder::nextFailure(qint64 at) const
{
    const qint64 word = at / 64;
    const quint64 bits = m_failures[size_t(word)] & (~quint64(0) << (at % 64));
    if (bits)
        return word * 64 + std::countr_zero(bits);
    return m_nextFailure[size_t(word + 1)];
}

bool FrameFinder::validUtf8(qint64 from, qint64 to) const
{
    if (from >= to)
        return from == to;
    if (continuation(from))
        return false;
    const qint64 failure = nextFailure(from);
    if (to == failure)
        return true; // the last character before it ends there
    // Below a failure, a character boundary is any byte that is not a
    // continuation byte.
    return to < failure && (to == m_bytes.size() || !continuation(to));
}

quint32 FrameFinder::running(qint64 at) const
{
    const qint64 kept = at / checkpoint;
    return advance(m_running[size_t(kept)], m_bytes.sliced(kept * checkpoint, at - kept * checkpoint));
}

quint32 FrameFinder::checksum(qint64 from, qint64 to) const
{
    // From an inverted start, as CRC-32 begins: the register after the
    // stretch is the running one at its end, less the running one at its
    // start (with the start inverted) moved on by the stretch's length.
    const quint32 start = running(from) ^ 0xFFFFFFFFu;
    const quint32 moved = multiply(bytePowers().of(quint64(to - from)), start);
    return ~(running(to) ^ moved);
}

qint64 FrameFinder::frameAt(qint64 at) const
{
    const qint64 size = m_bytes.size();
    const qint64 left = size - at;
    if (at < 0 || left < BoxFrame::minLength)
        return 0;
    const char *data = m_bytes.data();
    const qint64 length = BoxFrame::readUInt32(data + at);
    if (length < BoxFrame::minLength || length > left)
        return 0;
    // The parts, checked as BoxFrame::inspect() does, before the checksum.
    const qint64 end = at + length - 4;
    qint64 p = at + 4;
    const char keyKind = data[p++];
    if (keyKind == 1) {
        if (p >= end)
            return 0;
        const qint64 keySize = quint8(data[p++]);
        if (p + keySize > end || !validUtf8(p, p + keySize))
            return 0;
        p += keySize;
    } else if (keyKind == 0) {
        if (p + 4 > end)
            return 0;
        p += 4;
    } else {
        return 0;
    }
    if (p < end) {
        if (quint8(data[p++]) != 4 || p + 4 > end)
            return 0;
        const qint64 valueSize = BoxFrame::readUInt32(data + p);
        p += 4;
        if (p + valueSize != end || !validUtf8(p, end))
            return 0;
    }
    if (checksum(at, end) != BoxFrame::readUInt32(data + end))
        return 0;
    return length;
}

qint64 FrameFinder::nextFrame(qint64 from) const
{
    for (qint64 at = std::max<qint64>(from, 0); at < m_bytes.size(); ++at) {
        if (frameAt(at) > 0)
            return at;
    }
    return m_bytes.size();
}
