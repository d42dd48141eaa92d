/*
 * Finds the engine's services as QML starts building the object, then calls attach; screenOpen
 * notifies only on a real change.
 */
#include "screencontroller.h"

#include "shell/uiservices.h"

ScreenController::ScreenController(QObject *parent) : QObject(parent)
{}

void ScreenController::classBegin()
{
    m_services = &UiServices::of(this);
    attach();
}

void ScreenController::setScreenOpen(bool open)
{
    if (m_screenOpen == open)
        return;
    m_screenOpen = open;
    Q_EMIT screenOpenChanged();
}
