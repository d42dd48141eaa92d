#pragma once

#include "boxerror.h"
#include "boxfilesystem.h"
#include "boxindex.h"
#include "setasidetail.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A key-value box kept in one append-only file: text keys, text values.
//
// Opening reads the whole file once, checking every frame's length and
// checksum (they decide where a damaged tail begins), but keeps only where
// each key's latest frame lies; a value is read from the file, and its
// checksum checked again, each time it is asked for. A frame whose bytes
// changed on disk since the box was opened is refused with BoxError, never
// handed out. Each put or remove appends one frame in one write, after
// changing the in-memory index, so reads see it at once. Writes are done
// within the call, on the caller's thread, so they reach the file in the
// order they were issued; the returned task has finished (or failed) when
// it is handed back. A failed write puts the index back as it was and
// fails the task; the file keeps exactly the frames committed before.
// Ordinary writes are not forced to the device.
//
// Files in the box's directory, for a box named "books":
//   books.leafbox   the frames
//   books.leafboxc  a compaction in progress
//   books.leafbox.damaged-YYYYMMDD-HHMMSS
//                   the damaged bytes of the box file, moved aside at opening
//   books.lock      locked while the box is open, so one process at a time;
//                   made once and kept
//
// Integer keys, which this program never writes, are kept if a file holds
// them (counted by size() and carried through compaction) but are not
// listed by the text operations.
class Box
{
public:
    static inline const QString extension = QStringLiteral(".leafbox");

    // Opens or creates the box: takes its lock, restores or drops a
    // compaction file left by an interrupted compaction ("Restoring
    // compacted file."), and reads every frame. A damaged frame (a length
    // that does not fit, a checksum that does not match) is skipped: reading
    // goes on at the next offset where a sound frame starts, found by the
    // checks a salvage makes, so one bad record never takes the ones after
    // it along ("Recovering corrupted box."). The damaged stretches are
    // first copied, byte for byte, to a side file next to the box (see
    // setAside()); then a damaged end is cut off, and damage before sound
    // frames is dropped by compacting the file. When the copy or the
    // compaction cannot be made, the box is not opened and its file is left
    // as it was. Throws BoxError when the lock is held elsewhere, when a
    // sound frame cannot be decoded, or when a file cannot be used; the
    // box's files are then left as they were.
    [[nodiscard]] static std::unique_ptr<Box> open(const QString &name, const QString &directory,
                                                   std::shared_ptr<BoxFileSystem> fs = {});

    // The box file's name, e.g. "books.leafbox", for a box name.
    [[nodiscard]] static QString fileName(const QString &name);

    // Closes the files and releases the lock. The lock file is never
    // deleted: every process must lock the same file.
    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    [[nodiscard]] const QString &name() const { return m_name; }
    // What opening moved out of the box file; nothing when the file was whole.
    [[nodiscard]] const std::optional<SetAsideTail> &setAside() const { return m_setAside; }
    // The side file's name for a box file, a time and a number to make it
    // unique: "books.leafbox.damaged-20250314-092653", then "...-2", ...
    [[nodiscard]] static QString setAsideName(const QString &boxFileName, const QDateTime &at, int attempt);
    [[nodiscard]] const QString &path() const { return m_path; }

    // Reads the key's value from the file. Throws BoxError when its frame
    // can no longer be read as it was when the box was opened or written.
    [[nodiscard]] std::optional<QString> get(const QString &key) const;
    // The value as stored, UTF-8, without decoding.
    [[nodiscard]] std::optional<QByteArray> getUtf8(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const;

    // The bytes at the two ends of a value, for a reader that needs only
    // what lies there (a book's fields around its text). The whole frame is
    // still read and its checksum checked, through a buffer of its own, so
    // a changed frame is refused as by get(), but a long value is never
    // held whole.
    struct ValueEnds
    {
        QByteArray head; // the first bytes: all of them when whole()
        QByteArray tail; // the last bytes, when not whole()
        qint64 size = 0; // of the whole value

        [[nodiscard]] bool whole() const { return head.size() + tail.size() == size; }
    };
    // At least `edge` bytes at each end; a value of up to about twice that
    // comes whole.
    [[nodiscard]] std::optional<ValueEnds> getUtf8Ends(const QString &key, qint64 edge) const;

    // In ascending key order, keys compared by UTF-16 code units. Keys come
    // from memory; the value lists read every value, as get() does, and hold
    // them all at once: walking keys() with getUtf8() holds one at a time.
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] QStringList values() const;
    [[nodiscard]] QList<QByteArray> valuesUtf8() const;
    [[nodiscard]] QList<std::pair<QString, QString>> entries() const;
    [[nodiscard]] QList<std::pair<QString, QByteArray>> entriesUtf8() const;

