// Percentiles of measured round trips, for the network benchmark.
#ifndef BENCH_LATENCY_H
#define BENCH_LATENCY_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchlat {

using Clock = std::chrono::steady_clock;

// The p-th percentile (0..100) of the samples, in microseconds.
inline double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t index = static_cast<size_t>(p / 100.0 * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// Runs once() warm times unmeasured, then count times, each timed in µs.
template <class Fn> std::vector<double> Measure(int warm, int count, Fn once) {
    for (int i = 0; i < warm; ++i) once();
    std::vector<double> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        Clock::time_point start = Clock::now();
        once();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

}  // namespace benchlat

#endif
