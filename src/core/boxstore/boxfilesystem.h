#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <memory>

// The file operations a box needs, behind one interface so that tests can
// make writes fail or stop a compaction half-way. Every operation throws
// BoxError with a message naming the file when it fails.
class BoxFileSystem
{
public:
    // An open file. Reads are positioned; writes always go to the end.
    class File
    {
    public:
        virtual ~File() = default;
        [[nodiscard]] virtual qint64 size() = 0;
        // Reads up to length bytes at offset; fewer only at the end of the file.
        [[nodiscard]] virtual qint64 readAt(qint64 offset, char *data, qint64 length) = 0;
        // Appends the pieces, one after another, in one write; on failure
        // part of them may have reached the file.
        virtual void append(std::initializer_list<QByteArrayView> pieces) = 0;
        virtual void truncate(qint64 length) = 0;
        // Forces what was written to the device.
        virtual void sync() = 0;
    };

    // An exclusive lock on a lock file, released when destroyed.
    class Lock
    {
    public:
        virtual ~Lock() = default;
    };

    enum class OpenMode {
        read,    // read only; the file must exist
        append,  // read and append; the file is created when missing
        replace, // read and append; the file is created, or emptied when present
    };

    virtual ~BoxFileSystem() = default;

    // The plain file system of the machine.
    [[nodiscard]] static std::shared_ptr<BoxFileSystem> standard();

    // Creates the directory with its parents when it does not exist. The
    // directory itself, and every file the box creates or opens for
    // writing, is for its owner alone; one found open to others is narrowed
    // where the process may do so.
    virtual void makePath(const QString &directory) = 0;
    [[nodiscard]] virtual bool exists(const QString &path) = 0;
    virtual void remove(const QString &path) = 0;
    // Renames from to to, replacing to when it exists.
    virtual void rename(const QString &from, const QString &to) = 0;
    // Forces the directory's entries (created, renamed files) to the device.
    virtual void syncDirectory(const QString &directory) = 0;
    [[nodiscard]] virtual std::unique_ptr<File> open(const QString &path, OpenMode mode) = 0;
    // Opens the file for writing (creating or emptying it) and locks it
    // exclusively without waiting. Nothing when another holder has the lock.
    [[nodiscard]] virtual std::unique_ptr<Lock> lock(const QString &path) = 0;
};
