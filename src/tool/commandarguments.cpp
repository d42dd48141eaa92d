#include "commandarguments.h"

using namespace Qt::StringLiterals;

namespace {

QString dashed(const QString &name)
{
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

} // namespace

CommandArguments::CommandArguments(const QString &usage, const QString &description)
    : m_usage(usage), m_help(QStringList{u"h"_s, u"help"_s}, u"Shows this help."_s)
{
    m_parser.setApplicationDescription(description);
    // Not addHelpOption(): its --help-all is answered only by process(),
    // which ends the whole program.
    m_parser.addOption(m_help);
}

void CommandArguments::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    (option.valueName().isEmpty() ? m_switches : m_valueOptions).append(option);
}

void CommandArguments::addPositional(const QString &name, const QString &description)
{
    m_parser.addPositionalArgument(name, description);
}

std::optional<int> CommandArguments::parse(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // The parser skips the first word as the program's name.
    if (!m_parser.parse(QStringList{u"ambleleaf-tool"_s} + args)) {
        if (const QStringList unknown = m_parser.unknownOptionNames(); !unknown.isEmpty())
            return fail(err, u"unknown option: "_s + dashed(unknown.first()));
        // A value can only be missing after the last word.
        const QString last = args.isEmpty() ? QString() : args.last();
        for (const QCommandLineOption &option : std::as_const(m_valueOptions))
            for (const QString &name : option.names())
                if (last == dashed(name))
                    return fail(err, last + u" needs a value"_s);
        // Otherwise a switch was given a value, as in --name=value.
        for (const QString &arg : args)
            for (const QCommandLineOption &option : std::as_const(m_switches))
                for (const QString &name : option.names())
                    if (arg.startsWith(dashed(name) + u'='))
                        return fail(err, dashed(name) + u" takes no value"_s);
        return fail(err, m_parser.errorText());
    }
    if (m_parser.isSet(m_help)) {
        // The parser's own usage line names the running program, which for
        // a test is not the tool; the command's line replaces it.
        const QString help = m_parser.helpText();
        out << m_usage << help.sliced(help.indexOf(u'\n'));
        out.flush();
        return 0;
    }
    for (const QCommandLineOption &option : std::as_const(m_valueOptions))
        if (m_parser.values(option).size() > 1)
            return fail(err, dashed(option.names().constLast()) + u" given twice"_s);
    return std::nullopt;
}

int CommandArguments::fail(QTextStream &err, const QString &problem) const
{
    err << problem << u'\n' << m_usage << u'\n';
    err.flush();
    return 2;
}

QString CommandArguments::onlyPositional(const QString &name, QTextStream &err) const
{
    const QStringList words = m_parser.positionalArguments();
    if (words.size() > 1)
        fail(err, u"unexpected argument: "_s + words.at(1));
    else if (words.isEmpty() || words.first().isEmpty())
        fail(err, u"no %1 given"_s.arg(name));
    else
        return words.first();
    return QString();
}
