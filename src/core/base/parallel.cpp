#include "core/base/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace varelix {

namespace {

using Clock = std::chrono::steady_clock;

// The cores this process may run on: the affinity mask where there is one (a CI job pinned
// to two cores gets two workers), else what the library reports.
unsigned available_cores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

// True on the pool's own threads: a parallel_for called from a body runs inline there.
thread_local bool t_on_pool_thread = false;

// One run on the pool. The counters the bodies touch are atomics; the rest is guarded by the
// pool's mutex.
struct Job {
    std::size_t n = 0;
    const ParallelBody* body = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool notify_each = false;  // wake the caller after every body (progress_interval 0)
    std::size_t slots = 0;     // workers that may join
    std::size_t chunk = 1;     // indices taken at a time
    std::size_t joined = 0;
    std::size_t active = 0;  // joined and not yet left
    std::exception_ptr error;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
};

class Pool {
public:
    explicit Pool(unsigned size) : size_(size) {
        // One core: every run is inline and no thread is started.
        if (size_ < 2) return;
        threads_.reserve(size_);
        for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { worker_main(); });
    }

    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    unsigned size() const { return size_; }

    // One run at a time; a caller that finds the pool taken runs inline instead of waiting
    // (which also covers a progress callback that starts another run on the same thread).
    bool try_acquire() {
        bool expected = false;
        return busy_.compare_exchange_strong(expected, true);
    }
    void release() { busy_.store(false); }

    bool run(Job& job, const ParallelOptions& options);

private:
    void worker_main();
    void run_bodies(Job& job, std::size_t worker);

    const unsigned size_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_cv_;  // workers: a job has a free slot, or quit
    std::condition_variable done_cv_;  // caller: a body finished or a worker left
    Job* job_ = nullptr;
    bool quit_ = false;
    std::atomic<bool> busy_{false};
};

void Pool::worker_main() {
    t_on_pool_thread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_cv_.wait(lock, [this] { return quit_ || (job_ && job_->joined < job_->slots); });
        if (quit_) return;
        Job& job = *job_;
        const std::size_t worker = job.joined++;
        ++job.active;
        lock.unlock();
        run_bodies(job, worker);
        lock.lock();
        // The caller may destroy the job as soon as the last worker has left.
        --job.active;
        done_cv_.notify_all();
    }
}

void Pool::run_bodies(Job& job, std::size_t worker) {
    for (;;) {
        // Indices are taken a few at a time, so that small bodies do not queue on the counter;
        // stop and cancel are still seen before every body.
        const std::size_t begin = job.next.fetch_add(job.chunk);
        if (begin >= job.n) return;
        const std::size_t end = std::min(job.n, begin + job.chunk);
        std::size_t ran = 0;
        const auto count = [&] {
            if (ran > 0) job.done.fetch_add(ran);
        };
        for (std::size_t i = begin; i < end; ++i) {
            if (job.stop.load(std::memory_order_relaxed)) return count();
            if (job.cancel && job.cancel->load(std::memory_order_relaxed)) {
                job.stop.store(true);
                return count();
            }
            try {
                (*job.body)(i, worker);
            } catch (...) {
                count();
                std::lock_guard<std::mutex> lock(mutex_);
                if (!job.error) job.error = std::current_exception();
                job.stop.store(true);
                return;
            }
            ++ran;
        }
        count();
        if (job.notify_each) {
            // Under the lock, so the waiting caller cannot miss it between its check and its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            done_cv_.notify_all();
        }
    }
}

bool Pool::run(Job& job, const ParallelOptions& options) {
    const std::size_t n = job.n;
    const auto interval = options.progress_interval;
    std::exception_ptr progress_error;
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    work_cv_.notify_all();
    const auto finished = [&] { return job.active == 0 && (job.stop.load() || job.done.load() == n); };

    auto last_call = Clock::now();
    std::size_t reported = 0;
    while (!finished()) {
        if (!options.progress) {
            done_cv_.wait(lock, finished);
            break;
        }
        if (interval.count() > 0) {
            // Called when the interval is up even if nothing finished, so a GUI repaints
            // during long bodies.
            if (done_cv_.wait_until(lock, last_call + interval, finished)) break;
        } else {
            done_cv_.wait(lock, [&] { return finished() || job.done.load() != reported; });
            if (finished()) break;
        }
        reported = job.done.load();
        lock.unlock();
        bool go = false;
        try {
            go = options.progress(reported, n);
        } catch (...) {
            progress_error = std::current_exception();
        }
        lock.lock();
        if (!go) job.stop.store(true);
        last_call = Clock::now();
    }
    // No worker touches the job after this.
    job_ = nullptr;
    lock.unlock();

    if (job.error) std::rethrow_exception(job.error);
    if (progress_error) std::rethrow_exception(progress_error);
    return job.done.load() == n;
}

Pool& pool() {
    static Pool p(available_cores());
    return p;
}

bool run_inline(std::size_t n, const ParallelBody& body, const ParallelOptions& options) {
    auto last_call = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return false;
        body(i, 0);
        if (options.progress && i + 1 < n) {
            const auto now = Clock::now();
            if (options.progress_interval.count() <= 0 || now - last_call >= options.progress_interval) {
                if (!options.progress(i + 1, n)) return false;
                last_call = Clock::now();
            }
        }
    }
    return true;
}

std::size_t slots_for(unsigned threads) {
    if (t_on_pool_thread) return 1;
    const unsigned cores = pool().size();
    if (cores < 2) return 1;
    return threads == 0 ? cores : std::min(threads, cores);
}

}  // namespace

std::size_t worker_count(unsigned threads) {
    // Asking for one thread never starts the pool.
    if (threads == 1) return 1;
    return slots_for(threads);
}

bool parallel_for(std::size_t n, const ParallelBody& body, const ParallelOptions& options) {
    const std::size_t slots = std::min(worker_count(options.threads), n);
    bool completed = false;
    if (slots < 2 || !pool().try_acquire()) {
        completed = run_inline(n, body, options);
    } else {
        struct Release {
            ~Release() { pool().release(); }
        } release;
        Job job;
        job.n = n;
        job.body = &body;
        job.cancel = options.cancel;
        job.notify_each = options.progress && options.progress_interval.count() <= 0;
        job.slots = slots;
        // Many indices for the workers: a few at a time (at most 64, so the last worker to
        // finish does not run long after the others).
        job.chunk = job.notify_each ? 1 : std::clamp<std::size_t>(n / (slots * 32), 1, 64);
        completed = pool().run(job, options);
    }
    if (completed && options.progress) options.progress(n, n);
    return completed;
}

}  // namespace varelix
