/*
 * Checks that every text colour the light and dark themes pair with a background meets the WCAG AA
 * contrast ratio for its size. The data function walks tables of member pointers into ThemeData:
 * grounds, the type scale, accents, an accent wash and fixed text-on-fill pairs. It turns each
 * combination into a row of opaque text, opaque ground and the ratio its font needs, with alpha
 * composited onto the theme background first. The test slot then only measures and compares. Two
 * more tests pin the measure itself to known pairs and the large-text threshold to chosen sizes
 * and weights.
 */
#include "theme/apptheme.h"

#include <QColor>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// `over` laid on `under`, as the screen shows it.
QColor composite(const QColor &over, const QColor &under)
{
    // Only the alpha of `over` is used; `under` is treated as opaque and the result has alpha 1.
    // For example, black at alpha 0.5 over white gives a grey of 0.5 in each channel.
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// Relative luminance as WCAG 2 defines it, from sRGB channels.
qreal luminance(const QColor &color)
{
    // Undoes the sRGB curve. Channels at or below 0.04045 are linear; a channel of 1.0 maps to
    // exactly 1.
    auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // Taking max and min makes the ratio the same either way round and keeps it between 1 and 21.
    // Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Large text (24 px, or 18.66 px in bold) needs 3:1; all other text 4.5:1.
qreal requiredRatio(const QFont &font)
{
    // QFont::pixelSize() is -1 for a font sized in points, so such a font never counts as large
    // and gets the stricter 4.5.
    const int size = font.pixelSize();
    // The integer test size * 3 >= 56 means at least 18.67 px. So 19 px bold passes (57), 18 px
    // bold does not (54), and DemiBold falls below QFont::Bold.
    const bool large = size >= 24 || (size * 3 >= 56 && font.weight() >= QFont::Bold);
    return large ? 3.0 : 4.5;
}

using Colour = QColor ThemeData::*;
using Style = TextStyle ThemeData::*;

// A label for row names with a pointer to the ThemeData colour text is drawn on.
struct Ground
{
    const char *name;
    Colour colour;
};

// What text is drawn on: the screens, the sheets and dialogs, the cards and
// the text fields.
constexpr Ground grounds[] = {
    {"the screen background", &ThemeData::background},
    {"the surface", &ThemeData::surface},
    {"a card", &ThemeData::card},
    {"a text field", &ThemeData::inputFill},
};

struct NamedStyle
{
    const char *name;
    Style style;
};

// Each TextStyle carries its own colour and font. Every entry is checked on every ground, in both
// themes.
constexpr NamedStyle typeScale[] = {
    {"displayLarge", &ThemeData::displayLarge},     {"displayMedium", &ThemeData::displayMedium},
    {"displaySmall", &ThemeData::displaySmall},     {"headlineLarge", &ThemeData::headlineLarge},
    {"headlineMedium", &ThemeData::headlineMedium}, {"headlineSmall", &ThemeData::headlineSmall},
    {"titleLarge", &ThemeData::titleLarge},         {"titleMedium", &ThemeData::titleMedium},
    {"titleSmall", &ThemeData::titleSmall},         {"bodyLarge", &ThemeData::bodyLarge},
    {"bodyMedium", &ThemeData::bodyMedium},         {"bodySmall", &ThemeData::bodySmall},
    {"labelLarge", &ThemeData::labelLarge},         {"labelMedium", &ThemeData::labelMedium},
    {"labelSmall", &ThemeData::labelSmall},         {"topBarTitle", &ThemeData::topBarTitle},
};

// Text in a colour of its own, on a fill of its own: the smallest style the
// screens set in it.
struct ColouredText
{
    const char *name;
    Colour text;
    Colour fill;
    Style style;
};

// The fill is composited onto the theme background in addRow before the text is laid on it.
constexpr ColouredText colouredTexts[] = {
    {"top bar title", &ThemeData::topBarForeground, &ThemeData::topBarBackground, &ThemeData::topBarTitle},
    {"top bar text", &ThemeData::topBarForeground, &ThemeData::topBarBackground, &ThemeData::bodyMedium},
    {"raised button label", &ThemeData::buttonText, &ThemeData::buttonBackground, &ThemeData::labelLarge},
    {"floating button label", &ThemeData::fabForeground, &ThemeData::fabBackground, &ThemeData::labelLarge},
    {"text on primary (the reader's own message)", &ThemeData::onPrimary, &ThemeData::primary,
     &ThemeData::bodyMedium},
    {"text on secondary", &ThemeData::onSecondary, &ThemeData::secondary, &ThemeData::labelMedium},
    {"text on the error colour", &ThemeData::onError, &ThemeData::error, &ThemeData::labelLarge},
    {"text in the on-surface colour", &ThemeData::onSurface, &ThemeData::surface, &ThemeData::bodyMedium},
    {"notice", &ThemeData::noticeText, &ThemeData::noticeBackground, &ThemeData::bodyMedium},
    {"hint in a text field", &ThemeData::hint, &ThemeData::inputFill, &ThemeData::bodyLarge},
};

// Accent colours that are themselves the text, on every ground: section
// headings and the companion's labels (secondary), text buttons, and error
// messages and destructive actions.
struct Accent
{
    const char *name;
    Colour colour;
    Style style;
};
// Only the accent's colour is taken; the style supplies just the font that sets the required
// ratio.
constexpr Accent accents[] = {
    {"secondary heading", &ThemeData::secondary, &ThemeData::titleSmall},
    {"text button", &ThemeData::textButtonText, &ThemeData::labelLarge},
    {"error text", &ThemeData::error, &ThemeData::bodyMedium},
};

} // namespace

// Every pair of text and background colour the two themes use reads at
// WCAG AA: 4.5:1, or 3:1 for large text.
class TestThemeContrast : public QObject
{
    Q_OBJECT

    static void addRow(const QString &name, const ThemeData &theme, QColor text, QColor ground,
                       const QFont &font)
    {
        // A translucent ground is first laid on the theme background, and the text on the result.
        // This way both colours reach the row opaque, as luminance() ignores alpha.
        ground = composite(ground, theme.background);
        QTest::newRow(qPrintable(name)) << composite(text, ground) << ground << requiredRatio(font);
    }

private Q_SLOTS:
    // Row count: per theme, 4 grounds × (16 styles + 3 accents) + 4 × 2 wash rows + 10 pairs = 94,
    // so 188 rows in all.
    void textReadsOnItsBackground_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<qreal>("required");
        // The two themes are built once here, each paired with the name that starts its rows.
        const std::pair<QString, ThemeData> themes[] = {{u"light"_s, AppTheme::lightTheme()},
                                                        {u"dark"_s, AppTheme::darkTheme()}};
        for (const auto &[themeName, theme] : themes) {
            for (const Ground &ground : grounds) {
                for (const NamedStyle &style : typeScale) {
                    // `.*` binds more loosely than `.`, so `style.style` is read first and then
                    // applied to `theme`.
                    const TextStyle &textStyle = theme.*style.style;
                    addRow(themeName + u": "_s + QLatin1StringView(style.name) + u" on "_s +
                               QLatin1StringView(ground.name),
                           theme, textStyle.color, theme.*ground.colour, textStyle.font);
                }
                for (const Accent &accent : accents) {
                    addRow(themeName + u": "_s + QLatin1StringView(accent.name) + u" on "_s +
                               QLatin1StringView(ground.name),
                           theme, theme.*accent.colour, theme.*ground.colour, (theme.*accent.style).font);
                }
            }
            // The accent's faint wash behind the key banner and a quoted
            // passage, at its deeper hover shade, on every ground.
            for (const Ground &ground : grounds) {
                // The result of composite() is opaque, so compositing the wash again in addRow
                // leaves it as it is.
                const QColor wash =
                    composite(theme.accentTintHover, composite(theme.*ground.colour, theme.background));
                const std::pair<const char *, QColor> onWash[] = {{"accent text", theme.accentOnTint},
                                                                  {"muted text", theme.mutedOnTint}};
                // Both texts take the bodySmall font, so they need 4.5:1 unless that font is
                // large.
                for (const auto &[what, colour] : onWash) {
                    addRow(themeName + u": "_s + QLatin1StringView(what) + u" on the accent wash over "_s +
                               QLatin1StringView(ground.name),
                           theme, colour, wash, theme.bodySmall.font);
                }
            }
            // These pairs are each checked once, on their own fill, not on every ground.
            for (const ColouredText &pair : colouredTexts) {
                addRow(themeName + u": "_s + QLatin1StringView(pair.name), theme, theme.*pair.text,
                       theme.*pair.fill, (theme.*pair.style).font);
            }
        }
    }

    void textReadsOnItsBackground()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, ground);
        QFETCH(qreal, required);
        const qreal ratio = contrastRatio(text, ground);
        // The message shows both colours as hex and the measured ratio to two decimals, so a
        // failing row names the exact pair.
        QVERIFY2(ratio >= required,
                 qPrintable(u"%1 on %2 reads at %3:1, below %4:1"_s.arg(
                     text.name(), ground.name(), QString::number(ratio, 'f', 2), QString::number(required))));
    }

    // The measure itself, on pairs whose ratios are known.
    void ratioOfKnownPairs_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<qreal>("ratio");
        // Black and white are the extremes: (1 + 0.05) / (0 + 0.05) = 21.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("either way round") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        // The grey that just passes for body text on white.
        QTest::newRow("#767676 on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
    }

    void ratioOfKnownPairs()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(qreal, ratio);
        // The ratio is rounded to two decimals before comparing. For #767676 the luminance is
        // about 0.1811, giving 1.05 / 0.2311 ≈ 4.543, which rounds to 4.54.
        QCOMPARE(std::round(contrastRatio(a, b) * 100) / 100, ratio);
    }

    void largeTextThreshold_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<qreal>("required");
        QTest::newRow("24 px regular") << 24 << int(QFont::Normal) << 3.0;
        QTest::newRow("23 px regular") << 23 << int(QFont::Normal) << 4.5;
        // 19 px is the smallest whole size over 18.66, and the semi-bold row below shows that
        // weight alone is not enough.
        QTest::newRow("19 px bold") << 19 << int(QFont::Bold) << 3.0;
        QTest::newRow("18 px bold") << 18 << int(QFont::Bold) << 4.5;
        QTest::newRow("19 px semi-bold") << 19 << int(QFont::DemiBold) << 4.5;
    }

    void largeTextThreshold()
    {
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(qreal, required);
        QFont font;
        font.setPixelSize(pixelSize);
        // The weight travels through the data as an int and is cast back to QFont::Weight here.
        font.setWeight(QFont::Weight(weight));
        QCOMPARE(requiredRatio(font), required);
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_themecontrast.moc"
