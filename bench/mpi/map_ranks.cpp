// Weak scaling of the per-pixel map fit on the ranks of an MPI job: every rank gets the same
// number of pixels (VARELIX_BENCH_PIXELS_PER_RANK, default 2,000, of 1,024 points: the map of
// bench/map2d_data.h and the model bench/map2d_model.json) and fits them on `--threads` workers
// (default 2), through the same job as varelix-cli map2d fit: scatter from rank 0, fit, gather,
// join. The map is built in rank 0's memory before the clock starts, so the numbers are the
// work of the ranks, not of reading a file (bench_map2d measures the reader).
//
// Run it through bench/mpi/map_ranks.sh, which starts 1, 2, 4 and 8 ranks and works out the
// efficiency, or by hand: mpirun --bind-to none -np 4 build/bench/map_ranks --threads 2
//
// Rank 0 prints one line: ranks, threads, pixels, the whole job's wall time, spectra per
// second per rank (pixels / wall / ranks), the slowest rank's fit and its share of the wall
// time (what the job's own machinery leaves of perfect scaling, whatever else the machine
// runs), and the scatter (job start to the last rank's start of fitting) and gather (the last
// rank's end of fitting to the joined table) times. The efficiency of the script compares
// spectra per second per rank with one rank's, so it needs a machine with a free core for
// every thread (16 at 8 ranks).
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../map2d_data.h"
#include "app/cli/mpi/map_ranks.h"
#include "core/model/model_file.h"
#include "core/processing/processing.h"

namespace {

double now() {
    // CLOCK_MONOTONIC: one clock for every process of the machine.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

varelix::MapTable synthetic_map(int pixels, int rows) {
    std::vector<double> axis(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) axis[r] = map2d_bench::axis_value(r, rows);
    std::vector<std::string> names;
    std::vector<double> values(static_cast<std::size_t>(pixels) * rows);
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels))));
    for (int p = 0; p < pixels; ++p) {
        names.push_back("Bench.Data 1_F(" + std::to_string(p % side) + "/" + std::to_string(p / side) + ")");
        map2d_bench::Noise noise{static_cast<std::uint64_t>(p) + 1};
        for (int r = 0; r < rows; ++r)
            values[static_cast<std::size_t>(p) * rows + r] = map2d_bench::intensity(p, axis[r], noise);
    }
    return varelix::MapTable(std::move(axis), std::move(names), std::move(values));
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0) threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    const char* per_rank_env = std::getenv("VARELIX_BENCH_PIXELS_PER_RANK");
    const int per_rank = per_rank_env ? std::atoi(per_rank_env) : 2000;

    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);

    const auto components = varelix::load_model_file(VARELIX_BENCH_SOURCE_DIR "/map2d_model.json");
    varelix::MapTable map;
    if (rank == 0) map = synthetic_map(per_rank * ranks, 1024);

    double fit_start = 0, fit_end = 0, joined = 0;
    std::size_t fitted = 0;
    varelix::cli::mpi::MapJob job;
    job.read_map = [&] { return std::move(map); };
    job.tabulate = [&](const varelix::MapTable& block) {
        fit_start = now();
        varelix::MapRunOptions o;
        o.threads = threads;
        varelix::Table t = varelix::Processing::compute_2d_fit(block, components, std::nullopt, std::nullopt, o)->to_table();
        fit_end = now();
        return t;
    };
    job.write = [&](const varelix::Table& t) {
        joined = now();
        fitted = t.row_count();
    };
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = now();
    const int status = varelix::cli::mpi::run_map_job(job);
    const double wall = now() - start;

    double last_start = 0, last_end = 0, slowest = 0;
    const double mine[3] = {fit_start, fit_end, fit_end - fit_start};
    double maxima[3] = {0, 0, 0};
    MPI_Reduce(mine, maxima, 3, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    last_start = maxima[0];
    last_end = maxima[1];
    slowest = maxima[2];
    if (rank == 0) {
        std::printf("ranks %d  threads %u  pixels %d  fitted %zu  wall %.3f s  spectra/s per rank %.1f  "
                    "slowest fit %.3f s (%.1f %% of wall)  scatter %.3f s  gather %.3f s\n",
                    ranks, threads, per_rank * ranks, fitted, wall, per_rank * ranks / wall / ranks, slowest,
                    100.0 * slowest / wall,
                    last_start - start, joined - last_end);
    }
    MPI_Finalize();
    return status;
}
