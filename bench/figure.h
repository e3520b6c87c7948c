// One figure of the benchmark run: the ratios of several side-by-side
// repetitions, printed as "NAME: MEDIAN (MIN–MAX) target ≤ T" (or ≥, or
// "no target"), one line per figure, so that scripts can check them.
#ifndef BENCH_FIGURE_H
#define BENCH_FIGURE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// None: a cost shown for what it is, with no target.
enum class Bound { AtMost, AtLeast, None };

inline void PrintFigure(const std::string& name, std::vector<double> values, double target,
                        Bound bound = Bound::AtMost) {
    if (values.empty()) {
        std::printf("%s: no measurement\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    if (bound == Bound::None)
        std::printf("%s: %.2f (%.2f–%.2f) no target\n", name.c_str(), median, values.front(),
                    values.back());
    else
        std::printf("%s: %.2f (%.2f–%.2f) target %s %g\n", name.c_str(), median, values.front(),
                    values.back(), bound == Bound::AtMost ? "≤" : "≥", target);
    std::fflush(stdout);
}

// The ratio of each repetition: a[i] / b[i].
inline std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] > 0 && b[i] > 0) ratios.push_back(a[i] / b[i]);  // 0: no measurement
    return ratios;
}

}  // namespace bench

#endif
