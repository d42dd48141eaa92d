#pragma once

#include "util/failure.h"

#include <QCoroTask>

#include <optional>

// The value of a finished task, or the message of the Failure it threw.
template<typename T>
struct TaskOutcome
{
    std::optional<T> value;
    std::optional<QString> error;
};

template<typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const Failure &failure) {
        outcome.error = failure.message();
    }
    co_return outcome;
}

// Runs the event loop until the task has finished. A thrown Failure is
// captured, so a failing task cannot leave the loop running.
template<typename T>
TaskOutcome<T> awaitOutcome(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}
