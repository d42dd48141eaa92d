#include "startup.h"

#include "shell/uisetup.h"
#include "state/appstate.h"
#include "storage/keychaincredentialstore.h"
#include "storage/storageservice.h"
#include "boxstore/boxerror.h"

#include "util/syncwait.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Storage could not be opened: say why in a window of its own instead of
// vanishing without a word.
int showStartupError(QGuiApplication &app, const QString &title, const QString &detail)
{
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{u"heading"_s, title}, {u"detail"_s, detail}});
    engine.load(QUrl(u"qrc:/Ambleleaf/qml/StartupError.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    app.exec();
    return 1;
}

} // namespace

int runAmbleleaf(QGuiApplication &app)
{
    QGuiApplication::setApplicationName(u"Ambleleaf"_s);
    QGuiApplication::setApplicationVersion(QStringLiteral(AMBLELEAF_VERSION));
    prepareUi();

    auto storage = std::make_unique<StorageService>(StorageService::defaultDirectory(),
                                                    std::make_shared<KeychainCredentialStore>());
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

    AppState state(std::move(storage));
    QQmlApplicationEngine engine;
    setUpEngine(engine, state);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(appRootUrl());
    return QGuiApplication::exec();
}
