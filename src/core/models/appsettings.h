#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

// The user's settings. The defaults are the settings in force when nothing
// is stored.
struct AppSettings
{
    std::optional<QString> apiKey = {};
    bool darkMode = true;
    double fontSize = 18.0;      // reading text, logical pixels
    double chatDrawerSize = 0.5; // kept and carried, used by nothing
    // Reading text set flush with both margins; only how lines are drawn,
    // never where they break.
    bool justifyText = true;

    // What a reader can choose: the settings screen's slider runs over the
    // font sizes, and a drawer must leave room for the page. Values outside
    // are brought to the nearest bound wherever settings are read or
    // changed, so no stored or imported number can make pagination run for
    // minutes or a drawer cover the window.
    static constexpr double minFontSize = 12.0;
    static constexpr double maxFontSize = 24.0;
    static constexpr double minChatDrawerSize = 0.1;
    static constexpr double maxChatDrawerSize = 0.9;
    [[nodiscard]] static double boundedFontSize(double size);
    [[nodiscard]] static double boundedChatDrawerSize(double size);

    // A key is there only when it is present and not empty.
    [[nodiscard]] bool hasApiKey() const { return apiKey && !apiKey->isEmpty(); }

    // Copies with one field replaced and the others taken over; sizes are
    // bounded as above.
    [[nodiscard]] AppSettings copyWithApiKey(const std::optional<QString> &key) const;
    [[nodiscard]] AppSettings copyWithDarkMode(bool dark) const;
    [[nodiscard]] AppSettings copyWithFontSize(double size) const;
    [[nodiscard]] AppSettings copyWithChatDrawerSize(double size) const;
    [[nodiscard]] AppSettings copyWithJustifyText(bool justify) const;

    // "darkMode", "fontSize", "chatDrawerSize", the sizes as reals, and
    // "justifyText". The API
    // key is never written here: it is stored apart.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when apiKey is neither a string nor null, darkMode
    // neither a boolean nor null, or fontSize neither a number nor null.
    // chatDrawerSize never fails: anything unreadable gives 0.5. A missing or
    // unreadable justifyText (settings from before it) is true. Sizes out
    // of range are bounded.
    [[nodiscard]] static AppSettings fromJson(const Json &object);

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};
