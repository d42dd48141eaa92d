#pragma once

#include "theme/textstyle.h"

#include <QColor>

// Every colour and text style of one theme: the colour roles, the looks of
// the shared components, and the type scale.
struct ThemeData
{
    bool dark = false;

    // Colour roles.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background; // behind every screen
    QColor text;       // main text
    QColor mutedText;  // muted text and icons

    // Components.
    QColor topBarBackground;
    QColor topBarForeground;
    QColor card;
    QColor cardShadow; // transparent where cards cast none
    QColor cardBorder; // transparent where cards have none
    qreal cardElevation = 0;
    QColor inputFill;
    QColor inputBorder;
    QColor inputFocusedBorder;
    QColor hint;
    QColor buttonBackground;
    QColor buttonText;
    QColor textButtonText;
    QColor fabBackground;
    QColor fabForeground;
    QColor divider;
    QColor icon;

    // Colours made from the roles for what lies over a screen.
    QColor scrim;            // behind a dialog or sheet
    QColor noticeBackground; // the brief notice: the inverse of the surface
    QColor noticeText;
    QColor accentTint;      // a faint wash of the accent marking a banner or a quote
    QColor accentTintHover; // the banner's wash under the pointer
    QColor accentOnTint;    // accent-coloured text on that wash
    QColor mutedOnTint;     // muted text on that wash
    QColor hoverOverlay;    // laid over a control under the pointer
    QColor pressedOverlay;  // and while it is pressed

    // Type: Literata throughout, Cormorant Garamond for top bar titles.
    TextStyle displayLarge;
    TextStyle displayMedium;
    TextStyle displaySmall;
    TextStyle headlineLarge;
    TextStyle headlineMedium;
    TextStyle headlineSmall;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle titleSmall;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;
    TextStyle topBarTitle;

    // The theme part way from `from` (t = 0) to `to` (t = 1): every colour
    // blended channel by channel, alpha included; fonts and sizes are those
    // of `to`, since both themes share them.
    [[nodiscard]] static ThemeData lerp(const ThemeData &from, const ThemeData &to, qreal t);

    friend bool operator==(const ThemeData &, const ThemeData &) = default;
};

// The app's two fixed themes, a warm palette of browns and creams.
class AppTheme
{
public:
    // Each call makes the theme anew.
    [[nodiscard]] static ThemeData lightTheme();
    [[nodiscard]] static ThemeData darkTheme();

    // Shapes shared by both themes.
    static constexpr int cardRadius = 12;
    static constexpr int inputRadius = 12;
    static constexpr int buttonRadius = 12;
    static constexpr int buttonPaddingHorizontal = 24;
    static constexpr int buttonPaddingVertical = 14;
    static constexpr int fabRadius = 16;
    static constexpr int dividerThickness = 1;
    // How long a change between the two themes takes, in milliseconds.
    static constexpr int changeDuration = 200;
};
