#pragma once

#include <optional>

class QGuiApplication;

// Answers --help and --version, before any window or display is needed:
// the exit code when the command line was answered, nothing when the app
// is to start.
[[nodiscard]] std::optional<int> answerCommandLine(int argc, char *argv[]);

// Opens the reader's storage before anything is shown, then starts the UI
// over the one state container. Returns the application's exit code.
int runAmbleleaf(QGuiApplication &app);
