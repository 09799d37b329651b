#pragma once

// Small helpers shared by the benchmark programs: medians, processor time, peak memory and the
// one line per goal that scripts/bench.sh collects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace benchsupport {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Milliseconds that f takes.
template <typename F>
double timeMs(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Processor time (user and system) so far of who, RUSAGE_SELF or RUSAGE_CHILDREN, in milliseconds.
inline double cpuMs(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
           (double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

// Processor time of this process so far (user and system), in milliseconds; children excluded.
inline double ownCpuMs() { return cpuMs(RUSAGE_SELF); }

// Processor time of this process's children that have ended and been waited for, in milliseconds.
inline double childrenCpuMs() { return cpuMs(RUSAGE_CHILDREN); }

// Peak resident memory of this process, in kilobytes.
inline long peakRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return long(usage.ru_maxrss / 1024);  // bytes there
#else
    return long(usage.ru_maxrss);
#endif
}

// The line scripts/bench.sh gathers: "GOAL <name>: program ..., reference ..., ratio ... met".
// Returns whether the goal was met (ratio at most goal).
inline bool reportRatio(const char* name, double program, const char* reference,
                        double referenceValue, double goal, const char* unit = "ms") {
    const double ratio = referenceValue > 0 ? program / referenceValue : 0;
    const bool met = ratio <= goal;
    std::printf("GOAL %-30s program %9.1f %s | %s %9.1f %s | ratio %6.3f (at most %.3f) %s\n", name,
                program, unit, reference, referenceValue, unit, ratio, goal,
                met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

// The same line for times taken in pairs, round by round: the medians of both, and the median of
// the rounds' own ratios, which a machine that speeds up or slows down between rounds sways less.
inline bool reportPairedRatio(const char* name, const std::vector<double>& program,
                              const char* reference, const std::vector<double>& referenceTimes,
                              double goal) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < program.size() && i < referenceTimes.size(); ++i)
        if (referenceTimes[i] > 0) ratios.push_back(program[i] / referenceTimes[i]);
    const double ratio = median(ratios);
    const bool met = !ratios.empty() && ratio <= goal;
    std::printf(
        "GOAL %-30s program %9.1f ms | %s %9.1f ms | ratio %6.3f (at most %.3f, median of "
        "%zu rounds) %s\n",
        name, median(program), reference, median(referenceTimes), ratio, goal, ratios.size(),
        met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

// A goal that is an amount, not a ratio: at most limit.
inline bool reportLimit(const char* name, double value, double limit, const char* unit,
                        const char* detail) {
    const bool met = value <= limit;
    std::printf("GOAL %-30s %9.1f %s (at most %.1f %s; %s) %s\n", name, value, unit, limit, unit,
                detail, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

// Handles the window's events until done() holds; ends the bench after a minute without it.
template <typename Done>
inline void waitFor(Done done, const char* what) {
    const QDeadlineTimer deadline(60000);
    QTimer wake;  // so that the deadline is seen even when nothing else happens
    wake.start(200);
    while (!done()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "%s never came\n", what);
            std::exit(2);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace benchsupport
