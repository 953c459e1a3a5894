// The worker pool: every index once, results equal to a serial run bit for bit, per-worker
// buffers never shared, cancel, the first exception, nested and one-thread runs; and the
// shared caches (loader profiles, Fourier plans) used from many workers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/io/loading.h"
#include "core/processing/filtering.h"
#include "support/core/test_support.h"

using namespace varelix;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// A value of index i whose floating-point result depends on the order of its many additions,
// computed in a per-worker scratch buffer: a result stored at the wrong index, a buffer shared
// by two running bodies, or a sum taken in another order changes the bits.
double chaotic_value(std::size_t i, std::vector<double>& scratch) {
    scratch.assign(200 + i % 37, 0.0);
    double v = 0.1 + 1e-3 * static_cast<double>(i);
    for (double& s : scratch) {
        v = 3.99 * v * (1.0 - v);
        s = v * 1e8 + 1e-8 / (v + 1.0);
    }
    double sum = 0.0;
    for (double s : scratch) sum += s;
    return sum;
}

struct ChaoticRun {
    std::vector<double> values;
    std::vector<int> times_run;
    bool buffer_shared = false;
    bool worker_out_of_range = false;
    bool completed = false;
};

ChaoticRun run_chaotic(std::size_t n, unsigned threads) {
    ChaoticRun run;
    run.values.assign(n, std::nan(""));
    std::vector<std::atomic<int>> times(n);
    const std::size_t workers = worker_count(threads);
    std::vector<std::vector<double>> scratch(workers);
    std::vector<std::atomic<bool>> in_use(workers);
    std::atomic<bool> shared{false}, out_of_range{false};
    run.completed = parallel_for(
        n,
        [&](std::size_t i, std::size_t w) {
            if (w >= workers) {
                out_of_range = true;
                return;
            }
            if (in_use[w].exchange(true)) shared = true;
            times[i].fetch_add(1);
            run.values[i] = chaotic_value(i, scratch[w]);
            in_use[w] = false;
        },
        {.threads = threads});
    for (auto& t : times) run.times_run.push_back(t.load());
    run.buffer_shared = shared;
    run.worker_out_of_range = out_of_range;
    return run;
}

}  // namespace

TEST(Parallel, EqualsASerialRunBitForBit) {
    const ChaoticRun serial = run_chaotic(1000, 1);
    for (const unsigned threads : {0u, 2u, 3u, 64u}) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", n " + std::to_string(n));
            const ChaoticRun r = run_chaotic(n, threads);
            EXPECT_TRUE(r.completed);
            EXPECT_FALSE(r.buffer_shared);
            EXPECT_FALSE(r.worker_out_of_range);
            EXPECT_EQ(r.times_run, std::vector<int>(n, 1));
            ASSERT_EQ(r.values.size(), n);
            EXPECT_TRUE(std::equal(r.values.begin(), r.values.end(), serial.values.begin(), [](double a, double b) {
                return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
            }));
        }
    }
}

TEST(Parallel, WorkerCountBoundsTheWorkers) {
    EXPECT_EQ(worker_count(1), 1u);
    const std::size_t all = worker_count(0);
    EXPECT_GE(all, 1u);
    EXPECT_EQ(worker_count(1000), all);
    EXPECT_EQ(worker_count(2), std::min<std::size_t>(2, all));
}

TEST(Parallel, OneThreadRunsInlineInIndexOrder) {
    const auto caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    bool elsewhere = false, other_worker = false;
    const bool ok = parallel_for(
        50,
        [&](std::size_t i, std::size_t w) {
            if (std::this_thread::get_id() != caller) elsewhere = true;
            if (w != 0) other_worker = true;
            order.push_back(i);
        },
        {.threads = 1});
    EXPECT_TRUE(ok);
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(other_worker);
    std::vector<std::size_t> expected(50);
    for (std::size_t i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(Parallel, ProgressIsReportedOnTheCallingThreadAndEndsAtTheTotal) {
    for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const auto caller = std::this_thread::get_id();
        std::vector<std::size_t> seen;
        bool elsewhere = false;
        ParallelOptions o;
        o.threads = threads;
        o.progress_interval = std::chrono::milliseconds(0);
        o.progress = [&](std::size_t done, std::size_t total) {
            if (std::this_thread::get_id() != caller || total != 40) elsewhere = true;
            seen.push_back(done);
            return true;
        };
        ASSERT_TRUE(parallel_for(40, [](std::size_t, std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); }, o));
        EXPECT_FALSE(elsewhere);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 40u);
        for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LE(seen[k - 1], seen[k]);
        // Inline with no interval: every step is shown once.
        if (threads == 1) {
            std::vector<std::size_t> steps(40);
            for (std::size_t k = 0; k < 40; ++k) steps[k] = k + 1;
            EXPECT_EQ(seen, steps);
        }
    }
}

