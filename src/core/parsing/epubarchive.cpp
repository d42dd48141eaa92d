#include "epubarchive.h"

#include "booklimits.h"

#include <zip.h>

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString mebibytes(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    if (bytes % mebibyte != 0)
        return QString::number(bytes) + u" bytes"_s;
    return QString::number(bytes / mebibyte) + u" MiB"_s;
}

// A zip opens with a local file header; an empty archive is only its end
// record.
bool looksLikeZip(const QByteArray &bytes)
{
    return bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06");
}

struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

} // namespace

EpubArchive::EpubArchive(QByteArray bytes, EpubLimits limits, const std::atomic<bool> *stop)
    : m_bytes(std::move(bytes)), m_limits(limits), m_stop(stop)
{
    if (!looksLikeZip(m_bytes))
        throw BookRefused(u"is not an EPUB: it is not a zip archive"_s);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
    if (source)
        m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_zip) {
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        throw BookRefused(u"is not an EPUB: it is not a readable zip archive ("_s + why + u')');
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    if (count > m_limits.maxEntries) {
        zip_discard(m_zip);
        m_zip = nullptr;
        throw BookRefused(u"holds more than "_s + QLocale(QLocale::English).toString(m_limits.maxEntries) +
                          u" files, more than any book"_s);
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            continue;
        const QString path = normalisedName(QString::fromUtf8(name));
        // The first of two entries of one name is the one read.
        if (!path.isEmpty() && !m_index.contains(path))
            m_index.insert(path, quint64(i));
    }
}

EpubArchive::~EpubArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

QByteArray EpubArchive::read(const QString &path)
{
    const auto found = m_index.constFind(path);
    if (found == m_index.cend())
        throw BookRefused(u"is a broken EPUB: "_s + path + u" is missing from the archive"_s);
    const zip_uint64_t index = *found;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_zip, index, 0, &stat) != 0)
        throw BookRefused(u"is a broken EPUB: "_s + path + u" cannot be read"_s);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw BookRefused(u"is protected by a password: "_s + path + u" is encrypted"_s);
    // Only the compressed size is taken from the header, for the ratio: it
    // is what libzip reads of the entry, so a false claim only cuts the
    // entry short, which its CRC then catches.
    const qint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(m_zip, index, 0));
    if (!file) {
        const QString why = QString::fromUtf8(zip_strerror(m_zip));
        throw BookRefused(u"is a broken EPUB: "_s + path + u" cannot be read ("_s + why + u')');
    }
    QByteArray out;
    constexpr qint64 chunk = 64 * 1024;
    for (;;) {
        if (m_stop && m_stop->load())
            throw BookRefused(u"was given up"_s);
        const qint64 at = out.size();
        // Grown by doubling: an entry of many chunks is not copied anew
        // for each.
        if (out.capacity() < at + chunk)
            out.reserve(std::max<qint64>(2 * out.capacity(), at + chunk));
        out.resize(at + chunk);
        const zip_int64_t got = zip_fread(file.get(), out.data() + at, zip_uint64_t(chunk));
        if (got < 0) {
            const QString why = QString::fromUtf8(zip_file_strerror(file.get()));
            throw BookRefused(u"is a broken EPUB: "_s + path + u" is damaged ("_s + why + u')');
        }
        out.resize(at + got);
        m_totalRead += got;
        if (m_totalRead > m_limits.maxTotalBytes)
            throw BookRefused(u"is too large to be a book: its files unpack to more than "_s +
                              mebibytes(m_limits.maxTotalBytes));
        if (out.size() > m_limits.maxEntryBytes)
            throw BookRefused(u"is too large to be a book: "_s + path + u" unpacks to more than "_s +
                              mebibytes(m_limits.maxEntryBytes));
        if (out.size() > m_limits.ratioFloorBytes && out.size() > compressed * m_limits.maxRatio)
            throw BookRefused(u"is a zip bomb: "_s + path + u" unpacks to more than "_s +
                              QString::number(m_limits.maxRatio) + u" times its packed size"_s);
        if (got == 0)
            break;
    }
    out.squeeze();
    return out;
}

QString EpubArchive::normalisedName(QString name)
{
    name.replace(u'\\', u'/');
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s) {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

QString EpubArchive::resolve(const QString &from, const QString &href)
{
    QString target = href;
    const qsizetype hash = target.indexOf(u'#');
    if (hash >= 0)
        target.truncate(hash);
    target = QUrl::fromPercentEncoding(target.toUtf8());
    if (target.isEmpty())
        return normalisedName(from);
    // A scheme ("http:", "data:") names something outside the archive; a
    // Windows drive letter is not a scheme here, and climbs nowhere.
    const qsizetype colon = target.indexOf(u':');
    if (colon > 1 && !target.left(colon).contains(u'/'))
        return {};
    if (target.startsWith(u'/') || target.startsWith(u'\\'))
        return normalisedName(target);
    const qsizetype slash = from.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : from.left(slash + 1);
    return normalisedName(folder + target);
}
