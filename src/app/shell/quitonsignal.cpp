#include "quitonsignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the pipe a signal is passed through. A signal handler
// can reach nothing else, so this one value is global.
int quitSignalPipe = -1;

void passQuitSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a byte.
    [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe, &byte, 1);
}

} // namespace

void quitOnTerminationSignals(QCoreApplication &app)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    quitSignalPipe = ends[1];
    auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [reading = ends[0]] {
        char bytes[16];
        while (::read(reading, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = passQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
