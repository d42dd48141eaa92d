#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class AppState;
class FilePicker;
class QQmlEngine;

// How an engine shows the app, beyond the container.
struct UiOptions
{
    // Null: the system's file-open dialog. Tests put their own here.
    std::shared_ptr<FilePicker> filePicker;
    // Empty: "covers" in the app's cache folder.
    QString coverCacheDirectory;
};

// The look every window shares: the embedded fonts, Literata as the
// default, Qt Quick Controls' customisable style, and US English. Call once
// the QGuiApplication exists, before any engine loads.
void prepareUi();

// Readies `engine` to show the app over `state`: the screens' services,
// network access with the cover cache, and the shadow images. Call before
// the engine loads anything; the container must outlive the engine.
void setUpEngine(QQmlEngine &engine, AppState &state, UiOptions options = {});

// The application root to load.
[[nodiscard]] QUrl appRootUrl();
