#pragma once

class QCoreApplication;

// SIGTERM (a session ending, `kill`) and SIGINT (Ctrl+C in a terminal) end
// the app the way Ctrl+Q does, through the event loop, so that what is kept
// on quitting (a reply being written, the window's place) is kept. The
// handler is taken down by its first signal: a second one ends the process
// at once, should quitting ever hang. Once per process.
void quitOnTerminationSignals(QCoreApplication &app);
