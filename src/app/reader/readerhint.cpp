/*
 * Stores whether the highlight hint was seen as a boolean in reader.ini inside the given folder.
 * Each call opens the file afresh.
 */
#include "readerhint.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString seenKey = u"reader/highlightHintSeen"_s;

} // namespace

ReaderHint::ReaderHint(QString folder) : m_file(QDir(folder).filePath(u"reader.ini"_s))
{}

bool ReaderHint::seen() const
{
    return QSettings(m_file, QSettings::IniFormat).value(seenKey, false).toBool();
}

void ReaderHint::markSeen()
{
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(seenKey, true);
}
