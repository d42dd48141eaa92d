#include "posixboxfilesystem.h"

#include "boxerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw BoxError(u"Could not %1 %2: %3"_s.arg(what, path, systemError(error)));
}

// Box files hold the reader's books and every discussion: only the owner
// may read them.
constexpr mode_t privateFile = 0600;
constexpr mode_t privateDirectory = 0700;

int openRetrying(const QByteArray &path, int flags, mode_t mode = privateFile)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A file made by an earlier version, or copied in, may be readable by
// others; it is narrowed to its owner when the box takes it up. Done on the
// open handle, so the check and the change concern the same file. A file
// the process does not own keeps its mode: the box still works with it.
void makePrivate(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        (void)::fchmod(fd, info.st_mode & 0700);
}

class PosixFile : public BoxFileSystem::File
{
public:
    PosixFile(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixFile() override { ::close(m_fd); }

    qint64 size() override
    {
        struct stat info
        {
        };
        if (::fstat(m_fd, &info) != 0)
            fail(u"read the size of"_s, m_path, errno);
        return info.st_size;
    }

    qint64 readAt(qint64 offset, char *data, qint64 length) override
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, data + done, size_t(length - done), off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(u"read"_s, m_path, errno);
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    void append(std::initializer_list<QByteArrayView> pieces) override
    {
        // One write call; a regular file takes it whole unless the device
        // fails, and a short count is carried on rather than lost.
        std::vector<iovec> vectors;
        for (const QByteArrayView piece : pieces) {
            if (!piece.isEmpty())
                vectors.push_back({const_cast<char *>(piece.data()), size_t(piece.size())});
        }
        size_t first = 0;
        while (first < vectors.size()) {
            const ssize_t n = ::writev(m_fd, vectors.data() + first,
                                       int(std::min<size_t>(vectors.size() - first, IOV_MAX)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(u"write to"_s, m_path, errno);
            }
            // Skip what was written, which may end inside a piece.
            size_t done = size_t(n);
            while (first < vectors.size() && done >= vectors[first].iov_len)
                done -= vectors[first++].iov_len;
            if (done > 0) {
                vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + done;
                vectors[first].iov_len -= done;
            }
        }
    }

    void truncate(qint64 length) override
    {
        int result;
        do {
            result = ::ftruncate(m_fd, off_t(length));
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            fail(u"shorten"_s, m_path, errno);
    }

    void sync() override
    {
        if (::fsync(m_fd) != 0)
            fail(u"flush"_s, m_path, errno);
    }

private:
    int m_fd;
    QString m_path;
};

class PosixLock : public BoxFileSystem::Lock
{
public:
    explicit PosixLock(int fd) : m_fd(fd) {}
    ~PosixLock() override { ::close(m_fd); } // closing releases the lock

private:
    int m_fd;
};

} // namespace

std::shared_ptr<BoxFileSystem> BoxFileSystem::standard()
{
    return std::make_shared<PosixBoxFileSystem>();
}

void PosixBoxFileSystem::makePath(const QString &directory)
{
    const QByteArray path = QFile::encodeName(directory);
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0) {
        // The parents are ordinary folders; only the box's own is private,
        // and it is made so from the start rather than narrowed afterwards.
        const QString parent = QFileInfo(directory).path();
        if (parent != directory && !QDir().mkpath(parent))
            throw BoxError(u"Could not create the directory %1."_s.arg(parent));
        if (::mkdir(path.constData(), privateDirectory) != 0 && errno != EEXIST)
            fail(u"create the directory"_s, directory, errno);
        return;
    }
    if (!S_ISDIR(info.st_mode))
        throw BoxError(
            u"Could not create the directory %1: a file of that name is in the way."_s.arg(directory));
    // An existing folder from an earlier version may be open to others.
    // Best effort: a folder the process does not own stays as it is.
    if ((info.st_mode & 077) != 0)
        (void)::chmod(path.constData(), info.st_mode & 0700);
}

bool PosixBoxFileSystem::exists(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

void PosixBoxFileSystem::remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        fail(u"delete"_s, path, errno);
}

void PosixBoxFileSystem::rename(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw BoxError(u"Could not rename %1 to %2: %3"_s.arg(from, to, systemError(errno)));
}

void PosixBoxFileSystem::syncDirectory(const QString &directory)
{
    const int fd = openRetrying(QFile::encodeName(directory), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        fail(u"open the directory"_s, directory, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        fail(u"flush the directory"_s, directory, error);
}

std::unique_ptr<BoxFileSystem::File> PosixBoxFileSystem::open(const QString &path, OpenMode mode)
{
    int flags = O_RDONLY;
    if (mode == OpenMode::append)
        flags = O_RDWR | O_APPEND | O_CREAT;
    else if (mode == OpenMode::replace)
        flags = O_RDWR | O_APPEND | O_CREAT | O_TRUNC;
    const int fd = openRetrying(QFile::encodeName(path), flags);
    if (fd < 0)
        fail(u"open"_s, path, errno);
    if (mode != OpenMode::read)
        makePrivate(fd);
    return std::make_unique<PosixFile>(fd, path);
}

std::unique_ptr<BoxFileSystem::Lock> PosixBoxFileSystem::lock(const QString &path)
{
    // Emptied only once locked: a lock file held elsewhere is left as it is.
    const int fd = openRetrying(QFile::encodeName(path), O_WRONLY | O_CREAT);
    if (fd < 0)
        fail(u"open the lock file"_s, path, errno);
    // flock belongs to the open file, not the process: a second open of the
    // same box in this process is refused too.
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return nullptr;
        fail(u"lock"_s, path, error);
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fail(u"empty the lock file"_s, path, error);
    }
    makePrivate(fd);
    return std::make_unique<PosixLock>(fd);
}