TEST(Parallel, CancelStopsStartingBodies) {
    for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // A flag raised before the run: nothing runs.
        std::atomic<bool> cancel{true};
        std::atomic<int> ran{0};
        ParallelOptions o;
        o.threads = threads;
        o.cancel = &cancel;
        EXPECT_FALSE(parallel_for(100, [&](std::size_t, std::size_t) { ++ran; }, o));
        EXPECT_EQ(ran.load(), 0);

        // Raised by a body: the bodies already running end, no new one starts. A worker may
        // have passed its check just before the flag went up, once.
        cancel = false;
        std::atomic<int> late{0};
        EXPECT_FALSE(parallel_for(
            100000,
            [&](std::size_t i, std::size_t) {
                if (cancel.load()) ++late;
                ++ran;
                if (i == 10) cancel = true;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            },
            o));
        EXPECT_LE(late.load(), static_cast<int>(worker_count(threads)) - 1);
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 11);
        }

        // The progress callback saying no, with no final (total, total) call.
        ran = 0;
        std::size_t last_done = 0;
        ParallelOptions p;
        p.threads = threads;
        p.progress_interval = std::chrono::milliseconds(0);
        p.progress = [&](std::size_t done, std::size_t) {
            last_done = done;
            return done < 5;
        };
        EXPECT_FALSE(parallel_for(
            100000, [&](std::size_t, std::size_t) {
                ++ran;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            },
            p));
        EXPECT_LT(ran.load(), 100000);
        EXPECT_LT(last_done, 100000u);
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 5);
        }
    }
}

TEST(Parallel, TheFirstExceptionIsRethrownOnTheCaller) {
    for (const unsigned threads : {1u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::atomic<bool> thrown{false};
        std::atomic<int> late{0};
        const std::string what = varelix::test::error_of([&] {
            parallel_for(
                100000,
                [&](std::size_t i, std::size_t) {
                    if (thrown.load()) ++late;
                    if (i == 37) {
                        thrown = true;
                        throw Error("bad spectrum 37");
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                },
                {.threads = threads});
        });
        EXPECT_EQ(what, "bad spectrum 37");
        // Handing out stopped at the throw (other workers may start bodies while it unwinds).
        EXPECT_LT(late.load(), 50000);
        if (threads == 1) {
            EXPECT_EQ(late.load(), 0);
        }

        // A throwing progress callback as well; and the pool still works afterwards.
        ParallelOptions o;
        o.threads = threads;
        o.progress_interval = std::chrono::milliseconds(0);
        o.progress = [](std::size_t, std::size_t) -> bool { throw Error("progress failed"); };
        EXPECT_EQ(varelix::test::error_of([&] { parallel_for(100, [](std::size_t, std::size_t) {}, o); }),
                  "progress failed");
        const ChaoticRun r = run_chaotic(200, threads);
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.times_run, std::vector<int>(200, 1));
    }
}

TEST(Parallel, NestedCallsRunInline) {
    std::vector<double> sums(64, 0.0);
    std::atomic<bool> inner_not_inline{false};
    ASSERT_TRUE(parallel_for(64, [&](std::size_t i, std::size_t) {
        if (worker_count(0) != 1) inner_not_inline = true;
        const auto me = std::this_thread::get_id();
        std::vector<double> parts(100);
        const bool ok = parallel_for(100, [&](std::size_t k, std::size_t w) {
            if (std::this_thread::get_id() != me || w != 0) inner_not_inline = true;
            parts[k] = static_cast<double>(i * 100 + k);
        });
        if (!ok) inner_not_inline = true;
        for (double p : parts) sums[i] += p;
    }));
    EXPECT_FALSE(inner_not_inline);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(sums[i], 100.0 * 100.0 * static_cast<double>(i) + 4950.0);
}

// The Fourier filter keeps plans of the last eight lengths: more lengths than that, used at
// once, evict plans that other workers are executing.
TEST(ParallelCaches, FourierPlansAcrossManyLengths) {
    constexpr std::size_t kRuns = 96;
    auto spectrum = [](std::size_t k) {
        const std::size_t n = 64 + 3 * (k % 24);
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = static_cast<double>(i);
            y[i] = std::sin(0.3 * static_cast<double>(i * (k + 1))) + 0.01 * static_cast<double>(i);
        }
        return std::pair{x, y};
    };
    std::vector<std::vector<double>> serial(kRuns), parallel(kRuns);
    for (std::size_t k = 0; k < kRuns; ++k) {
        const auto [x, y] = spectrum(k);
        serial[k] = Filtering::fft_lowpass(x, y, 0.1);
    }
    ASSERT_TRUE(parallel_for(kRuns, [&](std::size_t k, std::size_t) {
        const auto [x, y] = spectrum(k);
        parallel[k] = Filtering::fft_lowpass(x, y, 0.1);
    }));
    EXPECT_EQ(parallel, serial);
}

