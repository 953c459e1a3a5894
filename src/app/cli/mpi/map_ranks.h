#pragma once
// The map commands' tables across the ranks of an MPI job (varelix-cli started by mpirun,
// mpiexec or srun): rank 0 reads the map, hands each rank one contiguous block of pixels (or
// spectra), every rank tabulates its block on its own worker pool, and rank 0 joins the blocks
// in the map's order and writes the table, the same as one process writes. Only rank 0 prints.
// A block that fails is reported by rank 0 with the rank and the reason; nothing is written
// then and every rank exits 1.
//
// Built only with VARELIX_MPI; a plain start (no launcher) never initialises MPI.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/data/map_table.h"
#include "core/data/series_table.h"
#include "core/data/table.h"

namespace varelix::cli::mpi {

// True when the process was started by an MPI launcher (its environment says so).
bool launched_by_mpi();

// Under a launcher, every rank but the first writes nothing to standard output and error, so a
// wrong call or --help is printed once.
void quiet_unless_first_rank();

// False on the ranks after the first of a launcher's job (known before MPI starts); true in a
// plain run. Work that is not spread over ranks is done by the first rank alone.
bool first_rank();

// The paragraph that `map2d --help` and `map1d --help` add in a build with MPI; `commands`
// names the actions that run on ranks.
std::string ranks_help(const std::string& commands);

// What a map command does on the ranks. Functions throw std::exception with the user's message.
struct BlockJob {
    // Run on every rank before the map is read, to fail early (the model file on each node).
    std::function<void()> prepare;
    // Rank 0: writes the joined table.
    std::function<void(const Table& table)> write;
    // When set, rank 0 prints "fitted {K} of {N} {count_unit}" last, K the table's fitted rows and N the
    // pixels or spectra of the map, followed by " on {R} ranks" when R > 1.
    const char* count_unit = nullptr;
    // Print the count line only when R > 1 (a one-process run of that command prints none).
    bool count_only_on_ranks = false;
};

struct MapJob : BlockJob {
    // Rank 0 streams this WITec export (a block of rows at a time, each rank receiving only its
    // pixels) ...
    std::optional<std::filesystem::path> witec;
    // ... or, without one, reads the whole map with this (a folder of split spectra).
    std::function<MapTable()> read_map;
    // Every rank: the table of its block, a MapTable of the block's pixels in map order (the
    // columns with coordinates only) on the whole axis.
    std::function<Table(const MapTable& block)> tabulate;
};

struct SeriesJob : BlockJob {
    // Rank 0 reads the series.
    std::function<SeriesTable()> read_series;
    // Every rank: the table of its block of rows, in series order.
    std::function<Table(const SeriesTable& block)> tabulate;
};

// Run the job as one rank of the MPI job and return the exit status every rank shares: 0, or
// 1 when reading, a block or the writing failed (the message printed by rank 0).
int run_map_job(const MapJob& job);
int run_series_job(const SeriesJob& job);

}  // namespace varelix::cli::mpi
