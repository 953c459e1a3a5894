#pragma once
// Long work behind a progress window: parallel_for over [0, n) on the worker pool while the
// GUI thread keeps the window painted and honours Cancel. The map, batch and PCA windows run
// their per-spectrum work through it.
#include <cstddef>
#include <functional>

#include <QString>

#include "core/base/parallel.h"
#include "gui/dialogs.h"

namespace varelix {

// Runs body(index, worker) for every index as parallel_for does (same contract: results by
// index, worker < worker_count(threads), the first exception rethrown here after the running
// bodies end). The bar shows the bodies done; `label`, when given, names the step shown next:
// label(done) after each update while steps remain, e.g. "Fitting {file} ({done + 1}/{n})"
// (the window opens with the caller's label, usually label(0)). Returns false when the user
// cancelled, before the start or during the run (the bodies already running end first). The
// window stays open; the caller finishes it.
// A handle that asks for it (step_by_step) gets the work on one thread with every step shown.
bool run_with_progress(ProgressHandle& progress, std::size_t n, const ParallelBody& body,
                       const std::function<QString(std::size_t index)>& label = {}, unsigned threads = 0);

}  // namespace varelix
