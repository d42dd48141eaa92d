#include "uiservices.h"

#include "shell/filepicker.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"

#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

UiServices::UiServices(AppState &state, std::shared_ptr<FilePicker> picker,
                       std::unique_ptr<QQmlNetworkAccessManagerFactory> networkFactory, QQmlEngine &engine)
    : QObject(&engine), m_state(state), m_picker(std::move(picker)), m_networkFactory(std::move(networkFactory))
{
    engine.setNetworkAccessManagerFactory(m_networkFactory.get());
}

QString UiServices::keyNotKeptText()
{
    return QStringLiteral("No system keychain is available: an API key you enter is kept only until "
                          "Ambleleaf closes, and is never written to disk.");
}

QString UiServices::takeStartupNotice()
{
    if (m_startupNoticeTaken)
        return {};
    m_startupNoticeTaken = true;
    if (const QString &error = m_state.settings().loadError(); !error.isEmpty())
        return QStringLiteral("Your settings could not be read, so the defaults are in use: ") + error;
    if (!m_state.storage().isApiKeyPersistent())
        return keyNotKeptText();
    return {};
}

UiServices::~UiServices() = default;

UiServices &UiServices::of(const QQmlEngine *engine)
{
    UiServices *services =
        engine ? engine->findChild<UiServices *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!services)
        qFatal("A screen was created by a QML engine that setUpEngine() has not prepared.");
    return *services;
}

UiServices &UiServices::of(const QObject *qmlObject)
{
    return of(qmlEngine(qmlObject));
}
