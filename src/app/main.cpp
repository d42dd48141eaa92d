#include "shell/coredumps.h"
#include "startup.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

int main(int argc, char *argv[])
{
    disableCoreDumps();
    // --help and --version are answered without a display.
    if (const std::optional<int> answered = answerCommandLine(argc, argv))
        return *answered;
    QGuiApplication app(argc, argv);
    return runAmbleleaf(app);
}
