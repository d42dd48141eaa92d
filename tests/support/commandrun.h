#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

// What one of ambleleaf-tool's commands gave: its exit code and the text
// it wrote to standard output and standard error.
struct CommandRun
{
    int code;
    QString out;
    QString err;
};

// Runs a command function, int(const QStringList &, QTextStream &out,
// QTextStream &err), and collects what it wrote.
template <typename Command> CommandRun runCommand(Command command, const QStringList &args)
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const int code = command(args, out, err);
    out.flush();
    err.flush();
    return {code, outText, errText};
}

// Writes bytes to a file, stopping the test program when it cannot.
inline QString writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return file.fileName();
}
