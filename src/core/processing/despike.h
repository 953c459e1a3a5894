#pragma once
// Cosmic-ray spike removal (Whitaker and Hayes): spikes are found by the modified z-score of the
// first differences of Y and replaced by the mean of their neighbours that are not spikes.
#include <span>
#include <vector>

#include "core/data/spectrum.h"
#include "core/processing/baseline.h"

namespace varelix {

class Despike {
public:
    // d_i = Y[i+1] - Y[i] (i < n - 1); z_i = 0.6745 (d_i - median d) / MAD, MAD the median of
    // |d - median d| (with MAD = 0 every d off the median counts as infinite, the others as 0).
    // Point i is a spike when |z_i| > threshold. Each spike i becomes the mean of Y over the
    // non-spike positions among i - window ... i + window (clipped to 0 ... n - 2); with no such
    // position it keeps its value. threshold > 0, 1 <= window <= 1000; Y finite, at least 3 points
    // (the baseline's messages).
    static std::vector<double> remove_spikes(std::span<const double> y, double threshold, int window);
    // The spike flags of the same test, one per difference (n - 1).
    static std::vector<bool> find_spikes(std::span<const double> y, double threshold);

    // threshold (default 7) and window (default 3).
    static const std::vector<CorrectionParam>& params();
    // The checks of apply that need no spectrum; throws what apply throws.
    static void check(const CorrectionValues& values);
    // data with spikes removed from Y, with `values` (defaults for the rest).
    static Spectrum apply(const CorrectionValues& values, const Spectrum& data);
};

}  // namespace varelix
