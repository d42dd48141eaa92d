#pragma once

#include "boxfilesystem.h"

// Box files on the machine's file system, through POSIX calls: positioned
// reads, appends in one write, flock for the lock file.
class PosixBoxFileSystem : public BoxFileSystem
{
public:
    void makePath(const QString &directory) override;
    [[nodiscard]] bool exists(const QString &path) override;
    void remove(const QString &path) override;
    void rename(const QString &from, const QString &to) override;
    void syncDirectory(const QString &directory) override;
    [[nodiscard]] std::unique_ptr<File> open(const QString &path, OpenMode mode) override;
    [[nodiscard]] std::unique_ptr<Lock> lock(const QString &path) override;
};
