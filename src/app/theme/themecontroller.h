/*
 * Declares the QML singleton Theme, which exposes one ThemeData to QML property by property. It
 * keeps three ThemeData copies: where the latest change began, where it is heading, and what is
 * shown now. Every colour, style and elevation getter reads the shown copy. The single signal
 * changed notifies all of those properties, so any binding to a colour or style is evaluated again
 * on each animation frame, while dark and changing have signals of their own. The shapes and the
 * change duration are static constants from AppTheme, the same in both themes, and never notify.
 */
#pragma once

#include "theme/apptheme.h"

#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
// Only held by reference here, so its declaration is enough; the source includes it in order to
// connect to its signal.
class SettingsNotifier;

// The theme in force, as QML sees it: `Theme.primary`, `Theme.bodyMedium`.
// It follows the dark mode setting alone, never the system's light or dark
// preference, and a change of it blends every colour over 200 ms.
class ThemeController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(bool changing READ isChanging NOTIFY changingChanged)
    Q_PROPERTY(qreal cardElevation READ cardElevation NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor mutedText READ mutedText NOTIFY changed)
    Q_PROPERTY(QColor topBarBackground READ topBarBackground NOTIFY changed)
    Q_PROPERTY(QColor topBarForeground READ topBarForeground NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY changed)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY changed)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY changed)
    Q_PROPERTY(QColor inputBorder READ inputBorder NOTIFY changed)
    Q_PROPERTY(QColor inputFocusedBorder READ inputFocusedBorder NOTIFY changed)
    Q_PROPERTY(QColor hint READ hint NOTIFY changed)
    Q_PROPERTY(QColor buttonBackground READ buttonBackground NOTIFY changed)
    Q_PROPERTY(QColor buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QColor textButtonText READ textButtonText NOTIFY changed)
    Q_PROPERTY(QColor fabBackground READ fabBackground NOTIFY changed)
    Q_PROPERTY(QColor fabForeground READ fabForeground NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor noticeBackground READ noticeBackground NOTIFY changed)
    Q_PROPERTY(QColor noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
    Q_PROPERTY(QColor accentTintHover READ accentTintHover NOTIFY changed)
    Q_PROPERTY(QColor accentOnTint READ accentOnTint NOTIFY changed)
    Q_PROPERTY(QColor mutedOnTint READ mutedOnTint NOTIFY changed)
    Q_PROPERTY(QColor hoverOverlay READ hoverOverlay NOTIFY changed)
    Q_PROPERTY(QColor pressedOverlay READ pressedOverlay NOTIFY changed)
    Q_PROPERTY(TextStyle displayLarge READ displayLarge NOTIFY changed)
    Q_PROPERTY(TextStyle displayMedium READ displayMedium NOTIFY changed)
    Q_PROPERTY(TextStyle displaySmall READ displaySmall NOTIFY changed)
    Q_PROPERTY(TextStyle headlineLarge READ headlineLarge NOTIFY changed)
    Q_PROPERTY(TextStyle headlineMedium READ headlineMedium NOTIFY changed)
    Q_PROPERTY(TextStyle headlineSmall READ headlineSmall NOTIFY changed)
    Q_PROPERTY(TextStyle titleLarge READ titleLarge NOTIFY changed)
    Q_PROPERTY(TextStyle titleMedium READ titleMedium NOTIFY changed)
    Q_PROPERTY(TextStyle titleSmall READ titleSmall NOTIFY changed)
    Q_PROPERTY(TextStyle bodyLarge READ bodyLarge NOTIFY changed)
    Q_PROPERTY(TextStyle bodyMedium READ bodyMedium NOTIFY changed)
    Q_PROPERTY(TextStyle bodySmall READ bodySmall NOTIFY changed)
    Q_PROPERTY(TextStyle labelLarge READ labelLarge NOTIFY changed)
    Q_PROPERTY(TextStyle labelMedium READ labelMedium NOTIFY changed)
    Q_PROPERTY(TextStyle labelSmall READ labelSmall NOTIFY changed)
    Q_PROPERTY(TextStyle topBarTitle READ topBarTitle NOTIFY changed)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int inputRadius READ inputRadius CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(int buttonPaddingHorizontal READ buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(int buttonPaddingVertical READ buttonPaddingVertical CONSTANT)
    Q_PROPERTY(int fabRadius READ fabRadius CONSTANT)
    Q_PROPERTY(int dividerThickness READ dividerThickness CONSTANT)
    Q_PROPERTY(int changeDuration READ changeDuration CONSTANT)

public:
    // Reads darkMode once to set all three themes and the link colour, then follows
    // settingsChanged. The settings are held by reference and must outlive the controller. No
    // animation runs at construction.
    explicit ThemeController(SettingsNotifier &settings, QObject *parent = nullptr);

    // Made once per engine, over the settings of the engine's container.
    static ThemeController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Returned by reference, so its contents change under the caller with each step of a running
    // change.
    [[nodiscard]] const ThemeData &current() const { return m_current; }
    // Dark mode as set; while a change runs, the theme it is heading for.
    [[nodiscard]] bool isDark() const { return m_target.dark; }
    // True only while the animation runs. It turns false when the blend reaches the target, or
    // when a reversal stops it just before restarting.
    [[nodiscard]] bool isChanging() const { return m_animation.state() == QAbstractAnimation::Running; }
    // Blended as well, from 2 in the light theme to 0 in the dark one, and notified through
    // changed like the colours.
    [[nodiscard]] qreal cardElevation() const { return m_current.cardElevation; }
    // Each colour getter returns a copy of the field in m_current, so during a change QML gets an
    // in-between colour on each frame.
    [[nodiscard]] QColor primary() const { return m_current.primary; }
    [[nodiscard]] QColor onPrimary() const { return m_current.onPrimary; }
    [[nodiscard]] QColor secondary() const { return m_current.secondary; }
    [[nodiscard]] QColor onSecondary() const { return m_current.onSecondary; }
    [[nodiscard]] QColor error() const { return m_current.error; }
    [[nodiscard]] QColor onError() const { return m_current.onError; }
    [[nodiscard]] QColor surface() const { return m_current.surface; }
    [[nodiscard]] QColor onSurface() const { return m_current.onSurface; }
    [[nodiscard]] QColor background() const { return m_current.background; }
    [[nodiscard]] QColor text() const { return m_current.text; }
    [[nodiscard]] QColor mutedText() const { return m_current.mutedText; }
    [[nodiscard]] QColor topBarBackground() const { return m_current.topBarBackground; }
    [[nodiscard]] QColor topBarForeground() const { return m_current.topBarForeground; }
    [[nodiscard]] QColor card() const { return m_current.card; }
    [[nodiscard]] QColor cardShadow() const { return m_current.cardShadow; }
    [[nodiscard]] QColor cardBorder() const { return m_current.cardBorder; }
    [[nodiscard]] QColor inputFill() const { return m_current.inputFill; }
    [[nodiscard]] QColor inputBorder() const { return m_current.inputBorder; }
    [[nodiscard]] QColor inputFocusedBorder() const { return m_current.inputFocusedBorder; }
    [[nodiscard]] QColor hint() const { return m_current.hint; }
    [[nodiscard]] QColor buttonBackground() const { return m_current.buttonBackground; }
    [[nodiscard]] QColor buttonText() const { return m_current.buttonText; }
    [[nodiscard]] QColor textButtonText() const { return m_current.textButtonText; }
    [[nodiscard]] QColor fabBackground() const { return m_current.fabBackground; }
    [[nodiscard]] QColor fabForeground() const { return m_current.fabForeground; }
    [[nodiscard]] QColor divider() const { return m_current.divider; }
    [[nodiscard]] QColor icon() const { return m_current.icon; }
    // Equal in both themes, so it holds still through a change.
    [[nodiscard]] QColor scrim() const { return m_current.scrim; }
    [[nodiscard]] QColor noticeBackground() const { return m_current.noticeBackground; }
    [[nodiscard]] QColor noticeText() const { return m_current.noticeText; }
    // The tints and overlays carry their own alpha, and that alpha is blended along with the hue.
    [[nodiscard]] QColor accentTint() const { return m_current.accentTint; }
    [[nodiscard]] QColor accentTintHover() const { return m_current.accentTintHover; }
    [[nodiscard]] QColor accentOnTint() const { return m_current.accentOnTint; }
    [[nodiscard]] QColor mutedOnTint() const { return m_current.mutedOnTint; }
    [[nodiscard]] QColor hoverOverlay() const { return m_current.hoverOverlay; }
    [[nodiscard]] QColor pressedOverlay() const { return m_current.pressedOverlay; }
    // Each style getter returns a copy. During a change only its colour is in between; the font
    // and line height are those of the target.
    [[nodiscard]] TextStyle displayLarge() const { return m_current.displayLarge; }
    [[nodiscard]] TextStyle displayMedium() const { return m_current.displayMedium; }
    [[nodiscard]] TextStyle displaySmall() const { return m_current.displaySmall; }
    [[nodiscard]] TextStyle headlineLarge() const { return m_current.headlineLarge; }
    [[nodiscard]] TextStyle headlineMedium() const { return m_current.headlineMedium; }
    [[nodiscard]] TextStyle headlineSmall() const { return m_current.headlineSmall; }
    [[nodiscard]] TextStyle titleLarge() const { return m_current.titleLarge; }
    [[nodiscard]] TextStyle titleMedium() const { return m_current.titleMedium; }
    [[nodiscard]] TextStyle titleSmall() const { return m_current.titleSmall; }
    [[nodiscard]] TextStyle bodyLarge() const { return m_current.bodyLarge; }
    [[nodiscard]] TextStyle bodyMedium() const { return m_current.bodyMedium; }
    [[nodiscard]] TextStyle bodySmall() const { return m_current.bodySmall; }
    [[nodiscard]] TextStyle labelLarge() const { return m_current.labelLarge; }
    [[nodiscard]] TextStyle labelMedium() const { return m_current.labelMedium; }
    [[nodiscard]] TextStyle labelSmall() const { return m_current.labelSmall; }
    [[nodiscard]] TextStyle topBarTitle() const { return m_current.topBarTitle; }
    // Static and read as CONSTANT properties: the same in both themes, so they never signal.
    [[nodiscard]] static int cardRadius() { return AppTheme::cardRadius; }
    [[nodiscard]] static int inputRadius() { return AppTheme::inputRadius; }
    [[nodiscard]] static int buttonRadius() { return AppTheme::buttonRadius; }
    [[nodiscard]] static int buttonPaddingHorizontal() { return AppTheme::buttonPaddingHorizontal; }
    [[nodiscard]] static int buttonPaddingVertical() { return AppTheme::buttonPaddingVertical; }
    [[nodiscard]] static int fabRadius() { return AppTheme::fabRadius; }
    [[nodiscard]] static int dividerThickness() { return AppTheme::dividerThickness; }
    // The length of the blend in milliseconds; the controller's animation runs for this same span.
    [[nodiscard]] static int changeDuration() { return AppTheme::changeDuration; }

Q_SIGNALS:
    // Emitted on every step of a change, including the last one at t = 1. It is the notify signal
    // of every blended property.
    void changed();
    // Emitted once for each change of target, before the blend starts, so isDark already gives the
    // new mode while the colours are still moving.
    void darkChanged();
    // Emitted on each state change of the animation; this is how isChanging notifies.
    void changingChanged();

private:
    // Called on every settings change. It does nothing unless the dark mode differs from the
    // target's.
    void follow(bool dark);
    // Sets m_current to the blend at t and signals changed. A t outside 0..1 gives one of the end
    // themes unchanged.
    void step(qreal t);

    // Read on each settingsChanged to find the new dark mode.
    SettingsNotifier &m_settings;
    // The colours shown when the latest change began, so a change that reverses part way starts
    // from what is on screen.
    ThemeData m_from;
    // The theme the setting asks for. Its dark flag is what isDark returns, and it is the check
    // that turns away settings changes that leave the mode as it is.
    ThemeData m_target;
    // What every getter reads; equal to m_target once a change completes.
    ThemeData m_current;
    // Held by value. It runs from 0 to 1 over changeDuration and drives step through its signals.
    QVariantAnimation m_animation;
};
