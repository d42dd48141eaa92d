#pragma once

class QGuiApplication;

// Opens the reader's storage before anything is shown, then starts the UI
// over the one state container. Returns the application's exit code.
int runAmbleleaf(QGuiApplication &app);
