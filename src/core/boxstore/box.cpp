#include "box.h"

#include "boxerror.h"
#include "boxscanner.h"
#include "framefinder.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcBoxStore, "ambleleaf.boxstore")

namespace {

// Compaction copies frames through buffers of this size.
constexpr qint64 compactionBufferSize = 64000;

// The store's only console output: the two repair notices.
void tell(const char *line)
{
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// The key in UTF-8, checked before anything is changed.
QByteArray textKey(const QString &key)
{
    if (!key.isValidUtf16())
        throw BoxError(u"Invalid key: it holds a lone surrogate, which UTF-8 cannot store."_s);
    QByteArray utf8 = key.toUtf8();
    if (utf8.size() > BoxFrame::maxKeyBytes)
        throw BoxError(
            u"Key too long: a key holds at most 255 bytes in UTF-8, this one has %1."_s.arg(utf8.size()));
    return utf8;
}

} // namespace

QString Box::fileName(const QString &name)
{
    return name.toLower() + extension;
}

Box::Box(QString name, const QString &directory, std::shared_ptr<BoxFileSystem> fs)
    : m_name(std::move(name)), m_directory(directory), m_path(directory + u'/' + m_name + extension),
      m_compactionPath(m_path + u'c'), m_lockPath(directory + u'/' + m_name + u".lock"_s), m_fs(std::move(fs))
{}

Box::~Box()
{
    // The lock file stays. Deleted, a process that had opened it just
    // before would lock the deleted file while a third created and locked
    // a new one, and both would think they had the box to themselves.
    m_file.reset();
    m_lock.reset();
}

std::unique_ptr<Box> Box::open(const QString &name, const QString &directory,
                               std::shared_ptr<BoxFileSystem> fs)
{
    if (!fs)
        fs = BoxFileSystem::standard();
    const QString boxName = name.toLower();
    if (boxName.isEmpty() || boxName.contains(u'/') || boxName.contains(QChar(0)))
        throw BoxError(u"Invalid box name \"%1\": it must be a file name."_s.arg(name));
    if (directory.isEmpty())
        throw BoxError(u"No directory given for the box \"%1\"."_s.arg(boxName));
    QString dir = directory;
    if (dir.endsWith(u'/'))
        dir.chop(1);
    if (!dir.isEmpty())
        fs->makePath(dir);

    // From here a failure destroys the box, which closes what it opened and
    // releases the lock if it took it.
    std::unique_ptr<Box> box(new Box(boxName, dir, std::move(fs)));
    box->m_lock = box->m_fs->lock(box->m_lockPath);
    if (!box->m_lock)
        throw BoxLockedError(
            u"The box \"%1\" is open in another process: %2 is locked."_s.arg(boxName, box->m_lockPath));
    box->load();
    return box;
}

void Box::load()
{
    if (m_fs->exists(m_path)) {
        // The box file is whole; a compaction stopped before replacing it.
        if (m_fs->exists(m_compactionPath))
            m_fs->remove(m_compactionPath);
    } else if (m_fs->exists(m_compactionPath)) {
        tell("Restoring compacted file.");
        m_fs->rename(m_compactionPath, m_path);
    }
    m_file = m_fs->open(m_path, BoxFileSystem::OpenMode::append);

    // Undecodable frames throw from here before anything is changed.
    const auto apply = [this](BoxFrame::Place &&place) { m_index.apply(std::move(place)); };
    std::vector<Damage> damage;
    // What follows the first damage, held for the search for sound frames:
    // only a damaged file pays for it.
    QByteArray rest;
    qint64 restStart = 0;
    std::optional<FrameFinder> finder;
    BoxScanner::Result result = BoxScanner::locate(*m_file, apply);
    while (result.damaged()) {
        if (!finder) {
            restStart = result.end;
            rest.resize(result.fileSize - restStart);
            if (m_file->readAt(restStart, rest.data(), rest.size()) < rest.size())
                throw BoxError(u"The box file %1 changed while it was being opened."_s.arg(m_path));
            finder.emplace(rest);
        }
        const qint64 next = restStart + finder->nextFrame(result.end + 1 - restStart);
        damage.push_back({result.end, next, result.damage});
        if (next >= result.fileSize)
            break;
        result = BoxScanner::locate(*m_file, apply, next);
    }
    if (damage.empty()) {
        m_end = result.end;
        return;
    }

    // Nothing is changed in the box file that has not been kept first.
    setAsideDamage(damage);
    const qint64 fileSize = m_file->size();
    if (damage.size() == 1 && damage.front().end == fileSize) {
        // A torn last write: cut off.
        try {
            m_file->truncate(damage.front().start);
        } catch (...) {
            dropSetAside();
            throw;
        }
        m_end = damage.front().start;
    } else {
        // Sound frames follow the damage: the file is written again with
        // the live frames alone, as a compaction does, which drops it.
        m_end = fileSize;
        try {
            compactNow();
        } catch (const BoxError &error) {
            dropSetAside();
            throw BoxError(u"The box \"%1\" is damaged from byte %2 (%3), and it could not be written again "
                           u"without the damaged bytes: %4. Nothing was changed."_s.arg(m_name)
                               .arg(damage.front().start)
                               .arg(damage.front().reason, error.message()));
        }
    }
    tell("Recovering corrupted box.");
}

void Box::dropSetAside()
{
    if (!m_setAside)
        return;
    try {
        m_fs->remove(m_setAside->path);
    } catch (...) {
    }
    m_setAside.reset();
}

QString Box::setAsideName(const QString &boxFileName, const QDateTime &at, int attempt)
{
    QString name = boxFileName + u".damaged-"_s + at.toString(u"yyyyMMdd-HHmmss"_s);
    if (attempt > 1)
        name += u'-' + QString::number(attempt);
    return name;
}

void Box::setAsideDamage(const std::vector<Damage> &damage)
{
    const QString boxFileName = m_name + extension;
    const QDateTime now = QDateTime::currentDateTime();
    QString path;
    for (int attempt = 1;; ++attempt) {
        path = m_directory + u'/' + setAsideName(boxFileName, now, attempt);
        if (!m_fs->exists(path))
            break;
    }
    qint64 total = 0;
    for (const Damage &stretch : damage)
        total += stretch.end - stretch.start;
    try {
        // Created for the owner alone, like the box file itself.
        const std::unique_ptr<BoxFileSystem::File> side = m_fs->open(path, BoxFileSystem::OpenMode::replace);
        QByteArray buffer(compactionBufferSize, Qt::Uninitialized);
        for (const Damage &stretch : damage) {
            for (qint64 at = stretch.start; at < stretch.end;) {
                const qint64 n = std::min(compactionBufferSize, stretch.end - at);
                if (m_file->readAt(at, buffer.data(), n) < n)
                    throw BoxError(u"the file ended early"_s);
                side->append({QByteArrayView(buffer).first(n)});
                at += n;
            }
        }
        // On the device before the box file is changed.
        side->sync();
        m_fs->syncDirectory(m_directory.isEmpty() ? u"/"_s : m_directory);
    } catch (const BoxError &error) {
        try {
            m_fs->remove(path);
        } catch (...) {
        }
        const Damage &first = damage.front();
        throw BoxError(u"The box \"%1\" is damaged from byte %2 (%3), and its %4 damaged bytes could not be "
                       u"set aside in %5: %6. Nothing was changed."_s.arg(m_name)
                           .arg(first.start)
                           .arg(first.reason)
                           .arg(total)
                           .arg(path, error.message()));
    }
    m_setAside =
        SetAsideTail{m_name, path, damage.front().start, total, damage.front().reason, int(damage.size())};
}

BoxError Box::unreadable(const QString &key, qint64 position, const QString &why) const
{
    return BoxError(u"The value of \"%1\" in the box \"%2\" cannot be read: %3 (its frame at byte %4 of %5). "
                    u"It was not used."_s.arg(key, m_name, why, QString::number(position), m_path),
                    position);
}

QByteArray Box::readValue(const QString &key, const BoxIndex::Entry &entry) const
{
    const auto refuse = [&](const QString &why) { return unreadable(key, entry.position, why); };
    if (entry.position < 0)
        throw refuse(u"its write has not reached the file"_s);
    QByteArray bytes(entry.length, Qt::Uninitialized);
    qint64 got = 0;
    try {
        got = m_file->readAt(entry.position, bytes.data(), entry.length);
    } catch (const BoxError &error) {
        throw refuse(error.message());
    }
    // Checked as at opening: what no longer holds together is not handed out.
    if (got < entry.length)
        throw refuse(u"the file changed on disk since the box was opened and now ends inside it"_s);
    const quint32 stored = BoxFrame::readUInt32(bytes.constData() + entry.length - 4);
    if (BoxFrame::readUInt32(bytes.constData()) != quint32(entry.length) ||
        BoxFrame::checksum(QByteArrayView(bytes).first(entry.length - 4)) != stored)
        throw refuse(
            u"the file changed on disk since the box was opened, and the frame no longer matches its "
            u"checksum"_s);
    if (stored != entry.checksum)
        throw refuse(
            u"the file changed on disk since the box was opened, and the frame there is another one"_s);
    BoxFrame frame;
    try {
        frame = BoxFrame::decode(std::move(bytes), entry.position);
    } catch (const BoxError &error) {
        throw refuse(error.message());
    }
    if (!frame.value || frame.key != BoxKey(key))
        throw refuse(u"the file changed on disk since the box was opened, and the frame there holds another "
                     u"entry"_s);
    return std::move(*frame.value);
}

Box::ValueEnds Box::readEnds(const QString &key, const BoxIndex::Entry &entry, qint64 edge) const
{
    const qint64 length = entry.length;
    if (entry.position < 0 || length <= BoxFrame::maxHeadLength + 2 * edge + 4) {
        QByteArray value = readValue(key, entry);
        const qint64 size = value.size();
        return ValueEnds{std::move(value), QByteArray(), size};
    }
    const auto refuse = [&](const QString &why) { return unreadable(key, entry.position, why); };

    // The frame streams through the box's one reading buffer, made once:
    // new memory for every value would cost more, in page faults, than the
    // reading and checksumming. Only the frame's two ends are kept.
    const qint64 headKeep = BoxFrame::maxHeadLength + edge;
    const qint64 tailFrom = length - 4 - edge; // the value's last bytes and the checksum
    QByteArray frameHead;
    QByteArray frameTail;
    std::optional<BoxScanner::Checksums> checksums;
    try {
        checksums = BoxScanner::stream(*m_file, entry.position, length, m_streamBuffer,
                                       [&](QByteArrayView bytes, qint64 at) {
                                           const qint64 n = bytes.size();
                                           if (at < headKeep)
                                               frameHead.append(bytes.first(std::min(n, headKeep - at)));
                                           if (at + n > tailFrom)
                                               frameTail.append(bytes.sliced(std::max(at, tailFrom) - at));
                                       });
    } catch (const BoxError &error) {
        throw refuse(error.message());
    }
    if (!checksums)
        throw refuse(u"the file changed on disk since the box was opened and now ends inside it"_s);
    const quint32 stored = checksums->stored;
    if (BoxFrame::readUInt32(frameHead.constData()) != quint32(length) || !checksums->match())
        throw refuse(
            u"the file changed on disk since the box was opened, and the frame no longer matches its "
            u"checksum"_s);
    if (stored != entry.checksum)
        throw refuse(
            u"the file changed on disk since the box was opened, and the frame there is another one"_s);
    BoxFrame::Shape shape;
    try {
        shape = BoxFrame::inspectHead(frameHead, length, entry.position);
    } catch (const BoxError &error) {
        throw refuse(error.message());
    }
    if (shape.deletion() || shape.key != BoxKey(key))
        throw refuse(u"the file changed on disk since the box was opened, and the frame there holds another "
                     u"entry"_s);
    // The value is longer than both ends together, which keeps them apart.
    return ValueEnds{frameHead.sliced(shape.valueOffset, edge), frameTail.first(edge), shape.valueLength};
}

std::optional<Box::ValueEnds> Box::getUtf8Ends(const QString &key, qint64 edge) const
{
    const BoxIndex::Entry *entry = m_index.find(key);
    return entry ? std::optional<ValueEnds>(readEnds(key, *entry, std::max<qint64>(edge, 0))) : std::nullopt;
}

std::optional<QString> Box::get(const QString &key) const
{
    const BoxIndex::Entry *entry = m_index.find(key);
    return entry ? std::optional<QString>(QString::fromUtf8(readValue(key, *entry))) : std::nullopt;
}

std::optional<QByteArray> Box::getUtf8(const QString &key) const
{
    const BoxIndex::Entry *entry = m_index.find(key);
    return entry ? std::optional<QByteArray>(readValue(key, *entry)) : std::nullopt;
}

bool Box::contains(const QString &key) const
{
    return m_index.find(key) != nullptr;
}

QStringList Box::keys() const
{
    QStringList result;
    result.reserve(m_index.size());
    for (const auto &[key, entry] : m_index.entries()) {
        if (const QString *text = std::get_if<QString>(&key))
            result.append(*text);
    }
    return result;
}

QStringList Box::values() const
{
    QStringList result;
    result.reserve(m_index.size());
    for (const auto &[key, entry] : m_index.entries()) {
        if (const QString *text = std::get_if<QString>(&key))
            result.append(QString::fromUtf8(readValue(*text, entry)));
    }
    return result;
}

QList<QByteArray> Box::valuesUtf8() const
{
    QList<QByteArray> result;
    result.reserve(m_index.size());
    for (const auto &[key, entry] : m_index.entries()) {
        if (const QString *text = std::get_if<QString>(&key))
            result.append(readValue(*text, entry));
    }
    return result;
}

QList<std::pair<QString, QString>> Box::entries() const
{
    QList<std::pair<QString, QString>> result;
    result.reserve(m_index.size());
    for (const auto &[key, entry] : m_index.entries()) {
        if (const QString *text = std::get_if<QString>(&key))
            result.append({*text, QString::fromUtf8(readValue(*text, entry))});
    }
    return result;
}

QList<std::pair<QString, QByteArray>> Box::entriesUtf8() const
{
    QList<std::pair<QString, QByteArray>> result;
    result.reserve(m_index.size());
    for (const auto &[key, entry] : m_index.entries()) {
        if (const QString *text = std::get_if<QString>(&key))
            result.append({*text, readValue(*text, entry)});
    }
    return result;
}

QCoro::Task<void> Box::put(QString key, QString value)
{
    putNow(key, value.toUtf8());
    co_return;
}

QCoro::Task<void> Box::putUtf8(QString key, QByteArray value)
{
    if (!value.isValidUtf8())
        throw BoxError(u"Value is not valid UTF-8."_s);
    putNow(key, std::move(value));
    co_return;
}

QCoro::Task<void> Box::remove(QString key)
{
    removeNow(key);
    co_return;
}

QCoro::Task<void> Box::clear()
{
    clearNow();
    co_return;
}

QCoro::Task<void> Box::compact()
{
    compactNow();
    m_compactionError.clear();
    co_return;
}

void Box::putNow(const QString &key, QByteArray value)
{
    const BoxFrame::Pieces frame = BoxFrame::encode(textKey(key), value);
    const BoxKey boxKey(key);
    // The value lives on in the file alone; the frame's value piece points
    // at the caller's bytes until it is written.
    std::optional<BoxIndex::Entry> previous = m_index.set(
        boxKey, {QByteArray(), -1, frame.size(), BoxFrame::readUInt32(frame.checksum.constData())});
    qint64 position;
    try {
        position = append(frame);
    } catch (...) {
        m_index.undo(boxKey, std::move(previous));
        throw;
    }
    m_index.find(boxKey)->position = position;
    ++m_changes;
    compactIfDue();
}

void Box::removeNow(const QString &key)
{
    if (!contains(key))
        return;
    const BoxFrame::Pieces frame = BoxFrame::encode(textKey(key), std::nullopt);
    const BoxKey boxKey(key);
    std::optional<BoxIndex::Entry> previous = m_index.remove(boxKey);
    try {
        (void)append(frame);
    } catch (...) {
        m_index.undo(boxKey, std::move(previous));
        throw;
    }
    ++m_changes;
    compactIfDue();
}

void Box::clearNow()
{
    m_file->truncate(0);
    m_end = 0;
    m_tailDirty = false;
    m_index.clear();
    ++m_changes;
}

qint64 Box::append(const BoxFrame::Pieces &frame)
{
    if (m_tailDirty) {
        m_file->truncate(m_end);
        m_tailDirty = false;
    }
    try {
        m_file->append({frame.head, frame.value, frame.checksum});
    } catch (...) {
        // The handle appends at the real end of the file: left there, part
        // of this frame would sit before every later frame, and reopening
        // would cut them all off as a damaged tail. So the file goes back
        // to its last committed frame, now or before the next write.
        m_tailDirty = true;
        try {
            m_file->truncate(m_end);
            m_tailDirty = false;
        } catch (...) {
        }
        throw;
    }
    const qint64 position = m_end;
    m_end += frame.size();
    return position;
}

void Box::compactIfDue()
{
    if (!m_index.needsCompaction())
        return;
    // The write is in the file by now. A compaction that fails only leaves
    // obsolete frames behind, so it must not make the write look failed (a
    // reader would add the same book again). The obsolete count stays over
    // the thresholds, so the next write tries again.
    try {
        compactNow();
        m_compactionError.clear();
    } catch (const BoxError &error) {
        // Once per run of failures, not at every write that retries.
        if (m_compactionError.isEmpty())
            qCWarning(lcBoxStore, "Could not compact the box \"%s\", will try again at the next write: %s",
                      qUtf8Printable(m_name), qUtf8Printable(error.message()));
        m_compactionError = error.message();
    }
}

void Box::compactNow()
{
    std::vector<BoxIndex::Entry *> live;
    live.reserve(size_t(m_index.size()));
    for (auto &[key, entry] : m_index.entries())
        live.push_back(&entry);
    std::sort(live.begin(), live.end(),
              [](const BoxIndex::Entry *a, const BoxIndex::Entry *b) { return a->position < b->position; });

    // The compaction file's handle is opened for reading and appending, so
    // once renamed it serves as the box file's handle, and nothing can fail
    // between the rename and the box being usable again.
    std::unique_ptr<BoxFileSystem::File> out;
    try {
        out = m_fs->open(m_compactionPath, BoxFileSystem::OpenMode::replace);
        QByteArray buffer(compactionBufferSize, Qt::Uninitialized);
        qint64 filled = 0;
        for (const BoxIndex::Entry *entry : live) {
            qint64 from = entry->position;
            qint64 left = entry->length;
            while (left > 0) {
                const qint64 n = std::min(left, compactionBufferSize - filled);
                if (m_file->readAt(from, buffer.data() + filled, n) < n)
                    throw BoxError(u"Could not compact box: Unexpected EOF."_s);
                from += n;
                left -= n;
                filled += n;
                if (filled == compactionBufferSize) {
                    out->append({buffer});
                    filled = 0;
                }
            }
        }
        if (filled > 0)
            out->append({QByteArrayView(buffer).first(filled)});
        // On the device before it replaces the box file: a rename that
        // outlives a power loss must not point at unwritten data.
        out->sync();
        m_fs->rename(m_compactionPath, m_path);
    } catch (...) {
        out.reset();
        try {
            m_fs->remove(m_compactionPath);
        } catch (...) {
        }
        throw;
    }

    m_file = std::move(out);
    qint64 position = 0;
    for (BoxIndex::Entry *entry : live) {
        entry->position = position;
        position += entry->length;
    }
    m_end = position;
    m_tailDirty = false;
    m_index.forgetDeleted();
    // The rename itself on the device.
    m_fs->syncDirectory(m_directory.isEmpty() ? u"/"_s : m_directory);
}
