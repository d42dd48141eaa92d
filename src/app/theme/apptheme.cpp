/*
 * Builds the app's two fixed themes and blends between them. lightTheme and darkTheme set each
 * colour role and component colour by hand, then call derive, which fills in the overlay colours
 * and the type scale from those roles, so derive has to come last. ThemeData::lerp walks two
 * tables of member pointers, colorMembers and styleMembers, to blend every colour of one theme
 * toward the other. The fonts, sizes and line heights come from the target theme.
 */
#include "apptheme.h"

#include "fonts/appfonts.h"

#include <array>

namespace {

// Reads the value as 0xAARRGGBB, so a leading FF byte gives an opaque colour.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// `color` with its opacity set to `percent`.
QColor at(QColor color, int percent)
{
    // The colour arrives by value, so only the copy changes. Red, green and blue stay as they are,
    // and a percent of 54 becomes an alpha of 0.54.
    color.setAlphaF(percent / 100.0);
    return color;
}

// Lays a translucent colour over another and flattens the result into one opaque colour, channel
// by channel. With over at alpha 0.8, a channel of 0.2 over 1.0 gives 0.2 × 0.8 + 1.0 × 0.2 =
// 0.36. The alpha of under is not read.
QColor blend(const QColor &over, const QColor &under)
{
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a), 1.0);
}

TextStyle style(const QString &family, int pixelSize, int weight, QColor color, qreal lineHeightFactor = 0)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    // The weights passed in are 400, 500 and 600, which are Qt's Normal, Medium and DemiBold.
    font.setWeight(QFont::Weight(weight));
    // A factor of 0 leaves lineHeight at 0, which keeps the font's own line height. Any positive
    // factor is multiplied by the pixel size, so 1.7 at 16 px gives 27.2 px lines.
    return TextStyle{font, color, lineHeightFactor > 0 ? lineHeightFactor * pixelSize : 0};
}

// Sizes and weights of the type scale; the colours follow the theme.
void setTypeScale(ThemeData &theme)
{
    const QString literata = AppFonts::literata();
    // The colours are read from the theme, so text and mutedText must be set before this runs.
    // bodySmall and the two smaller labels take the muted colour.
    const QColor main = theme.text;
    const QColor muted = theme.mutedText;
    theme.displayLarge = style(literata, 57, 400, main);
    theme.displayMedium = style(literata, 45, 400, main);
    theme.displaySmall = style(literata, 36, 400, main);
    theme.headlineLarge = style(literata, 32, 400, main);
    theme.headlineMedium = style(literata, 28, 400, main);
    theme.headlineSmall = style(literata, 24, 400, main);
    theme.titleLarge = style(literata, 22, 500, main);
    theme.titleMedium = style(literata, 16, 500, main);
    theme.titleSmall = style(literata, 14, 600, main);
    // Only the two body sizes set a line height: 16 × 1.7 = 27.2 px and 14 × 1.6 = 22.4 px.
    theme.bodyLarge = style(literata, 16, 400, main, 1.7);
    theme.bodyMedium = style(literata, 14, 400, main, 1.6);
    theme.bodySmall = style(literata, 12, 400, muted);
    theme.labelLarge = style(literata, 14, 500, main);
    theme.labelMedium = style(literata, 12, 500, muted);
    theme.labelSmall = style(literata, 11, 500, muted);
    theme.topBarTitle = style(AppFonts::cormorantGaramond(), 24, 600, main);
}

// Fills in what both themes derive the same way from their roles.
void derive(ThemeData &theme)
{
    // The same in both themes: black at 0.54 alpha, left translucent so the screen shows through.
    theme.scrim = at(Qt::black, 54);
    // The dark theme uses onSurface as it is. The light one flattens onSurface at 80 percent over
    // the surface into an opaque colour, a step lighter than onSurface itself.
    theme.noticeBackground = theme.dark ? theme.onSurface : blend(at(theme.onSurface, 80), theme.surface);
    theme.noticeText = theme.surface;
    // Both washes keep the accent's hue and differ only in alpha, 0.10 against 0.16.
    theme.accentTint = at(theme.secondary, 10);
    theme.accentTintHover = at(theme.secondary, 16);
    theme.hoverOverlay = at(theme.text, 6);
    theme.pressedOverlay = at(theme.text, 12);
    setTypeScale(theme);
}

