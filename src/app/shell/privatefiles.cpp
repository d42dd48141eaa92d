/*
 * Keeps the data folder and the files the app writes for the owner alone. A process-wide umask
 * covers whatever is made from now on, a recursive walk strips group and other bits from what is
 * already there, and one file can be set to 0600 outright.
 */
#include "privatefiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace privatefiles {

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;

void keepOwnersOnly(const QFileInfo &info)
{
    if (info.isSymLink())
        return; // its target is not ours to change
    const QFileDevice::Permissions now = info.permissions();
    // Masking leaves only the owner and current-user bits, so a mode of 0644 keeps 0600; a mode
    // that is already owner-only is not written again.
    const QFileDevice::Permissions kept = now & ownerOnly;
    if (kept != now)
        QFile::setPermissions(info.absoluteFilePath(), kept);
}

} // namespace

void restrictNewFiles()
{
    ::umask(S_IRWXG | S_IRWXO);
}

void tighten(const QString &folder)
{
    const QFileInfo top(folder);
    if (!top.isDir())
        return;
    keepOwnersOnly(top);
    // Hidden entries are walked as well, so dotfiles under the folder are tightened too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        keepOwnersOnly(it.fileInfo());
    }
}

bool makePrivate(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace privatefiles
