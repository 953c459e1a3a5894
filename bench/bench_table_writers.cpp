// Speed of the table writers on a table the size of a per-pixel fit result of a large map:
// 100,000 rows of a text key and 20 numeric columns of values with 17 significant digits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/data/table.h"
#include "core/report/table_writers.h"

namespace fs = std::filesystem;

namespace {

// Builds one table in memory and writes it repeatedly as xlsx and as csv, so the two rates compare
// the formats on equal data. Both benchmarks take the table from fit_table(), which keeps it in a
// static, write to the same path on each pass and remove the file after the loop.
constexpr std::size_t kRows = 100'000;
constexpr std::size_t kColumns = 20;

const varelix::Table& fit_table() {
    static const varelix::Table table = [] {
        varelix::Table t;
        std::vector<std::optional<std::string>> keys;
        // Numbers the pixels along rows of 317, which makes each key unique: r = 1000 gives
        // "(49/3)".
        for (std::size_t r = 0; r < kRows; ++r) keys.push_back("(" + std::to_string(r % 317) + "/" + std::to_string(r / 317) + ")");
        t.add_text_column("pixel", std::move(keys));
        for (std::size_t c = 0; c < kColumns; ++c) {
            std::vector<double> values(kRows);
            // Each cell takes the sine of its own integer, r * 20 + c, and stays within about
            // 333.3 of zero.
            for (std::size_t r = 0; r < kRows; ++r) values[r] = std::sin(static_cast<double>(r * kColumns + c)) * 1e3 / 3.0;
            t.add_number_column("G" + std::to_string(c) + "_center", std::move(values));
        }
        return t;
    }();
    return table;
}

fs::path out_path(const char* name) {
    return fs::temp_directory_path() / ("varelix_bench_table_" + std::to_string(::getpid()) + name);
}

void BM_WriteTableXlsx(benchmark::State& state) {
    const fs::path path = out_path(".xlsx");
    for (auto _ : state) varelix::write_table_xlsx(path, fit_table());
    fs::remove(path);
    // Counts cells, the key column included: 2,100,000 per pass.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows * (kColumns + 1)));
}
BENCHMARK(BM_WriteTableXlsx)->Unit(benchmark::kMillisecond);

void BM_WriteTableCsv(benchmark::State& state) {
    const fs::path path = out_path(".csv");
    for (auto _ : state) varelix::write_table_csv(path, fit_table());
    fs::remove(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows * (kColumns + 1)));
}
BENCHMARK(BM_WriteTableCsv)->Unit(benchmark::kMillisecond);

}  // namespace
