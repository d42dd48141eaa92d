#include "uiservices.h"

#include "shell/filepicker.h"

#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

UiServices::UiServices(AppState &state, std::shared_ptr<FilePicker> picker,
                       std::unique_ptr<QQmlNetworkAccessManagerFactory> networkFactory, QQmlEngine &engine)
    : QObject(&engine), m_state(state), m_picker(std::move(picker)), m_networkFactory(std::move(networkFactory))
{
    engine.setNetworkAccessManagerFactory(m_networkFactory.get());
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
