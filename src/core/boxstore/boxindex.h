#pragma once

#include "boxframe.h"

#include <map>
#include <optional>

// The live entries of a box in key order, each with its value and the
// frame that holds it, and the count of entries made obsolete since the
// last compaction (each one replaced or removed counts once).
class BoxIndex
{
public:
    struct Entry
    {
        QByteArray value;   // UTF-8
        qint64 position = -1; // of its frame in the box file; -1 while not yet written
        qint64 length = 0;  // of its frame
    };
    using Map = std::map<BoxKey, Entry>;

    // Applies a frame read from a file: a value sets its key, a deletion
    // removes it.
    void apply(BoxFrame &&frame);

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

    // More than 60 obsolete entries, and more than 15 % of the live ones.
    [[nodiscard]] bool needsCompaction() const;

private:
    Map m_entries;
    int m_deleted = 0;
};
