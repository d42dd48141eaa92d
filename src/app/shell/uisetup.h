#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class AppState;
class FilePicker;
class QQmlComponent;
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

// Loads and compiles the application root and every screen it uses into
// `engine`, without making any of them, so that the container can be made
// meanwhile (opening a large library takes a while) and the screens are
// then made at once. Keep the component until the root is loaded.
[[nodiscard]] std::unique_ptr<QQmlComponent> compileUi(QQmlEngine &engine);

// Readies `engine` to show the app over `state`: the screens' services,
// network access with the cover cache, and the shadow images; and keeps
// every file the app writes from now on for the owner alone. Call before
// the engine makes anything; the container must outlive the engine.
void setUpEngine(QQmlEngine &engine, AppState &state, UiOptions options = {});

// The application root to load.
[[nodiscard]] QUrl appRootUrl();
