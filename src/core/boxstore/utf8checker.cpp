#include "utf8checker.h"

namespace {

// How many bytes the character that starts with this byte takes. A byte
// that cannot start one counts as one byte, which the check then refuses.
int characterLength(char first)
{
    const auto byte = quint8(first);
    if (byte >= 0xC0 && byte < 0xE0)
        return 2;
    if (byte >= 0xE0 && byte < 0xF0)
        return 3;
    if (byte >= 0xF0 && byte < 0xF8)
        return 4;
    return 1;
}

bool continuation(char byte)
{
    return (quint8(byte) & 0xC0) == 0x80;
}

} // namespace

void Utf8Checker::feed(QByteArrayView bytes)
{
    if (!m_valid)
        return;
    qsizetype at = 0;
    if (m_pendingSize > 0) {
        const int wanted = characterLength(m_pending[0]);
        while (m_pendingSize < wanted && at < bytes.size())
            m_pending[m_pendingSize++] = bytes[at++];
        if (m_pendingSize < wanted)
            return;
        m_pendingSize = 0;
        if (!QByteArrayView(m_pending, wanted).isValidUtf8()) {
            m_valid = false;
            return;
        }
    }
    // A character the piece ends inside is kept back whole. Its first byte
    // lies within the last three; more continuation bytes than that cannot
    // be valid, and the check below says so.
    qsizetype end = bytes.size();
    for (qsizetype back = 1; back <= 3 && end - back >= at; ++back) {
        const char byte = bytes[end - back];
        if (continuation(byte))
            continue;
        if (characterLength(byte) > back)
            end -= back;
        break;
    }
    if (!bytes.sliced(at, end - at).isValidUtf8()) {
        m_valid = false;
        return;
    }
    for (qsizetype i = end; i < bytes.size(); ++i)
        m_pending[m_pendingSize++] = bytes[i];
}
