#include "requestpacer.h"

#include <algorithm>
#include <utility>

namespace {

// How much a success narrows the spacing, and a refusal widens it: after a
// refusal some forty successes bring the pace back to where it was.
constexpr double narrowing = 0.99;
constexpr double widening = 1.5;

} // namespace

RequestPacer::RequestPacer(int maxInFlight) : m_ceiling(std::max(1, maxInFlight)), m_limit(m_ceiling)
{
    m_clock.start();
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_wake, &QTimer::timeout, [this] { pump(); });
}

double RequestPacer::now() const
{
    return double(m_clock.nsecsElapsed()) / 1e6;
}

QCoro::Task<bool> RequestPacer::acquire(bool retry)
{
    auto waiter = std::make_shared<Waiter>();
    if (retry)
        m_waiting.push_front(waiter);
    else
        m_waiting.push_back(waiter);
    pump();
    const bool granted = co_await Turn{waiter.get()};
    co_return granted;
}

void RequestPacer::ended()
{
    m_inFlight = std::max(0, m_inFlight - 1);
}

void RequestPacer::succeeded()
{
    ended();
    m_narrowedSinceSuccess = false;
    m_spacingMs *= narrowing;
    if (m_spacingMs < 0.05)
        m_spacingMs = 0;
    if (m_limit < m_ceiling && ++m_successesSinceChange >= m_limit) {
        ++m_limit;
        m_successesSinceChange = 0;
    }
    pump();
}

void RequestPacer::narrow()
{
    // The other requests of the same bout were sent before the first
    // refusal came back; they say nothing new.
    if (m_narrowedSinceSuccess)
        return;
    m_narrowedSinceSuccess = true;
    m_limit = std::max(1, m_limit / 2);
    m_successesSinceChange = 0;
}

void RequestPacer::rateLimited(std::chrono::milliseconds pause)
{
    ended();
    const bool fresh = !m_narrowedSinceSuccess;
    narrow();
    if (fresh)
        m_spacingMs = m_spacingMs > 0 ? m_spacingMs * widening : double(pause.count());
    m_pausedUntil = std::max(m_pausedUntil, now() + double(pause.count()));
    pump();
}

void RequestPacer::strained(std::optional<std::chrono::milliseconds> pause)
{
    ended();
    narrow();
    if (pause)
        m_pausedUntil = std::max(m_pausedUntil, now() + double(pause->count()));
    pump();
}

void RequestPacer::failed()
{
    ended();
    pump();
}

void RequestPacer::stop()
{
    m_stopped = true;
    m_wake.stop();
    pump();
}

void RequestPacer::settle(const std::shared_ptr<Waiter> &waiter, bool granted)
{
    waiter->done = true;
    waiter->granted = granted;
    if (const std::coroutine_handle<> handle = std::exchange(waiter->handle, {}))
        handle.resume();
}

void RequestPacer::pump()
{
    // A resumed request may end or ask again at once; its call is folded
    // into the loop that is already running.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    m_pumping = true;
    do {
        m_pumpAgain = false;
        while (!m_waiting.empty()) {
            if (m_stopped) {
                const std::shared_ptr<Waiter> waiter = m_waiting.front();
                m_waiting.pop_front();
                settle(waiter, false);
                continue;
            }
            if (m_inFlight >= m_limit)
                break;
            const double at = now();
            const double wait = std::max(m_pausedUntil - at, m_lastStart + m_spacingMs - at);
            if (wait > 0) {
                m_wake.start(std::max(1, int(wait + 0.999)));
                break;
            }
            const std::shared_ptr<Waiter> waiter = m_waiting.front();
            m_waiting.pop_front();
            ++m_inFlight;
            m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
            m_lastStart = at;
            settle(waiter, true);
        }
    } while (m_pumpAgain);
    m_pumping = false;
}
