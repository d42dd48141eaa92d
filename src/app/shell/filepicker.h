#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// One chosen file: its name (the last part of its path, extension included)
// and its bytes, absent when they could not be read.
struct PickedFile
{
    QString name;
    std::optional<QByteArray> bytes;
};

// Lets the user choose one file. The app shows the system's file-open
// dialog; tests put a picker of their own in its place.
class FilePicker
{
public:
    virtual ~FilePicker() = default;

    // Asks for one file whose name ends in one of `extensions` (without the
    // dot, compared without regard to case) and reads its bytes. An empty
    // list means nothing was chosen. `near` is an object of the window the
    // dialog belongs to.
    virtual QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) = 0;
};
