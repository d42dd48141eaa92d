#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

// Where and how the main window was last shown, and where it shows next.
struct WindowPlacement
{
    // The window's own area, frame excluded, when neither maximised nor
    // full screen: what it goes back to from either.
    QRect geometry;
    bool maximised = false;
    bool fullScreen = false;

    friend bool operator==(const WindowPlacement &, const WindowPlacement &) = default;

    // The size of a first run.
    static constexpr QSize defaultSize{1100, 760};

    // The area to show the window in. `saved` is the last one (none on a
    // first run). `positioned` is false where the platform does not let a
    // window place itself (Wayland); the window is then centred. `screens`
    // are the available areas of the screens, the primary first.
    //
    // A size larger than its screen shrinks to it, and a window partly off
    // its screen moves back onto it. One that shows on no screen (the
    // screen it was on is gone) goes to the middle of the primary screen.
    [[nodiscard]] static QRect fit(std::optional<QRect> saved, bool positioned, const QList<QRect> &screens);
};
