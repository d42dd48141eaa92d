#include "boxcommand.h"
#include "commandarguments.h"
#include "paginatecommand.h"
#include "parsecommand.h"

#include <QGuiApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

// ambleleaf-tool: a look inside the reader's data from the command line.
int main(int argc, char *argv[])
{
    // Pages are measured with real text layout, which needs a GUI
    // application but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    CommandArguments arguments(
        u"usage: ambleleaf-tool box dump|verify DIR NAME\n"
        u"       ambleleaf-tool box salvage DAMAGED-FILE OUTPUT.json\n"
        u"       ambleleaf-tool parse FILE [--title T] [--summary]\n"
        u"       ambleleaf-tool paginate FILE --font-size F --width W --height H "
        u"[--reference]"_s,
        u"A look inside Ambleleaf's data. `ambleleaf-tool COMMAND --help` tells more."_s);
    arguments.addPositional(u"COMMAND"_s, u"box, parse or paginate."_s);
    // Everything from the command's name on is the command's own.
    arguments.leaveOptionsAfterPositionals();
    if (const std::optional<int> code = arguments.parse(app.arguments().mid(1), out, err))
        return *code;
    const QStringList words = arguments.parser().positionalArguments();
    const QString command = words.value(0);
    const QStringList rest = words.mid(1);
    if (command == u"box"_s)
        return runBoxCommand(rest, out, err);
    if (command == u"parse"_s)
        return runParseCommand(rest, out, err);
    if (command == u"paginate"_s)
        return runPaginateCommand(rest, out, err);
    return arguments.fail(err, command.isEmpty() ? u"no COMMAND given"_s : u"unknown command: "_s + command);
}
