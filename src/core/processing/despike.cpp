/*
 * Detects spikes from the steps between neighbouring Y values and rebuilds the flagged points from
 * unflagged ones nearby. Both check and apply resolve the named values against params(); apply
 * then passes them to remove_spikes, which validates everything before find_spikes computes the
 * flags. No state changes between calls, and the input spectrum is left untouched.
 */
#include "core/processing/despike.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {

namespace {

// Takes a copy because nth_element reorders it; v must not be empty. For an even size the lower
// middle is the largest element left of h: {4, 1, 3, 2} gives upper 3, lower 2, result 2.5.
double median(std::vector<double> v) {
    const std::size_t n = v.size(), h = n / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
    const double upper = v[h];
    if (n % 2 == 1) return upper;
    return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h)) + upper) / 2;
}

void check_params(double threshold, int window) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(threshold > 0) || !std::isfinite(threshold))
        throw Error("threshold must be a finite number greater than 0, got " + num::shortest(threshold) + ".");
    if (window < 1) throw Error("window must be at least 1, got " + std::to_string(window) + ".");
    // Each spike averages its window, so a huge one would make the work quadratic.
    if (window > 1000) throw Error("window must be at most 1000, got " + std::to_string(window) + ".");
}

void check_input(std::span<const double> y, double threshold, int window) {
    check_params(threshold, window);
    if (y.size() < 3) throw Error("Spike removal needs at least 3 points; the spectrum has " + std::to_string(y.size()) + ".");
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!std::isfinite(y[i]))
            throw Error("The spectrum holds a non-finite Y value at point " + std::to_string(i) +
                        "; spikes cannot be removed.");
}

}  // namespace

// Needs at least two points, as m is unsigned and median reads an element.
std::vector<bool> Despike::find_spikes(std::span<const double> y, double threshold) {
    const std::size_t m = y.size() - 1;
    std::vector<double> d(m), dev(m);
    for (std::size_t i = 0; i < m; ++i) d[i] = y[i + 1] - y[i];
    const double med = median(d);
    for (std::size_t i = 0; i < m; ++i) dev[i] = std::fabs(d[i] - med);
    const double mad = median(dev);
    std::vector<bool> spikes(m);
    for (std::size_t i = 0; i < m; ++i) {
        // A zero MAD would divide by zero. With Y = 0, 0, 0, 10, 0, 0 the steps are 0, 0, 10, -10,
        // 0 and the MAD is 0, so flags 2 and 3 are set: the spike and the point before it.
        const double z = mad > 0 ? 0.6745 * dev[i] / mad : (dev[i] > 0 ? std::numeric_limits<double>::infinity() : 0.0);
        spikes[i] = z > threshold;
    }
    return spikes;
}

std::vector<double> Despike::remove_spikes(std::span<const double> y, double threshold, int window) {
    check_input(y, threshold, window);
    const std::vector<bool> spikes = find_spikes(y, threshold);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(spikes.size());
    // The last point has no step of its own, so it is copied through unchanged.
    std::vector<double> out(y.begin(), y.end());
    for (std::ptrdiff_t i = 0; i < m; ++i) {
        if (!spikes[static_cast<std::size_t>(i)]) continue;
        // The published code lets the window wrap around or run past the ends; it is clipped here.
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, i - window), hi = std::min<std::ptrdiff_t>(m - 1, i + window);
        double sum = 0;
        int count = 0;
        for (std::ptrdiff_t k = lo; k <= hi; ++k) {
            if (spikes[static_cast<std::size_t>(k)]) continue;
            // Reads y, not out, so earlier replacements never feed later means.
            sum += y[static_cast<std::size_t>(k)];
            ++count;
        }
        if (count > 0) out[static_cast<std::size_t>(i)] = sum / count;
    }
    return out;
}

const std::vector<CorrectionParam>& Despike::params() {
    // Order matters: check and apply read threshold as v[0] and window as v[1].
    static const std::vector<CorrectionParam> list = {
        {"threshold", 7, false, "modified z-score above which a step counts as a spike"},
        {"window", 3, true, "neighbours on each side averaged in place of a spike"},
    };
    return list;
}

void Despike::check(const CorrectionValues& values) {
    const std::vector<double> v = resolve_correction_values(params(), values, "spike removal");
    check_params(v[0], static_cast<int>(v[1]));
}

Spectrum Despike::apply(const CorrectionValues& values, const Spectrum& data) {
    const std::vector<double> v = resolve_correction_values(params(), values, "spike removal");
    Spectrum out;
    out.x = data.x;
    // The cast drops any fraction of the window before its range is checked.
    out.y.values = remove_spikes(data.y.values, v[0], static_cast<int>(v[1]));
    return out;
}

}  // namespace varelix
