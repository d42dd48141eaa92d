#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// One chosen file: its name (the last part of its path, extension
// included), and either its bytes, when the picker holds them already, or
// its path, for the caller to read as its kind of file allows (a book is
// never read past the size of a book).
struct PickedFile
{
    PickedFile() = default;
    PickedFile(QString name, std::optional<QByteArray> bytes, QString path = {})
        : name(std::move(name)), bytes(std::move(bytes)), path(std::move(path))
    {}

    QString name;
    std::optional<QByteArray> bytes;
    QString path;
};

// Lets the user choose one file to read, or where to save one. The app
// shows the system's file dialogs; tests put a picker of their own in
// their place.
class FilePicker
{
public:
    virtual ~FilePicker() = default;

    // Asks for one file whose name ends in one of `extensions` (without the
    // dot, compared without regard to case). An empty
    // list means nothing was chosen. `near` is an object of the window the
    // dialog belongs to.
    virtual QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) = 0;
    // Asks where to save a file, offering `suggestedName` and names ending
    // in one of `extensions`. The chosen local path, or empty when nothing
    // was chosen. Writing the file is the caller's part.
    virtual QCoro::Task<QString> chooseSaveFile(QString suggestedName, QStringList extensions,
                                                QObject *near) = 0;
};
