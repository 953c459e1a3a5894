#include "gui/progress_run.h"

#include <algorithm>
#include <climits>

namespace varelix {

namespace {
int bar_value(std::size_t done) { return static_cast<int>(std::min<std::size_t>(done, INT_MAX)); }
}  // namespace

ParallelOptions progress_options(ProgressHandle& progress, std::function<QString(std::size_t index)> label,
                                 unsigned threads) {
    ParallelOptions options;
    options.threads = progress.step_by_step() ? 1 : threads;
    if (progress.step_by_step()) options.progress_interval = std::chrono::milliseconds(0);
    options.progress = [&progress, label = std::move(label)](std::size_t done, std::size_t total) {
        progress.set_value(bar_value(done));
        if (progress.cancelled()) return false;
        if (label && done < total) progress.set_label(label(done));
        return true;
    };
    return options;
}

bool run_with_progress(ProgressHandle& progress, std::size_t n, const ParallelBody& body,
                       const std::function<QString(std::size_t index)>& label, unsigned threads) {
    if (progress.cancelled()) return false;
    return parallel_for(n, body, progress_options(progress, label, threads));
}

}  // namespace varelix
