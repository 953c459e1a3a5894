#pragma once
// Work on every core: a parallel-for over the indices [0, n), run by one process-wide pool of
// worker threads that is created on first use and lives until the process ends.
//
// Contract of parallel_for(n, body, options):
//  - body(index, worker) runs exactly once for every index unless the run stops early;
//    `worker` is in [0, worker_count(options.threads)) and no two bodies run at the same time
//    with the same `worker`, so a caller may keep one scratch buffer per worker.
//  - Indices are handed out in ascending order, but bodies finish in any order: a body writes
//    its result to the slot of its index (never appends), so the result equals a serial run.
//  - Inline: with one thread (threads == 1, a one-core machine, or a call from inside a body,
//    which therefore never deadlocks) every body runs on the calling thread, in index order,
//    with worker 0. A call from another thread while the pool is busy also runs inline.
//  - Otherwise the bodies run on the pool and the calling thread only waits: it calls
//    options.progress at most every options.progress_interval, so a GUI thread can repaint.
//  - progress(done, total) is called only on the calling thread, with `done` the bodies
//    finished so far; it is called once more with (total, total) when every index has run.
//    Returning false cancels the run, as does raising *options.cancel (read before each index).
//    A cancelled run starts no new body, waits for those running, and returns false.
//  - The first exception a body throws stops handing out indices; once the running bodies
//    have ended it is rethrown on the calling thread. An exception from progress is rethrown
//    the same way.
//  - Returns true when every index ran.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace varelix {

struct ParallelOptions {
    // Threads to use: 0 for all cores the process may run on; more than that is capped.
    unsigned threads = 0;
    // Optional. Called on the calling thread; false cancels the run.
    std::function<bool(std::size_t done, std::size_t total)> progress{};
    // Optional. Raised (by any thread): no further index is started.
    const std::atomic<bool>* cancel = nullptr;
    // Least time between two calls of progress while the run goes on. Zero calls it after
    // every body when the run is inline (each step shown), and as often as bodies finish on
    // the pool.
    std::chrono::milliseconds progress_interval{50};
};

using ParallelBody = std::function<void(std::size_t index, std::size_t worker)>;

// How many workers a run with `threads` uses, i.e. the bound of `worker`: 1 when the run is
// inline (threads == 1, one core, or called from inside a body), else min(threads or all
// cores, cores). Always at least 1.
std::size_t worker_count(unsigned threads = 0);

bool parallel_for(std::size_t n, const ParallelBody& body, const ParallelOptions& options = {});

}  // namespace varelix
