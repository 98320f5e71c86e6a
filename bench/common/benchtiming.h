#pragma once

// Timing helpers the benchmarks share: the median of several runs, so one
// slow run on a busy machine does not make the figure.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median time of `runs` calls of `body`, in seconds.
inline double timeRuns(int runs, const std::function<void()> &body)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        body();
        t.push_back(clock.nsecsElapsed() / 1e9);
    }
    return median(t);
}

// The same in milliseconds.
inline double timeRunsMs(int runs, const std::function<void()> &body)
{
    return timeRuns(runs, body) * 1e3;
}
