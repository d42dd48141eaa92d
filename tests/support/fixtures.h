/*
 * Locates files under the fixtures folder fixed at build time by AMBLELEAF_FIXTURES and reads them
 * whole.
 */
#pragma once

#include <QFile>
#include <QString>

// Path of a file under the shared fixtures folder, e.g. "books/pg84.txt".
inline QString fixturePath(const QString &relative)
{
    return QStringLiteral(AMBLELEAF_FIXTURES "/") + relative;
}

inline QByteArray readFixture(const QString &relative)
{
    QFile file(fixturePath(relative));
    // A missing or unreadable fixture stops the whole run through qFatal instead of returning
    // empty data.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open the fixture %s: %s. The fixtures live in ../shared/fixtures beside the clone "
               "(configure with -DAMBLELEAF_FIXTURES_DIR=<folder> for another place).",
               qPrintable(file.fileName()), qPrintable(file.errorString()));
    return file.readAll();
}
