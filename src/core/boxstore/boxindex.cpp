/*
 * Keeps a box's live entries in a key-ordered map, along with a count of entries made obsolete,
 * which drives needsCompaction. Frames read from a file reach set or remove through apply. Each
 * replacement or removal adds one to the count, and undo, given what set or remove returned,
 * reverses it.
 */
#include "boxindex.h"

void BoxIndex::apply(BoxFrame &&frame)
{
    if (frame.value)
        set(frame.key, Entry{std::move(*frame.value), frame.position, frame.length});
    else
        remove(frame.key);
}

void BoxIndex::apply(BoxFrame::Place &&place)
{
    if (place.deletion)
        remove(place.key);
    else
        set(place.key, Entry{QByteArray(), place.position, place.length, place.checksum});
}

qint64 BoxIndex::heldValueBytes() const
{
    qint64 bytes = 0;
    for (const auto &[key, entry] : m_entries)
        bytes += entry.value.size();
    return bytes;
}

std::optional<BoxIndex::Entry> BoxIndex::set(const BoxKey &key, Entry entry)
{
    auto [it, added] = m_entries.try_emplace(key);
    std::optional<Entry> previous;
    if (!added) {
        previous = std::move(it->second);
        // The replaced entry's frame is now obsolete.
        ++m_deleted;
    }
    it->second = std::move(entry);
    return previous;
}

std::optional<BoxIndex::Entry> BoxIndex::remove(const BoxKey &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    std::optional<Entry> previous = std::move(it->second);
    m_entries.erase(it);
    ++m_deleted;
    return previous;
}

void BoxIndex::undo(const BoxKey &key, std::optional<Entry> previous)
{
    if (previous) {
        m_entries.insert_or_assign(key, std::move(*previous));
        // Whether set replaced it or remove dropped it, that call counted exactly one.
        --m_deleted;
    } else {
        // Nothing was counted here: either set added a new key, or remove found none and this
        // erase finds none either.
        m_entries.erase(key);
    }
}

void BoxIndex::clear()
{
    m_entries.clear();
    m_deleted = 0;
}

const BoxIndex::Entry *BoxIndex::find(const BoxKey &key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

BoxIndex::Entry *BoxIndex::find(const BoxKey &key)
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

// For example, 61 obsolete over 400 live gives 0.1525, so compaction is due; over 407 it gives
// 0.1499, so it is not.
bool BoxIndex::needsCompaction() const
{
    // With no live entries the proportion is unbounded.
    return m_deleted > 60 && (m_entries.empty() || double(m_deleted) / double(m_entries.size()) > 0.15);
}