// Straight interpolation of each channel in RGB, alpha included. At t = 0.25, a red of 0.2 heading
// for 0.6 gives 0.2 + 0.4 × 0.25 = 0.3.
QColor lerpColor(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Pointers to each QColor member of ThemeData, so that lerp can blend them in one loop. A colour
// member left out of this list is not blended: lerp starts from a copy of to, so that colour would
// jump to the target on the first frame. The element type is deduced from the entries, so a member
// of another type will not compile here.
constexpr std::array colorMembers{
    &ThemeData::primary,
    &ThemeData::onPrimary,
    &ThemeData::secondary,
    &ThemeData::onSecondary,
    &ThemeData::error,
    &ThemeData::onError,
    &ThemeData::surface,
    &ThemeData::onSurface,
    &ThemeData::background,
    &ThemeData::text,
    &ThemeData::mutedText,
    &ThemeData::topBarBackground,
    &ThemeData::topBarForeground,
    &ThemeData::card,
    &ThemeData::cardShadow,
    &ThemeData::cardBorder,
    &ThemeData::inputFill,
    &ThemeData::inputBorder,
    &ThemeData::inputFocusedBorder,
    &ThemeData::hint,
    &ThemeData::buttonBackground,
    &ThemeData::buttonText,
    &ThemeData::textButtonText,
    &ThemeData::fabBackground,
    &ThemeData::fabForeground,
    &ThemeData::divider,
    &ThemeData::icon,
    &ThemeData::scrim,
    &ThemeData::noticeBackground,
    &ThemeData::noticeText,
    &ThemeData::accentTint,
    &ThemeData::accentTintHover,
    &ThemeData::accentOnTint,
    &ThemeData::mutedOnTint,
    &ThemeData::hoverOverlay,
    &ThemeData::pressedOverlay,
};

// The same for the text styles. Only their colour is blended; the font and line height stay those
// of to.
constexpr std::array styleMembers{
    &ThemeData::displayLarge,  &ThemeData::displayMedium,  &ThemeData::displaySmall,
    &ThemeData::headlineLarge, &ThemeData::headlineMedium, &ThemeData::headlineSmall,
    &ThemeData::titleLarge,    &ThemeData::titleMedium,    &ThemeData::titleSmall,
    &ThemeData::bodyLarge,     &ThemeData::bodyMedium,     &ThemeData::bodySmall,
    &ThemeData::labelLarge,    &ThemeData::labelMedium,    &ThemeData::labelSmall,
    &ThemeData::topBarTitle,
};

} // namespace

