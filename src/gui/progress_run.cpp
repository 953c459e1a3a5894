/*
 * Connects the progress callback of parallel_for to a progress window: a report moves the bar,
 * then checks for Cancel, then names the next step.
 */
#include "gui/progress_run.h"

#include <algorithm>
#include <climits>

namespace varelix {

namespace {
// The bar counts in int, so a larger count is held at INT_MAX instead of being mangled by the
// cast.
int bar_value(std::size_t done) { return static_cast<int>(std::min<std::size_t>(done, INT_MAX)); }
}  // namespace

bool run_with_progress(ProgressHandle& progress, std::size_t n, const ParallelBody& body,
                       const std::function<QString(std::size_t index)>& label, unsigned threads) {
    if (progress.cancelled()) return false;

    ParallelOptions options;
    options.threads = progress.step_by_step() ? 1 : threads;
    if (progress.step_by_step()) options.progress_interval = std::chrono::milliseconds(0);
    options.progress = [&](std::size_t done, std::size_t total) {
        progress.set_value(bar_value(done));
        if (progress.cancelled()) return false;
        // Once done equals total no step is left to name: with n = 3 the highest index passed to
        // label is 2.
        if (label && done < total) progress.set_label(label(done));
        return true;
    };
    return parallel_for(n, body, options);
}

}  // namespace varelix
