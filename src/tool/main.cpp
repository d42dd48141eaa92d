#include "boxcommand.h"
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
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == u"box"_s)
        return runBoxCommand(args.mid(2), out, err);
    if (command == u"parse"_s)
        return runParseCommand(args.mid(2), out, err);
    if (command == u"paginate"_s)
        return runPaginateCommand(args.mid(2), out, err);
    err << "usage: ambleleaf-tool box dump|verify DIR NAME\n"
           "       ambleleaf-tool box salvage DAMAGED-FILE OUTPUT.json\n"
           "       ambleleaf-tool parse FILE [--title T]\n"
           "       ambleleaf-tool paginate FILE --font-size F --width W --height H [--reference]\n";
    return 2;
}
