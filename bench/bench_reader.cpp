// Speed of the spectrum reader: 1,000,000-line two-column files read through text profiles
// with the whitespace separator, a tab, a comma, a semicolon with a decimal comma, and a
// regular expression. The files are written to a temporary folder once, at the first
// benchmark. The Parse benchmarks time the parsing of the tab file's text alone, on one
// thread and on all cores. bench/reader_pandas.py compares whole varelix-cli processes with
// pandas.read_csv on the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/io/delimited_reader.h"
#include "core/io/loading.h"

namespace fs = std::filesystem;
using varelix::Json;

namespace {

// Writes five text files that hold the same two columns and differ only in separator and decimal
// mark, then times how fast they are turned back into numbers. Each Read benchmark pairs one file
// with a profile and hands both to read_with, which times the whole load from the path;
// BM_ParseTab keeps the text in memory and times read_delimited alone. They share one Files
// object, and a pass that does not return kLines rows is reported as an error.
constexpr int kLines = 1'000'000;

// Owns the temporary folder: the first get() creates it and writes the files, and the destructor
// of the static object deletes it at normal program exit. The process id in the folder name keeps
// simultaneous runs apart.
class Files {
public:
    static Files& get() {
        static Files f;
        return f;
    }
    fs::path path(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;

    Files() {
        dir_ = fs::temp_directory_path() / ("varelix_bench_reader_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        write("space.txt", [](std::string& s, int i, const char* x, const char* y) { s.append(x).append("  ").append(y); });
        write("tab.txt", [](std::string& s, int i, const char* x, const char* y) { s.append(x).append("\t").append(y); });
        write("comma_plain.csv", [](std::string& s, int, const char* x, const char* y) { s.append(x).append(",").append(y); });
        // Odd lines use ";" and even lines "|", so no single fixed separator splits the whole
        // file.
        write("regex.txt", [](std::string& s, int i, const char* x, const char* y) {
            s.append(x).append(i % 2 ? ";" : "|").append(y);
        });
        // The decimal points become commas before the fields are joined, so a comma could not
        // separate them: i = 1 gives "100,003500;1136,9987".
        write("comma.csv", [](std::string& s, int i, const char* x, const char* y) {
            std::string a(x), b(y);
            for (char& c : a) if (c == '.') c = ',';
            for (char& c : b) if (c == '.') c = ',';
            s.append(a).append(";").append(b);
        });
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    template <class Line>
    void write(const std::string& name, Line line) {
        std::string text;
        // The longest line takes 23 bytes (11 for x, 9 for y, two blanks and the newline), so 26
        // per line spares the string from growing.
        text.reserve(static_cast<std::size_t>(kLines) * 26);
        char x[32], y[32];
        for (int i = 0; i < kLines; ++i) {
            std::snprintf(x, sizeof x, "%.6f", 100.0 + i * 0.0035);
            // The product reaches about 7.9e9, too large for a 32-bit int. The values stay below
            // 2730 and repeat after 100,000 lines.
            std::snprintf(y, sizeof y, "%.4f", 1000.0 + (static_cast<long long>(i) * 7919 % 100000) * 0.0173);
            line(text, i, x, y);
            text.push_back('\n');
        }
        std::ofstream(dir_ / name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
};

void read_with(benchmark::State& state, const std::string& file, Json profile) {
    // Fetched before the loop, so writing the files on first use is not timed.
    const fs::path p = Files::get().path(file);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(p));
    for (auto _ : state) {
        auto r = varelix::Loading::load_with_profile(p, profile, "bench");
        if (r.data.size() != static_cast<std::size_t>(kLines)) state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(r.data.x.values.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

Json profile(const char* sep, const char* decimal = ".") {
    Json p = Json::object();
    p.set("file_type", "txt");
    p.set("separator", sep);
    p.set("decimal", decimal);
    p.set("encoding", "utf-8");
    return p;
}

void BM_ReadWhitespace(benchmark::State& state) { read_with(state, "space.txt", profile("\\s+")); }
void BM_ReadTab(benchmark::State& state) { read_with(state, "tab.txt", profile("\t")); }
void BM_ReadDecimalComma(benchmark::State& state) { read_with(state, "comma.csv", profile(";", ",")); }
void BM_ReadComma(benchmark::State& state) { read_with(state, "comma_plain.csv", profile(",")); }
void BM_ReadRegex(benchmark::State& state) { read_with(state, "regex.txt", profile("[;|]")); }

// The text alone, range(0) threads (0: all cores).
void BM_ParseTab(benchmark::State& state) {
    // Read ahead of the loop to keep disk access out of the measured time.
    const std::string text = varelix::read_file_bytes(Files::get().path("tab.txt"));
    varelix::DelimitedOptions o;
    o.separator = "\t";
    o.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const auto s = varelix::read_delimited(text, o);
        if (s.size() != static_cast<std::size_t>(kLines)) state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(s.x.values.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_ReadWhitespace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDecimalComma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadComma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTab)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
