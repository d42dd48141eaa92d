#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <stdexcept>

// Reads a file chosen by the reader (a book, an export) without trusting
// what it is or what it says of its size. Only a regular file is read,
// after its links are followed; a device, FIFO, socket or directory is
// refused before anything is read from it, so /dev/zero or a pipe that
// never ends cannot fill memory or hang the reader. At most `cap` bytes
// are accepted: the size is checked before reading and reading itself
// stops at cap + 1 bytes, so a file that grows, or reports a wrong size,
// is refused all the same.
class FileRefused : public std::runtime_error
{
public:
    enum class Reason { NotRegular, TooLarge, Unreadable, Stopped };

    FileRefused(Reason reason, const QString &detail)
        : std::runtime_error(detail.toStdString()), m_reason(reason), m_detail(detail)
    {}

    [[nodiscard]] Reason reason() const { return m_reason; }
    // What the system said when the file could not be opened or read.
    [[nodiscard]] const QString &detail() const { return m_detail; }

private:
    Reason m_reason;
    QString m_detail;
};

// The bytes of the regular file at `path`, at most `cap` of them. Throws
// FileRefused. `stop`, when given, is looked at between pieces, so that a
// read the reader no longer waits for ends early (Reason::Stopped).
[[nodiscard]] QByteArray readRegularFile(const QString &path, qint64 cap,
                                         const std::atomic<bool> *stop = nullptr);
