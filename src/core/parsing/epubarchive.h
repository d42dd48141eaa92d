#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

struct zip;

// What an EPUB's zip may unpack to. A zip states the sizes of its entries,
// but those are claims: the caps are counted on the bytes as they are
// inflated, so a zip bomb is stopped when it has given its cap, whatever
// its headers say.
struct EpubLimits
{
    // All entries read from one book together.
    qint64 maxTotalBytes = qint64(256) * 1024 * 1024;
    // One entry.
    qint64 maxEntryBytes = qint64(64) * 1024 * 1024;
    // Inflated bytes to compressed bytes, once an entry is past
    // ratioFloorBytes. Deflate reaches about 1,000 to 1 on a run of one
    // byte; real text and markup stay well under 20 to 1.
    qint64 maxRatio = 100;
    qint64 ratioFloorBytes = qint64(1) * 1024 * 1024;
    // Entries in the archive: a book of many chapters and pictures has a
    // few hundred.
    qint64 maxEntries = 10'000;
};

// An EPUB's zip, read from memory with libzip, which checks each entry's
// size and CRC as it is read. Entry names are kept as paths inside the
// archive: backslashes read as slashes, "." and ".." resolved, a leading
// slash dropped; a name that climbs out of the archive names nothing.
// Nothing is ever written out. Throws BookRefused (booklimits.h) for bytes
// that are not a zip, an archive past the limits, and an entry that fails
// its checks.
class EpubArchive
{
public:
    explicit EpubArchive(QByteArray bytes, EpubLimits limits = {}, const std::atomic<bool> *stop = nullptr);
    ~EpubArchive();
    EpubArchive(const EpubArchive &) = delete;
    EpubArchive &operator=(const EpubArchive &) = delete;

    [[nodiscard]] bool contains(const QString &path) const { return m_index.contains(path); }
    [[nodiscard]] QStringList paths() const { return m_index.keys(); }
    // The whole entry at `path` (as contains() names it), inflated within
    // the limits. Throws BookRefused when it is missing, encrypted, corrupt
    // or past a limit.
    [[nodiscard]] QByteArray read(const QString &path);

    // `href` (percent-encoded, relative to the folder of `from`, with or
    // without a fragment) as a path inside the archive, without the
    // fragment; empty when it climbs out of the archive or is not a path in
    // it (a URL with a scheme).
    [[nodiscard]] static QString resolve(const QString &from, const QString &href);
    // A name normalised as described above; empty when it climbs out.
    [[nodiscard]] static QString normalisedName(QString name);

private:
    QByteArray m_bytes;
    EpubLimits m_limits;
    const std::atomic<bool> *m_stop;
    zip *m_zip = nullptr;
    QHash<QString, quint64> m_index;
    qint64 m_totalRead = 0;
};
