/*
 * Serves a fixed byte array as a read-only device, and refuses a backward seek after the first
 * read until answerBegan(), recording the refusal for rewindRefused().
 */
#include "sendoncebody.h"

#include <algorithm>
#include <cstring>

SendOnceBody::SendOnceBody(QByteArray body, QObject *parent) : QIODevice(parent), m_body(std::move(body))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool SendOnceBody::seek(qint64 pos)
{
    if (pos < 0 || pos > m_body.size())
        return false;
    // Going back over what was sent is sending it again.
    if (m_read && !m_answered && pos < this->pos()) {
        m_rewindRefused = true;
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 SendOnceBody::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    const qint64 count = std::min(maxSize, qint64(m_body.size()) - at);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_body.constData() + at, size_t(count));
    m_read = true;
    return count;
}
