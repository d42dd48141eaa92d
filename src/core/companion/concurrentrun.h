#pragma once

#include <QList>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// Runs a list of asynchronous tasks with a bounded number in flight and
// gives their results in the order they finished. Tasks start in list
// order; each finished task makes room for the next. The first failure
// ends the run at once with that error: no further task is started, and
// results that arrive afterwards are dropped.
//
// Everything happens on one thread, so the counters need no locks. The
// state is shared with every started task, so a task that finishes after
// the run has ended (or after its caller has gone) finds it still there.
template <typename T> class ConcurrentRun : public std::enable_shared_from_this<ConcurrentRun<T>>
{
public:
    using TaskFactory = std::function<QCoro::Task<T>()>;
    using Progress = std::function<void(int finished)>;

    // The results in finishing order; rethrows the first failure. No task
    // starts before this is called; an empty list ends at once and never
    // calls `onProgress`.
    static QCoro::Task<QList<T>> run(QList<TaskFactory> tasks, int maxInFlight, Progress onProgress)
    {
        if (tasks.isEmpty())
            co_return QList<T>{};
        auto state = std::make_shared<ConcurrentRun>(std::move(tasks), maxInFlight, std::move(onProgress));
        state->startMore();
        co_await state->m_end.wait();
        if (state->m_error)
            std::rethrow_exception(state->m_error);
        QList<T> results = state->m_results; // a copy: the state may outlive this
        co_return results;
    }

    ConcurrentRun(QList<TaskFactory> tasks, int maxInFlight, Progress onProgress)
        : m_tasks(std::move(tasks)), m_maxInFlight(maxInFlight), m_onProgress(std::move(onProgress))
    {}

private:
    // A one-shot event one coroutine can wait for. It is awaited through a
    // small handle, never itself: GCC 12 copies an awaitable named by an
    // lvalue, and a waiter recorded in the copy would never be resumed.
    class End
    {
    public:
        struct Wait
        {
            End *end;
            [[nodiscard]] bool await_ready() const noexcept { return end->m_reached; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { end->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };

        [[nodiscard]] Wait wait() { return Wait{this}; }
        [[nodiscard]] bool reached() const { return m_reached; }
        void reach()
        {
            m_reached = true;
            if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        }

    private:
        bool m_reached = false;
        std::coroutine_handle<> m_waiter;
    };

    void startMore()
    {
        while (!m_end.reached() && m_running < m_maxInFlight && m_next < m_tasks.size()) {
            const qsizetype index = m_next++;
            ++m_running;
            launch(this->shared_from_this(), index);
        }
    }

    // Started and left to run; it reports back through the shared state.
    static QCoro::Task<void> launch(std::shared_ptr<ConcurrentRun> state, qsizetype index)
    {
        try {
            // Made apart from the co_await: GCC 12 may destroy a temporary
            // of a co_await's full expression a second time with the frame.
            QCoro::Task<T> task = state->m_tasks[index]();
            T result = co_await std::move(task);
            state->finished(std::move(result));
        } catch (...) {
            state->failed(std::current_exception());
        }
    }

    void finished(T result)
    {
        if (m_end.reached())
            return; // the run has failed already
        m_results.append(std::move(result));
        --m_running;
        ++m_finished;
        if (m_onProgress)
            m_onProgress(m_finished);
        if (m_finished == m_tasks.size())
            m_end.reach();
        else
            startMore();
    }

    void failed(std::exception_ptr error)
    {
        if (m_end.reached())
            return;
        --m_running;
        m_error = std::move(error);
        m_end.reach();
    }

    QList<TaskFactory> m_tasks;
    int m_maxInFlight;
    Progress m_onProgress;
    qsizetype m_next = 0;
    int m_running = 0;
    int m_finished = 0;
    QList<T> m_results;
    std::exception_ptr m_error;
    End m_end;
};
