/*
 * Keeps the theme that QML reads in step with the dark mode setting. A settings change calls
 * follow, which records the colours shown now, picks the target theme and restarts a 0-to-1
 * animation. Each animation value calls step, which blends from the recorded colours toward the
 * target and signals QML.
 */
#include "themecontroller.h"

#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

ThemeData themeFor(bool dark)
{
    return dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
}

// Rich text (the companion's Markdown replies) takes its link colour from
// the application's palette, not from the item, so the palette follows the
// theme.
void useLinkColour(const ThemeData &theme)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Link, theme.secondary);
    palette.setColor(QPalette::LinkVisited, theme.secondary);
    QGuiApplication::setPalette(palette);
}

} // namespace

ThemeController::ThemeController(SettingsNotifier &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // All three start out equal, so the first frames show the saved mode with no blending.
    m_target = themeFor(m_settings.settings().darkMode);
    m_from = m_target;
    m_current = m_target;
    useLinkColour(m_target);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(AppTheme::changeDuration);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { step(value.toReal()); });
    // finished ends on step(1.0), so the last frame is exactly the target, whatever value the
    // animation last reported.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] { step(1.0); });
    connect(&m_animation, &QVariantAnimation::stateChanged, this, &ThemeController::changingChanged);
    connect(&m_settings, &SettingsNotifier::settingsChanged, this,
            [this] { follow(m_settings.settings().darkMode); });
}

ThemeController *ThemeController::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new ThemeController(UiServices::of(qmlEngine).state().settings());
}

void ThemeController::follow(bool dark)
{
    // Every settings change lands here. Those that leave dark mode as it is stop at this check and
    // restart nothing.
    if (dark == m_target.dark)
        return;
    // A change that comes while another runs starts from the colours shown.
    m_from = m_current;
    m_target = themeFor(dark);
    // The link colour jumps to the target at once; only the item colours blend.
    useLinkColour(m_target);
    Q_EMIT darkChanged();
    // Stopping first makes start begin again at 0 from the new m_from. If a change was running,
    // stop and start each emit changingChanged, so changing is briefly false and then true again.
    m_animation.stop();
    m_animation.start();
}

void ThemeController::step(qreal t)
{
    m_current = ThemeData::lerp(m_from, m_target, t);
    Q_EMIT changed();
}
