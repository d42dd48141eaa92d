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
    double fontSize = 18.0; // reading text, logical pixels
    double chatDrawerSize = 0.5; // kept and carried, used by nothing

    // A key is there only when it is present and not empty.
    [[nodiscard]] bool hasApiKey() const { return apiKey && !apiKey->isEmpty(); }

    // Copies with one field replaced and the others taken over.
    [[nodiscard]] AppSettings copyWithApiKey(const std::optional<QString> &key) const;
    [[nodiscard]] AppSettings copyWithDarkMode(bool dark) const;
    [[nodiscard]] AppSettings copyWithFontSize(double size) const;
    [[nodiscard]] AppSettings copyWithChatDrawerSize(double size) const;

    // "darkMode", "fontSize", "chatDrawerSize", the sizes as reals. The API
    // key is never written here: it is stored apart.
    [[nodiscard]] Json toJson() const;
    // Throws TypeError when apiKey is neither a string nor null, darkMode
    // neither a boolean nor null, or fontSize neither a number nor null.
    // chatDrawerSize never fails: anything unreadable gives 0.5.
    [[nodiscard]] static AppSettings fromJson(const Json &object);

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};
