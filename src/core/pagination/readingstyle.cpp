#include "readingstyle.h"

#include "fonts/appfonts.h"
#include "models/layoutconfig.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

ReadingStyle ReadingStyle::forLayout(const LayoutConfig &layout)
{
    return ReadingStyle{AppFonts::literata(), layout.fontSize, layout.lineHeight};
}

double ReadingStyle::effectiveFontSize() const
{
    if (std::isnan(fontSize))
        return 1;
    return std::clamp(fontSize, 1.0, 1000.0);
}

double ReadingStyle::effectiveLineHeight() const
{
    return std::isfinite(lineHeight) && lineHeight > 0 ? std::min(lineHeight, 100.0) : 1.5;
}

double ReadingStyle::linePitch() const
{
    return effectiveLineHeight() * effectiveFontSize();
}

QFont ReadingStyle::font() const
{
    // Measuring with a fallback family would break pages for a font that is
    // never drawn; registering is a no-op once done.
    AppFonts::registerAll();
    QFont font(fontFamily);
    font.setPixelSize(std::max(1, int(std::lround(effectiveFontSize()))));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double ReadingStyle::proseCharWidth() const
{
    // Lower case, spaces and a little punctuation, in the proportions of a
    // novel's narrative.
    static const QString sample = QStringLiteral(
        "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
        "foolishness, it was the epoch of belief, it was the epoch of incredulity.");
    const QFontMetricsF metrics(font());
    return metrics.horizontalAdvance(sample) / double(sample.size());
}

double ReadingStyle::measureWidth(int characters) const
{
    return std::ceil(proseCharWidth() * std::max(1, characters));
}
