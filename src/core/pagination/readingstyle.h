#pragma once

#include <QFont>
#include <QString>

struct LayoutConfig;

// The style reading text is measured and drawn in: a family, a size in
// logical pixels and a line height as a factor of that size. Every line of
// reading text is exactly `linePitch()` tall, so a text's height is its line
// count times the pitch.
struct ReadingStyle
{
    QString fontFamily;
    double fontSize = 16;    // what a style without a size measures with
    double lineHeight = 1.5; // likewise, for a style without a line height
    // Lines set flush with both edges, a paragraph's last line excepted.
    // Spacing only: where lines break, and so every measurement, is the
    // same either way.
    bool justify = false;

    // Literata at the layout's font size and line height.
    [[nodiscard]] static ReadingStyle forLayout(const LayoutConfig &layout);

    // The size and factor actually used. A size from an imported setting can
    // be anything a JSON number holds; below 1 pixel it is taken as 1 and
    // above 1000 as 1000, so the font engine is never asked for an empty or
    // absurd font. A factor that is not a positive number is taken as 1.5,
    // and one above 100 as 100.
    [[nodiscard]] double effectiveFontSize() const;
    [[nodiscard]] double effectiveLineHeight() const;
    // The height of one line: line height factor × font size.
    [[nodiscard]] double linePitch() const;

    // The font glyphs are set in. QFont sizes in pixels are whole numbers, so
    // a fractional size is rounded to the nearest pixel for the glyphs, while
    // the line pitch keeps the exact size. A point size would have kept the
    // fraction, but points turn into pixels through the screen's DPI (72 on
    // macOS, 96 elsewhere, and per screen when there are several), and the
    // same layout must break pages the same way on every screen. Hinting is
    // off for the same reason: glyph advances stay those of the design.
    [[nodiscard]] QFont font() const;

    // The advance of an average character of running prose in this style:
    // a sentence of ordinary English measured and divided by its length.
    // The font's own average width counts every glyph it has, capitals and
    // wide symbols alike, and overstates prose by about a third.
    [[nodiscard]] double proseCharWidth() const;
    // The widest text column that still reads comfortably: `characters`
    // average characters of prose, rounded up to a whole pixel so that a
    // column of this width is the same width wherever it is placed.
    [[nodiscard]] double measureWidth(int characters = comfortableMeasure) const;

    // Characters per line a reader's eye follows without losing its place.
    static constexpr int comfortableMeasure = 70;
};
