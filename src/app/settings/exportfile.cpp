#include "exportfile.h"

#include "util/failure.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QSaveFile>
#include <QStringDecoder>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace exportfile {

namespace {

// A UTF-8 character is at most four bytes, so this many bytes hold at
// least `previewLength` characters, or the whole document.
constexpr qsizetype previewBytes = 4 * previewLength;

} // namespace

QString preview(const QByteArray &utf8)
{
    // Decoded as a stream: a character cut at the end of the bytes taken is
    // left out, not turned into a replacement mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString start = decoder.decode(QByteArrayView(utf8).first(qMin(utf8.size(), previewBytes)));
    if (start.size() <= previewLength)
        return start;
    qsizetype end = previewLength;
    if (start.at(end - 1).isHighSurrogate())
        --end;
    start.truncate(end);
    return start;
}

bool isLongerThanPreview(const QByteArray &utf8)
{
    if (utf8.size() <= previewLength)
        return false;
    if (utf8.size() > previewBytes)
        return true;
    return QString::fromUtf8(utf8).size() > previewLength;
}

QString sizeText(qint64 bytes)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString suggestedFileName()
{
    return u"ambleleaf-export-"_s + QDate::currentDate().toString(Qt::ISODate) + u".json"_s;
}

QMimeData *clipboardData(const QByteArray &utf8)
{
    auto *data = new QMimeData;
    data->setData(u"text/plain;charset=utf-8"_s, utf8);
    data->setData(u"text/plain"_s, utf8);
    return data;
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void write(const QByteArray &utf8, const QString &path)
{
    // Written into a new file beside the old one, then put in its place by
    // a rename: a failure at any point leaves what was there before.
    QSaveFile file(path);
    const auto fail = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Failure(u"Could not write "_s + QDir::toNativeSeparators(path) + u": "_s + reason);
    };
    if (QFileInfo(path).isDir()) {
        throw Failure(u"Could not write "_s + QDir::toNativeSeparators(path) + u": it is a folder"_s);
    }
    if (!file.open(QIODevice::WriteOnly))
        fail();
    // The document holds every book and every discussion: the owner's
    // alone, as the boxes are, whatever mode a file it replaces had.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail();
    if (file.write(utf8) != utf8.size() || !file.commit())
        fail();
}

} // namespace exportfile
