#include "uiservices.h"

#include "shell/filepicker.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "storage/keynotkepterror.h"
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
    return KeyNotKeptError::noKeychainText();
}

QString UiServices::keyNotReadText(const QString &problem)
{
    return QStringLiteral("Your API key could not be read from the system keychain (%1): an API key you "
                          "enter may be kept only until Ambleleaf closes, and is never written to disk.")
        .arg(problem);
}

QString UiServices::takeStartupNotice()
{
    if (m_startupNoticeTaken)
        return {};
    m_startupNoticeTaken = true;
    QStringList notices;
    if (const QString &error = m_state.settings().loadError(); !error.isEmpty())
        notices.append(QStringLiteral("Your settings could not be read, so the defaults are in use: ") +
                       error);
    const StorageService &storage = m_state.storage();
    if (const QString &problem = storage.keyStoreProblem(); !problem.isEmpty())
        notices.append(keyNotReadText(problem));
    else if (!storage.isApiKeyPersistent())
        notices.append(keyNotKeptText());
    return notices.join(u'\n');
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
