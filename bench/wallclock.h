/*
 * Runs a piece of work several times and returns the median run's wall time in milliseconds, so
 * one slow run cannot skew it.
 */
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Median wall time of `reps` runs, in milliseconds.
inline double medianMs(int reps, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper middle value: four runs give index 2, the third
    // fastest.
    return times[times.size() / 2];
}
