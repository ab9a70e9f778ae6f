// An operation measured the way a host calls it: once, right after loading,
// on memory it has not used before. Every timed run goes to a child process
// forked for it alone, so that what the run allocates is fresh pages and each
// first touch costs what it costs in the host; the two sides of a round run
// in children of their own, the order alternating from round to round. The
// report gives the same counters as interleaved::compare, and the pages that
// each side touched for the first time.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "Interleaved.h"

namespace oneshot {

struct Run {
    double nanoseconds = 0;
    double answer = 0;  // what the run computed, for the parent to check
    double pages = 0;   // the pages it touched for the first time (minor faults)
    bool ok = false;
};

// prepare(), in a new child, builds the run's input and answers the run: a
// callable that answers a number. glibc's thresholds are fixed at their
// initial values (left to move, they follow the frees of the preparation) and
// the free heap memory is handed back before the clock starts, so no page
// that the run allocates has been touched before.
inline long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <class Prepare>
Run inFreshProcess(Prepare& prepare) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        auto run = prepare();
        malloc_trim(0);
        const long faults = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        const double answer = run();
        const auto stop = std::chrono::steady_clock::now();
        const double report[3] = {std::chrono::duration<double, std::nano>(stop - start).count(), answer,
                                  double(minorFaults() - faults)};
        const bool written = write(channel[1], report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(written ? 0 : 1);  // no handlers and no destructors of the parent's
    }
    close(channel[1]);
    double report[3];
    const bool read = child > 0 && ::read(channel[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(channel[0]);
    int status = 0;
    const bool exited = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    if (!read || !exited) return {};
    return {report[0], report[1], report[2], true};
}

// Each iteration of the benchmark's loop is one round: one run of each side,
// each in its own child. The two must answer the same number (a count).
template <class PrepareOperation, class PreparePeer>
void compare(benchmark::State& state, double items, PrepareOperation prepareOperation,
             PreparePeer preparePeer) {
    std::vector<double> operationTimes, peerTimes, ratios, operationPages, peerPages;
    bool operationFirst = true;
    for (auto _ : state) {
        Run o, p;
        if (operationFirst) {
            o = inFreshProcess(prepareOperation);
            p = inFreshProcess(preparePeer);
        } else {
            p = inFreshProcess(preparePeer);
            o = inFreshProcess(prepareOperation);
        }
        operationFirst = !operationFirst;
        if (!o.ok || !p.ok) {
            state.SkipWithError("a child process failed");
            return;
        }
        if (o.answer != p.answer) {
            state.SkipWithError("the two sides disagree");
            return;
        }
        operationTimes.push_back(o.nanoseconds);
        peerTimes.push_back(p.nanoseconds);
        ratios.push_back(o.nanoseconds / p.nanoseconds);
        operationPages.push_back(o.pages);
        peerPages.push_back(p.pages);
    }
    state.counters["op_ns"] = interleaved::median(operationTimes) / items;
    state.counters["floor_ns"] = interleaved::median(peerTimes) / items;
    state.counters["ratio"] = interleaved::median(ratios);
    state.counters["items"] = items;
    state.counters["op_pages"] = interleaved::median(operationPages);
    state.counters["floor_pages"] = interleaved::median(peerPages);
}

}  // namespace oneshot
