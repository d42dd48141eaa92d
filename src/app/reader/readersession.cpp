/*
 * Stores two reader notes in reader.ini inside the given folder: the hint-seen flag and the open
 * book's id. Each call opens its own QSettings on the file, so nothing is cached between calls.
 */
#include "readersession.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString hintSeenKey = u"reader/highlightHintSeen"_s;
const QString openBookKey = u"reader/openBook"_s;

} // namespace

ReaderSession::ReaderSession(const QString &folder) : m_file(QDir(folder).filePath(u"reader.ini"_s))
{}

bool ReaderSession::hintSeen() const
{
    return QSettings(m_file, QSettings::IniFormat).value(hintSeenKey, false).toBool();
}

void ReaderSession::markHintSeen()
{
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(hintSeenKey, true);
}

std::optional<QString> ReaderSession::openBookId() const
{
    const QString id = QSettings(m_file, QSettings::IniFormat).value(openBookKey).toString();
    // An empty stored id counts as no open book, the same as when the key is missing.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void ReaderSession::setOpenBook(const QString &bookId)
{
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(openBookKey, bookId);
}

void ReaderSession::clearOpenBook()
{
    QSettings settings(m_file, QSettings::IniFormat);
    // Removing the key, rather than storing an empty id, leaves openBookId returning nullopt.
    settings.remove(openBookKey);
}
