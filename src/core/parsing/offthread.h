#pragma once

#include <QObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Awaits `work` run on a thread of its own, so that a long computation
// leaves the awaiting thread's event loop free; the coroutine goes on in
// its own thread (which must run an event loop) once the work is done. An
// exception thrown by the work is thrown again at the co_await.
//
// The work must not touch anything the awaiting thread may change while
// it runs: give it copies. The thread and the result are shared with the
// work, not held by the awaiter, so nothing dangles should the awaiter go
// first.
template <typename T> class OffThread
{
public:
    explicit OffThread(std::function<T()> work) : m_state(std::make_shared<State>())
    {
        m_state->work = std::move(work);
    }

    [[nodiscard]] bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        std::shared_ptr<State> state = m_state;
        QThread *thread = QThread::create([state] {
            try {
                state->result.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
            state->work = nullptr;
        });
        // The thread object lives in the awaiting thread, so this runs there.
        QObject::connect(thread, &QThread::finished, thread, [thread, waiter] {
            thread->deleteLater();
            waiter.resume();
        });
        thread->start();
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return std::move(*m_state->result);
    }

private:
    struct State
    {
        std::function<T()> work;
        std::optional<T> result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
};
