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
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(relative));
    return file.readAll();
}
