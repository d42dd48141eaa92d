#pragma once

#include "boxframe.h"

#include <map>
#include <optional>

// The live entries of a box in key order, each with the frame that holds
// it, and the count of entries made obsolete since the last compaction
// (each one replaced or removed counts once). An open box keeps only where
// each frame lies and reads values from the file when asked; tools that
// take a whole file apart keep the values here too.
class BoxIndex
{
public:
    struct Entry
    {
        QByteArray value;     // UTF-8; empty in an open box, which reads values from its file
        qint64 position = -1; // of its frame in the box file; -1 while not yet written
        qint64 length = 0;    // of its frame
        // Of its frame as read at opening or written: a frame that still
        // holds together but was rewritten since is told by this.
        quint32 checksum = 0;
    };
    using Map = std::map<BoxKey, Entry>;

    // Applies a frame read from a file: a value sets its key, a deletion
    // removes it.
    void apply(BoxFrame &&frame);
    // The same for a frame known only by where it lies: no value is kept.
    void apply(BoxFrame::Place &&place);

    // Sets or removes a key; returns the entry it replaced or removed.
    std::optional<Entry> set(const BoxKey &key, Entry entry);
    std::optional<Entry> remove(const BoxKey &key);
    // Takes back a set or remove whose write failed, given what it returned.
    void undo(const BoxKey &key, std::optional<Entry> previous);

    void clear();
    // After a compaction: every obsolete frame is gone.
    void forgetDeleted() { m_deleted = 0; }

    [[nodiscard]] const Entry *find(const BoxKey &key) const;
    [[nodiscard]] Entry *find(const BoxKey &key);
    [[nodiscard]] const Map &entries() const { return m_entries; }
    [[nodiscard]] Map &entries() { return m_entries; }
    [[nodiscard]] qsizetype size() const { return qsizetype(m_entries.size()); }
    [[nodiscard]] int deletedCount() const { return m_deleted; }
    // Bytes of values held in memory, over all entries.
    [[nodiscard]] qint64 heldValueBytes() const;

    // More than 60 obsolete entries, and more than 15 % of the live ones.
    [[nodiscard]] bool needsCompaction() const;

private:
    Map m_entries;
    int m_deleted = 0;
};
