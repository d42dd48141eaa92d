#include <QCoreApplication>
#include <QTextStream>

// ambleleaf-tool: a look inside the reader's data from the command line.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    err << "usage: ambleleaf-tool COMMAND ...\n";
    return 2;
}
