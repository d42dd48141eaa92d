#pragma once

#include <QString>

// The two embedded font families. Every text of the app is set in them, and
// pages are measured with the same Literata that draws them.
namespace AppFonts {

// Adds the embedded fonts to the application's font database. Safe to call
// more than once; needs a QGuiApplication. False when a font did not load.
bool registerAll();

[[nodiscard]] QString literata();
[[nodiscard]] QString cormorantGaramond();

} // namespace AppFonts
