#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs the event loop until a task has finished and gives its result, or
// rethrows what it threw. QCoro's own waitFor never returns when the task
// throws, so a failure (a locked box at start-up, say) would hang instead.
template <typename T> T syncWait(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &caught) -> QCoro::Task<void> {
            try {
                co_await inner;
            } catch (...) {
                caught = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor(
            [](QCoro::Task<T> inner, std::exception_ptr &caught) -> QCoro::Task<std::optional<T>> {
                try {
                    co_return co_await inner;
                } catch (...) {
                    caught = std::current_exception();
                }
                co_return std::nullopt;
            }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
