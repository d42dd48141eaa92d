#include "boundedfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPiece = qint64(1) << 20;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor however reading ends.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QByteArray readRegularFile(const QString &path, qint64 cap, const std::atomic<bool> *stop)
{
    using Reason = FileRefused::Reason;
    const QByteArray local = QFile::encodeName(path);
    // stat follows links; a loop of links fails here with ELOOP and a link
    // to nothing with ENOENT. Nothing is opened before the kind is known:
    // opening a device can have effects of its own.
    struct stat info
    {
    };
    if (::stat(local.constData(), &info) != 0) {
        const int error = errno;
        if (error == ELOOP)
            throw FileRefused(Reason::NotRegular, systemError(error));
        throw FileRefused(Reason::Unreadable, systemError(error));
    }
    if (!S_ISREG(info.st_mode))
        throw FileRefused(Reason::NotRegular, QString());
    if (info.st_size > cap)
        throw FileRefused(Reason::TooLarge, QString());

    // O_NONBLOCK: should the path have become a FIFO since it was looked
    // at, opening it must not wait for a writer.
    Descriptor file{::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        throw FileRefused(error == ENXIO || error == ELOOP ? Reason::NotRegular : Reason::Unreadable,
                          systemError(error));
    }
    if (::fstat(file.fd, &info) != 0)
        throw FileRefused(Reason::Unreadable, systemError(errno));
    if (!S_ISREG(info.st_mode))
        throw FileRefused(Reason::NotRegular, QString());

    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(info.st_size, cap) + 1));
    // Never more than cap + 1 bytes, whatever the size said.
    const qint64 limit = cap + 1;
    while (qint64(bytes.size()) < limit) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw FileRefused(Reason::Stopped, QString());
        const qint64 want = std::min(kPiece, limit - qint64(bytes.size()));
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(want));
        const ssize_t got = ::read(file.fd, bytes.data() + before, size_t(want));
        if (got < 0) {
            const int error = errno;
            bytes.resize(before);
            if (error == EINTR)
                continue;
            throw FileRefused(Reason::Unreadable, systemError(error));
        }
        bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    if (qint64(bytes.size()) > cap)
        throw FileRefused(Reason::TooLarge, QString());
    return bytes;
}
