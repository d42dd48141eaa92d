#pragma once

#include "util/failure.h"
#include "util/syncwait.h"

#include <QCoroTask>

#include <optional>

// The value of a finished task, or the message of the Failure it threw.
template <typename T> struct TaskOutcome
{
    std::optional<T> value;
    std::optional<QString> error;
};

// A task that ends with the outcome instead of throwing a Failure, for a
// test that waits on its own terms (e.g. with a deadline).
template <typename T> QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const Failure &failure) {
        outcome.error = failure.message();
    }
    co_return outcome;
}

// Runs the event loop until the task has finished. A Failure becomes the
// outcome's error; anything else is rethrown rather than left hanging.
template <typename T> TaskOutcome<T> awaitOutcome(QCoro::Task<T> task)
{
    QCoro::Task<TaskOutcome<T>> captured = captureOutcome(std::move(task));
    return syncWait(std::move(captured));
}
