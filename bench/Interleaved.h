// An operation measured against its floor (a bare loop over the same memory)
// or its peer, in one process and interleaved: every round times one run of
// each, the order alternating from round to round, so that both see the same
// caches, clock and neighbours. The report gives each median in nanoseconds
// per item and the median of the rounds' ratios (operation / floor), which
// cancels drift between rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

namespace interleaved {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// Nanoseconds that one call of run takes; prepare (untimed) runs first.
template <class Prepare, class Run>
double timeOnce(Prepare& prepare, Run& run) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

// Each iteration of the benchmark's loop is one round. prepare puts the data
// back as each run expects it (it runs, untimed, before every run); items is
// the number of corners, vertices or positions that one run handles.
template <class Prepare, class Operation, class Floor>
void compare(benchmark::State& state, double items, Prepare prepare, Operation operation,
             Floor floor) {
    std::vector<double> operationTimes, floorTimes, ratios;
    bool operationFirst = true;
    for (auto _ : state) {
        double o, f;
        if (operationFirst) {
            o = timeOnce(prepare, operation);
            f = timeOnce(prepare, floor);
        } else {
            f = timeOnce(prepare, floor);
            o = timeOnce(prepare, operation);
        }
        operationFirst = !operationFirst;
        operationTimes.push_back(o);
        floorTimes.push_back(f);
        ratios.push_back(o / f);
    }
    state.counters["op_ns"] = median(operationTimes) / items;
    state.counters["floor_ns"] = median(floorTimes) / items;
    state.counters["ratio"] = median(ratios);
    state.counters["items"] = items;
}

inline void nothing() {}

}  // namespace interleaved
