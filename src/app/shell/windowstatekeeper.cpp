#include "windowstatekeeper.h"

#include "shell/privatefiles.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "storage/storageservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString geometryKey = u"window/geometry"_s;
const QString maximisedKey = u"window/maximised"_s;
const QString fullScreenKey = u"window/fullScreen"_s;

// Wayland gives a window no say in where it goes: it neither learns its
// place nor can set it.
bool platformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

} // namespace

WindowStateKeeper::WindowStateKeeper(QObject *parent) : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowStateKeeper::save);
    // Ctrl+Q quits without closing the window first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowStateKeeper::save);
}

void WindowStateKeeper::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
    if (m_complete)
        restore();
}

void WindowStateKeeper::componentComplete()
{
    m_complete = true;
    m_file = QDir(UiServices::of(this).state().storage().directory()).filePath(u"window.ini"_s);
    restore();
}

std::optional<WindowPlacement> WindowStateKeeper::read(const QString &file)
{
    const QSettings settings(file, QSettings::IniFormat);
    const QRect geometry = settings.value(geometryKey).toRect();
    if (geometry.isEmpty())
        return std::nullopt;
    return WindowPlacement{geometry, settings.value(maximisedKey, false).toBool(),
                           settings.value(fullScreenKey, false).toBool()};
}

void WindowStateKeeper::write(const QString &file, const WindowPlacement &placement)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(geometryKey, placement.geometry);
    settings.setValue(maximisedKey, placement.maximised);
    settings.setValue(fullScreenKey, placement.fullScreen);
    settings.sync();
    // A file an earlier version left readable by others is closed too.
    privatefiles::makePrivate(file);
}

void WindowStateKeeper::restore()
{
    if (!m_window || m_file.isEmpty())
        return;
    const std::optional<WindowPlacement> saved = read(m_file);
    const bool positioned = platformPlacesWindows();
    m_placement.geometry = WindowPlacement::fit(saved ? std::optional(saved->geometry) : std::nullopt,
                                                positioned, availableScreenAreas());
    m_placement.maximised = saved && saved->maximised;
    m_placement.fullScreen = saved && saved->fullScreen;

    if (positioned)
        m_window->setGeometry(m_placement.geometry);
    else
        m_window->resize(m_placement.geometry.size());
    // Through the QML window's own property: a window state set directly
    // is reset to the platform's default when the QML window completes.
    if (m_placement.fullScreen)
        m_window->setProperty("visibility", QWindow::FullScreen);
    else if (m_placement.maximised)
        m_window->setProperty("visibility", QWindow::Maximized);
    follow();
}

void WindowStateKeeper::follow()
{
    if (m_following)
        return;
    m_following = true;
    auto later = [this] { m_saveTimer.start(); };
    connect(m_window, &QWindow::xChanged, this, later);
    connect(m_window, &QWindow::yChanged, this, later);
    connect(m_window, &QWindow::widthChanged, this, later);
    connect(m_window, &QWindow::heightChanged, this, later);
    connect(m_window, &QWindow::windowStateChanged, this, later);
    m_window->installEventFilter(this);
}

bool WindowStateKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // Before the window hides, while its place is still its own.
    if (watched == m_window && event->type() == QEvent::Close)
        save();
    return QObject::eventFilter(watched, event);
}

void WindowStateKeeper::save()
{
    m_saveTimer.stop();
    if (!m_window || m_file.isEmpty() || !m_window->isVisible())
        return;
    const Qt::WindowStates states = m_window->windowStates();
    // Maximised, full screen or minimised, the window's area is not its
    // own: the one to come back to stays the last one it had.
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        const QRect geometry = m_window->geometry();
        if (platformPlacesWindows())
            m_placement.geometry = geometry;
        else
            m_placement.geometry.setSize(geometry.size());
    }
    m_placement.maximised = states.testFlag(Qt::WindowMaximized);
    m_placement.fullScreen = states.testFlag(Qt::WindowFullScreen);
    write(m_file, m_placement);
}
