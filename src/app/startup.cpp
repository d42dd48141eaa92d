#include "startup.h"

#include "boxstore/boxerror.h"
#include "shell/quitonsignal.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "storage/keychaincredentialstore.h"
#include "storage/storageservice.h"

#include "util/syncwait.h"

#include <QCommandLineParser>
#include <QCoroTask>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(u"Ambleleaf"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(AMBLELEAF_VERSION));
}

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(u"A desktop app for slow, attentive reading, with a reading companion "
                                     u"that knows only what you have already read."_s);
    parser.addHelpOption();
    parser.addVersionOption();
}

// Storage could not be opened: say why in a window of its own instead of
// vanishing without a word.
int showStartupError(QGuiApplication &app, const QString &title, const QString &detail)
{
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{u"heading"_s, title}, {u"detail"_s, detail}});
    engine.load(QUrl(u"qrc:/Ambleleaf/StartupError.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    app.exec();
    return 1;
}

} // namespace

std::optional<int> answerCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Qt's own options (-platform, -style, ...) are unknown here; the
    // application takes them out before the second reading.
    (void)parser.parse(arguments);
    if (!parser.isSet(u"help"_s) && !parser.isSet(u"help-all"_s) && !parser.isSet(u"version"_s))
        return std::nullopt;
    // The answers name the program as it was called, and need an
    // application for that; these end the process.
    QCoreApplication app(argc, argv);
    nameApplication();
    if (parser.isSet(u"version"_s))
        parser.showVersion();
    parser.showHelp();
}

int runAmbleleaf(QGuiApplication &app)
{
    nameApplication();
    // The desktop entry the window belongs to, for its icon and name in
    // docks and task switchers.
    QGuiApplication::setDesktopFileName(u"io.github.ambleleaf.Ambleleaf"_s);
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Refuses an unknown option with a message, and ends the process.
    parser.process(app);
    prepareUi();

    auto storage = std::make_unique<StorageService>(StorageService::defaultDirectory(),
                                                    std::make_shared<KeychainCredentialStore>());
    // The library opens on a thread of its own while the screens compile.
    storage->beginOpening();
    QQmlApplicationEngine engine;
    const std::unique_ptr<QQmlComponent> compiled = compileUi(engine);
    try {
        syncWait(storage->init());
    } catch (const BoxLockedError &) {
        return showStartupError(app, u"Ambleleaf is already running"_s,
                                u"Another copy of Ambleleaf has your library open. "
                                u"Switch to that window, or close it and start Ambleleaf again."_s);
    } catch (const Failure &failure) {
        return showStartupError(app, u"Ambleleaf could not open your library"_s,
                                failure.message() + u"\n\nFolder: "_s + storage->directory());
    }

    // Behind a proxy the system names, the outside services are reached
    // through it.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    AppState state(std::move(storage), ServiceAddresses::fromEnvironment());
    setUpEngine(engine, state);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(appRootUrl());
    quitOnTerminationSignals(app);
    return QGuiApplication::exec();
}
