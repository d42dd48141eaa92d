#include "readingstyle.h"

#include "fonts/appfonts.h"
#include "models/layoutconfig.h"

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