// Loading through a named profile reads the shared profile cache; a changed file makes the
// workers read it again.
TEST(ParallelCaches, LoadingThroughTheProfileCache) {
    TempConfig config;
    write_bytes(config.file("input_loader.json"),
                R"({"T": {"file_type": "txt", "separator": "\\s+", "sep_is_regex": true, "header": null}})");
    TempDir dir;
    constexpr std::size_t kFiles = 24;
    for (std::size_t k = 0; k < kFiles; ++k)
        write_bytes(dir / ("s" + std::to_string(k) + ".txt"),
                    "100 " + std::to_string(k) + "\n200 " + std::to_string(2 * k + 1) + "\n");
    for (int round = 0; round < 2; ++round) {
        Loading::clear_cache();
        std::vector<double> second_y(kFiles);
        ASSERT_TRUE(parallel_for(kFiles, [&](std::size_t k, std::size_t) {
            const LoadResult r = Loading::load_by_profile(dir / ("s" + std::to_string(k) + ".txt"), "T");
            second_y[k] = r.data.y.values.at(1);
        }));
        for (std::size_t k = 0; k < kFiles; ++k) EXPECT_EQ(second_y[k], static_cast<double>(2 * k + 1));
    }
}

// xls workbooks are read in a forked child while other workers decode text through iconv:
// the child must not inherit a lock that a worker held at the fork.
TEST(ParallelCaches, XlsChildrenWhileOtherWorkersDecodeText) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizers' allocator is not fork-safe: a child forked while another thread
    // allocates can wait on its lock until the time limit (glibc's malloc resets its locks).
    GTEST_SKIP() << "a fork while other threads allocate can hang under the sanitizers";
#endif
    TempConfig config;
    write_bytes(config.file("input_loader.json"),
                R"({"X": {"file_type": "excel", "sheet_name": "First", "header": 0},)"
                R"( "A": {"file_type": "txt", "encoding": "ansi", "header": 0, "separator": "\t"}})");
    TempDir dir;
    write_bytes(dir / "ansi.txt", "Shift/\xB5m\tI\n1\t2\n3\t4\n");
    const auto xls = varelix::test::data_file("loading/spectra.xls");
    constexpr std::size_t kRuns = 32;
    std::vector<std::vector<double>> y(kRuns);
    ASSERT_TRUE(parallel_for(kRuns, [&](std::size_t k, std::size_t) {
        y[k] = k % 4 == 0 ? Loading::load_by_profile(xls, "X").data.y.values
                          : Loading::load_by_profile(dir / "ansi.txt", "A").data.y.values;
    }));
    for (std::size_t k = 0; k < kRuns; ++k)
        EXPECT_EQ(y[k], k % 4 == 0 ? (std::vector<double>{10, 20.5, 40}) : (std::vector<double>{2, 4}));
}