ThemeData AppTheme::lightTheme()
{
    // A fresh ThemeData on each call. derive, at the end, fills in the scrim, the notice colours,
    // the tints, the overlays and the type scale.
    ThemeData theme;
    theme.dark = false;
    theme.primary = argb(0xFF6B5344);
    theme.onPrimary = Qt::white;
    // Deep enough that headings read on the paper background and white reads
    // on it as a fill (4.5:1 both ways).
    theme.secondary = argb(0xFF8A6744);
    theme.onSecondary = Qt::white;
    theme.error = argb(0xFFB00020);
    theme.onError = Qt::white;
    theme.surface = argb(0xFFFAF7F2);
    theme.onSurface = argb(0xFF2D2820);
    theme.background = argb(0xFFF5F0E8);
    theme.text = argb(0xFF2D2820);
    theme.mutedText = argb(0xFF6B6560);

    theme.topBarBackground = argb(0xFFFAF7F2);
    theme.topBarForeground = theme.text;
    theme.card = Qt::white;
    // Light cards lift off the background with a soft shadow at elevation 2. The dark theme
    // instead draws a faint primary border, with no shadow and elevation 0.
    theme.cardShadow = at(Qt::black, 12);
    theme.cardBorder = Qt::transparent;
    theme.cardElevation = 2;
    theme.inputFill = Qt::white;
    // Borders and dividers are primary at 0.30 and 0.20 alpha, so they take on some of whatever
    // lies beneath them.
    theme.inputBorder = at(theme.primary, 30);
    theme.inputFocusedBorder = theme.secondary;
    theme.hint = theme.mutedText;
    theme.buttonBackground = theme.primary;
    theme.buttonText = Qt::white;
    theme.textButtonText = theme.secondary;
    theme.fabBackground = theme.secondary;
    theme.fabForeground = Qt::white;
    theme.divider = at(theme.primary, 20);
    theme.icon = theme.mutedText;
    // The accent's own wash lowers its contrast below 4.5:1 on paper.
    theme.accentOnTint = argb(0xFF73543A);
    theme.mutedOnTint = argb(0xFF5E5853);
    // Must come last, because it reads onSurface, surface, secondary, text and mutedText as set
    // above.
    derive(theme);
    return theme;
}

ThemeData AppTheme::darkTheme()
{
    ThemeData theme;
    theme.dark = true;
    // Primary is a hair darker and the text on it a paler cream, so that a
    // button label or the reader's own message reads at 4.5:1 while icons
    // drawn in primary keep 3:1 on the dark surface and cards.
    theme.primary = argb(0xFF856E52);
    theme.onPrimary = argb(0xFFFAF7F2);
    theme.secondary = argb(0xFFD4A574);
    theme.onSecondary = argb(0xFF1A1612);
    // Light enough to read on a card and on its own faint tint.
    theme.error = argb(0xFFD47788);
    theme.onError = Qt::black;
    theme.surface = argb(0xFF252017);
    theme.onSurface = argb(0xFFE8E0D5);
    theme.background = argb(0xFF1A1612);
    theme.text = argb(0xFFE8E0D5);
    theme.mutedText = argb(0xFF9A9285);

    theme.topBarBackground = argb(0xFF252017);
    theme.topBarForeground = theme.text;
    theme.card = argb(0xFF2D2820);
    theme.cardShadow = Qt::transparent;
    theme.cardBorder = at(theme.primary, 20);
    theme.cardElevation = 0;
    theme.inputFill = argb(0xFF2D2820);
    theme.inputBorder = at(theme.primary, 30);
    theme.inputFocusedBorder = theme.secondary;
    theme.hint = theme.mutedText;
    theme.buttonBackground = theme.primary;
    theme.buttonText = theme.onPrimary;
    theme.textButtonText = theme.secondary;
    theme.fabBackground = theme.secondary;
    theme.fabForeground = argb(0xFF1A1612);
    theme.divider = at(theme.primary, 20);
    theme.icon = theme.mutedText;
    // Here the accent text on its wash is the accent itself, unlike the light theme's separate
    // deeper shade.
    theme.accentOnTint = theme.secondary;
    theme.mutedOnTint = argb(0xFFB3AB9E);
    derive(theme);
    return theme;
}

ThemeData ThemeData::lerp(const ThemeData &from, const ThemeData &to, qreal t)
{
    // Outside 0..1 the end themes are returned unchanged, so t is clamped. t = 1 yields exactly
    // to, field for field, including dark.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    // Copying to first gives the result its fonts, sizes, line heights and dark flag; the loops
    // then overwrite only the colours.
    ThemeData result = to;
    for (auto member : colorMembers)
        result.*member = lerpColor(from.*member, to.*member, t);
    for (auto member : styleMembers)
        (result.*member).color = lerpColor((from.*member).color, (to.*member).color, t);
    // The one number that is blended: going from 2 to 0, t = 0.5 gives 1.
    result.cardElevation = from.cardElevation + (to.cardElevation - from.cardElevation) * t;
    return result;
}
