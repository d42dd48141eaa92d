#include "startup.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return runAmbleleaf(app);
}