    // Live entries.
    [[nodiscard]] qsizetype size() const { return m_index.size(); }
    // How many writes have changed what the box holds since it was opened:
    // what was read from it before is still good while this stays the same.
    [[nodiscard]] quint64 changes() const { return m_changes; }
    // Entries replaced or removed since the last compaction.
    [[nodiscard]] int deletedEntries() const { return m_index.deletedCount(); }
    // Bytes of values the box holds in memory: none, as values stay in the file.
    [[nodiscard]] qint64 heldValueBytes() const { return m_index.heldValueBytes(); }

    // Sets the key's value. A key longer than 255 bytes in UTF-8 or not
    // valid UTF-16 is refused with BoxError and nothing is written. A value
    // that is not valid UTF-16 is stored, and read back, with "?" for each
    // lone surrogate, as UTF-8 can hold none.
    QCoro::Task<void> put(QString key, QString value);
    // The same with the value already in UTF-8, which must be valid.
    QCoro::Task<void> putUtf8(QString key, QByteArray value);
    // Removes the key; writes nothing when it is absent.
    QCoro::Task<void> remove(QString key);
    // Empties the box and its file.
    QCoro::Task<void> clear();
    // Rewrites the file with only the live frames. Done by itself after a
    // write once more than 60 entries, and more than 15 % of the live
    // ones, are obsolete. A write's task answers for the write alone: when
    // the compaction after it fails, the write still succeeds, the failure
    // is logged once and kept in compactionError(), and the next write
    // over the thresholds tries again. A failed compaction leaves the box
    // file as it was; one called here fails its task.
    QCoro::Task<void> compact();
    // Why the last compaction after a write failed; empty once one succeeds.
    [[nodiscard]] const QString &compactionError() const { return m_compactionError; }

private:
    Box(QString name, const QString &directory, std::shared_ptr<BoxFileSystem> fs);

    void load();
    struct Damage
    {
        qint64 start = 0;
        qint64 end = 0;
        QString reason;
    };
    void setAsideDamage(const std::vector<Damage> &damage);
    void dropSetAside();
    [[nodiscard]] QByteArray readValue(const QString &key, const BoxIndex::Entry &entry) const;
    [[nodiscard]] ValueEnds readEnds(const QString &key, const BoxIndex::Entry &entry, qint64 edge) const;
    [[nodiscard]] BoxError unreadable(const QString &key, qint64 position, const QString &why) const;
    void putNow(const QString &key, QByteArray value);
    void removeNow(const QString &key);
    void clearNow();
    void compactNow();
    [[nodiscard]] qint64 append(const BoxFrame::Pieces &frame);
    void compactIfDue();

    QString m_name;
    QString m_directory;
    QString m_path;
    QString m_compactionPath;
    QString m_lockPath;
    std::shared_ptr<BoxFileSystem> m_fs;
    std::unique_ptr<BoxFileSystem::Lock> m_lock;
    std::unique_ptr<BoxFileSystem::File> m_file;
    BoxIndex m_index;
    qint64 m_end = 0;         // end of the last committed frame
    bool m_tailDirty = false; // a failed write may have left bytes past m_end
    quint64 m_changes = 0;
    QString m_compactionError;
    std::optional<SetAsideTail> m_setAside;
    mutable std::vector<char> m_streamBuffer; // what getUtf8Ends() reads through
};
