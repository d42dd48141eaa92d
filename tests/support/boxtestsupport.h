#pragma once

// Helpers shared by the box store's tests: hand-made frames (written from
// the file format, not from the store's own encoder), file snapshots, a
// capture of the console, the failure a task ends with, and a file system
// that fails or records operations on request. Tasks are waited for with
// syncWait, which rethrows what they threw.

#include "boxstore/boxerror.h"
#include "boxstore/boxfilesystem.h"
#include "util/syncwait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryFile>
#include <QtEndian>

#include <QCoroTask>

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

namespace boxtest {

using namespace Qt::StringLiterals;

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A frame around the given contents (everything between the length and the
// checksum), with a correct length and checksum.
inline QByteArray frameAround(const QByteArray &contents)
{
    QByteArray frame = le32(quint32(contents.size() + 8)) + contents;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(frame.constData()), uInt(frame.size()));
    return frame + le32(quint32(crc));
}

inline QByteArray textValue(const QByteArray &utf8)
{
    return QByteArray(1, char(4)) + le32(quint32(utf8.size())) + utf8;
}

// A text-key frame; a deletion when value is nothing.
inline QByteArray textFrame(const QString &key, const std::optional<QString> &value)
{
    const QByteArray k = key.toUtf8();
    QByteArray contents = QByteArray(1, char(1)) + QByteArray(1, char(quint8(k.size()))) + k;
    if (value)
        contents += textValue(value->toUtf8());
    return frameAround(contents);
}

inline QByteArray integerFrame(quint32 key, const std::optional<QString> &value)
{
    QByteArray contents = QByteArray(1, char(0)) + le32(key);
    if (value)
        contents += textValue(value->toUtf8());
    return frameAround(contents);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // A new file rather than an emptied one: ext4 flushes a file that was
    // cut to nothing and rewritten when it is closed, which is slow.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every file of a directory with its bytes.
inline QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(directory).entryList(QDir::Files))
        files.insert(name, readFile(directory + u'/' + name));
    return files;
}

inline void restore(const QString &directory, const QMap<QString, QByteArray> &files)
{
    QDir().mkpath(directory);
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(directory + u'/' + it.key(), it.value());
}

// Frame ends of a box file, read from the length fields.
inline QList<qint64> frameEnds(const QByteArray &file)
{
    QList<qint64> ends;
    qint64 at = 0;
    while (at + 4 <= file.size()) {
        at += qFromLittleEndian<quint32>(file.constData() + at);
        ends.append(at);
    }
    return ends;
}

// The message of the BoxError a task fails with, or nothing when it succeeds.
inline std::optional<QString> failure(QCoro::Task<void> task)
{
    try {
        syncWait(std::move(task));
    } catch (const BoxError &error) {
        return error.message();
    }
    return std::nullopt;
}

// What the process writes to stderr while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stderr);
        m_file.open();
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~ConsoleCapture() { text(); }

    // Stops capturing (once) and returns what was written.
    QString text()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = QString::fromUtf8(m_file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

// A file system that passes every operation to the real one, records it,
// and lets a test fail it first. Names in the log are file names without
// their directory, e.g. "append books.leafbox 42".
class FaultyFileSystem : public BoxFileSystem
{
public:
    struct Operation
    {
        QString kind; // append, truncate, sync, open, rename, remove, syncDirectory, lock
        QString name;
        qint64 size = 0;    // bytes of an append, length of a truncate
        bool fail = false;  // set by the hook to fail the operation
        qint64 partial = 0; // for a failing append: bytes that reach the file first
    };

    // Called before each operation; may set fail, or look at the files.
    std::function<void(Operation &)> before;
    QStringList log;

    void makePath(const QString &directory) override { m_real->makePath(directory); }
    bool exists(const QString &path) override { return m_real->exists(path); }
    void remove(const QString &path) override
    {
        check(u"remove"_s, path);
        m_real->remove(path);
    }
    void rename(const QString &from, const QString &to) override
    {
        check(u"rename"_s, from);
        m_real->rename(from, to);
    }
    void syncDirectory(const QString &directory) override
    {
        check(u"syncDirectory"_s, directory);
        m_real->syncDirectory(directory);
    }
    std::unique_ptr<File> open(const QString &path, OpenMode mode) override
    {
        check(u"open"_s, path);
        return std::make_unique<FaultyFile>(*this, m_real->open(path, mode), nameOf(path));
    }
    std::unique_ptr<Lock> lock(const QString &path) override
    {
        check(u"lock"_s, path);
        return m_real->lock(path);
    }

private:
    class FaultyFile : public File
    {
    public:
        FaultyFile(FaultyFileSystem &fs, std::unique_ptr<File> inner, QString name)
            : m_fs(fs), m_inner(std::move(inner)), m_name(std::move(name))
        {}
        qint64 size() override { return m_inner->size(); }
        qint64 readAt(qint64 offset, char *data, qint64 length) override
        {
            return m_inner->readAt(offset, data, length);
        }
        void append(std::initializer_list<QByteArrayView> pieces) override
        {
            QByteArray data;
            for (const QByteArrayView piece : pieces)
                data += piece;
            Operation op = m_fs.record(u"append"_s, m_name, data.size());
            if (op.fail) {
                if (op.partial > 0)
                    m_inner->append({QByteArrayView(data).first(std::min(op.partial, data.size()))});
                throw BoxError(u"Injected failure: append to %1"_s.arg(m_name));
            }
            m_inner->append(pieces);
        }
        void truncate(qint64 length) override
        {
            if (m_fs.record(u"truncate"_s, m_name, length).fail)
                throw BoxError(u"Injected failure: truncate %1"_s.arg(m_name));
            m_inner->truncate(length);
        }
        void sync() override
        {
            if (m_fs.record(u"sync"_s, m_name, m_inner->size()).fail)
                throw BoxError(u"Injected failure: sync %1"_s.arg(m_name));
            m_inner->sync();
        }

    private:
        FaultyFileSystem &m_fs;
        std::unique_ptr<File> m_inner;
        QString m_name;
    };

    static QString nameOf(const QString &path) { return path.section(u'/', -1); }

    Operation record(const QString &kind, const QString &name, qint64 size)
    {
        Operation op{kind, name, size};
        log.append(u"%1 %2 %3"_s.arg(kind, name).arg(size));
        if (before)
            before(op);
        return op;
    }

    void check(const QString &kind, const QString &path)
    {
        if (record(kind, nameOf(path), 0).fail)
            throw BoxError(u"Injected failure: %1 %2"_s.arg(kind, nameOf(path)));
    }

    std::shared_ptr<BoxFileSystem> m_real = BoxFileSystem::standard();
};

} // namespace boxtest
