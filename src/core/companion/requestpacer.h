#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

// Decides when each summary request of a catch-up may go out. At most a
// limit of requests are in flight (never more than the ceiling given), and
// they start in the order they asked. A rate limit halves the limit, holds
// every start until the time the service named, and spaces the starts from
// then on; each success narrows the spacing a little and, after a run of
// them, lets one more request fly. So a catch-up settles just under the
// rate the service allows instead of paying for refusals.
//
// Everything runs on one thread; a waiting request is a suspended
// coroutine, resumed when its turn comes.
class RequestPacer
{
public:
    explicit RequestPacer(int maxInFlight);
    RequestPacer(const RequestPacer &) = delete;
    RequestPacer &operator=(const RequestPacer &) = delete;

    // Waits for a turn to send; false when the pacer was stopped first. A
    // retry goes before the requests that have not been sent yet.
    [[nodiscard]] QCoro::Task<bool> acquire(bool retry = false);

    // Each granted turn ends with exactly one of these.
    void succeeded();
    // Refused for the rate: every start waits `pause`.
    void rateLimited(std::chrono::milliseconds pause);
    // The service is overloaded or failing: fewer requests at once, and the
    // starts wait `pause` when the service named one.
    void strained(std::optional<std::chrono::milliseconds> pause);
    void failed();

    // No further turn is granted; waiting requests hear false.
    void stop();
    [[nodiscard]] bool stopped() const { return m_stopped; }

    [[nodiscard]] int limit() const { return m_limit; }
    [[nodiscard]] int inFlight() const { return m_inFlight; }
    [[nodiscard]] int mostInFlight() const { return m_mostInFlight; }
    [[nodiscard]] double spacingMs() const { return m_spacingMs; }

private:
    struct Waiter
    {
        bool done = false;
        bool granted = false;
        std::coroutine_handle<> handle;
    };
    // A plain pointer, which a second destruction of the co_await operand
    // leaves harmless (a shared pointer would not be): see CONTRIBUTING.md, Coroutines.
    struct Turn
    {
        Waiter *waiter;
        [[nodiscard]] bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        [[nodiscard]] bool await_resume() const noexcept { return waiter->granted; }
    };

    [[nodiscard]] double now() const;
    void ended();
    // Fewer at once, once per bout of refusals.
    void narrow();
    void pump();
    static void settle(const std::shared_ptr<Waiter> &waiter, bool granted);

    const int m_ceiling;
    int m_limit;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
    int m_successesSinceChange = 0;
    bool m_narrowedSinceSuccess = false;
    double m_spacingMs = 0;
    double m_lastStart = -1e12;
    double m_pausedUntil = 0;
    bool m_stopped = false;
    bool m_pumping = false;
    bool m_pumpAgain = false;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
    QElapsedTimer m_clock;
    QTimer m_wake;
};
