#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <optional>

// The arguments of one of ambleleaf-tool's commands, read by a
// QCommandLineParser: options before or after the positional arguments,
// `--name=value` as well as `--name value`, and -h/--help.
//
// A problem (an unknown option, a missing value, a value given twice or to
// a switch) is reported as one line saying what is wrong, then the
// command's usage line, on `err`, with exit code 2; --help writes the usage
// line and the options on `out`, with exit code 0.
class CommandArguments
{
public:
    // usage is the line shown with every problem and atop the help, e.g.
    // "usage: ambleleaf-tool parse FILE [--title T]".
    CommandArguments(const QString &usage, const QString &description);

    // Adds an option; one with a value name takes one value.
    void addOption(const QCommandLineOption &option);
    // Names a positional argument for the help.
    void addPositional(const QString &name, const QString &description);

    // Words after the first positional argument are positional too, options
    // or not: they belong to a subcommand.
    void leaveOptionsAfterPositionals()
    {
        m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    }

    // Reads `args` (the words after the command's name). An empty result
    // means the command goes on; otherwise it is the exit code, and the
    // help or the problem has been written.
    [[nodiscard]] std::optional<int> parse(const QStringList &args, QTextStream &out, QTextStream &err);

    [[nodiscard]] const QCommandLineParser &parser() const { return m_parser; }

    // The one positional argument the command takes, or an empty string
    // after writing the problem (none given, or more than one).
    [[nodiscard]] QString onlyPositional(const QString &name, QTextStream &err) const;

    // Writes `problem` and the usage line on `err`; returns 2.
    int fail(QTextStream &err, const QString &problem) const;

private:
    QString m_usage;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QList<QCommandLineOption> m_valueOptions;
    QList<QCommandLineOption> m_switches; // options without a value
};
