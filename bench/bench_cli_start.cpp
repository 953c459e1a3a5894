// Start time of varelix-cli as whole processes: a no-op (--version, --help), loading and
// fitting a small spectrum (121 points, a Lorentzian on a line) and, for the drawing path, the
// same fit with --plot. Each runs through varelix-cli, which links no Qt, and through
// varelix-cli-draw, which links the plot layer as varelix-cli did before the split; the pairs
// show what loading Qt costs a command that draws nothing. VARELIX_CLI names another
// varelix-cli to time instead (an older build, say); varelix-cli-draw is looked for beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "cli";

// A configuration folder and an output folder of their own, removed at the end.
class Scratch {
public:
    static Scratch& get() {
        static Scratch s;
        return s;
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_ = fs::temp_directory_path() / ("varelix_bench_cli_start_" + std::to_string(::getpid()));
    Scratch() {
        fs::create_directories(dir_);
        setenv("APPDATA", dir_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
};

fs::path program(bool drawing) {
    const char* chosen = std::getenv("VARELIX_CLI");
    const fs::path cli = chosen && *chosen ? fs::path(chosen) : fs::path(VARELIX_CLI);
    return drawing ? cli.parent_path() / "varelix-cli-draw" : cli;
}

// Runs the program to its end, output to the null device; false when it did not exit with 0.
bool run(const fs::path& exe, const std::vector<std::string>& args) {
    std::vector<std::string> strings{exe.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void time_process(benchmark::State& state, bool drawing, std::vector<std::string> args) {
    const Scratch& scratch = Scratch::get();
    for (std::string& a : args) {
        if (a == "@out.png") a = (scratch.dir() / "fit.png").string();
    }
    const fs::path exe = program(drawing);
    // The first run writes the default configuration files; every timed run finds them.
    if (!run(exe, args)) {
        state.SkipWithError(("cannot run " + exe.string()).c_str());
        return;
    }
    for (auto _ : state) {
        if (!run(exe, args)) {
            state.SkipWithError(("a run of " + exe.string() + " failed").c_str());
            return;
        }
    }
}

const std::vector<std::string> kFit = {"fit", "--model", (kData / "lorentz_linear_model.json").string(),
                                       "--profile", "Generic_TXT", (kData / "lorentz_linear.txt").string()};

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end() - 1, more.begin(), more.end());
    return args;
}

}  // namespace

BENCHMARK_CAPTURE(time_process, version_cli, false, {"--version"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, version_draw, true, {"--version"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, help_cli, false, {"--help"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, help_draw, true, {"--help"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, load_cli, false,
                  {"load", "--profile", "Generic_TXT", (kData / "lorentz_linear.txt").string()})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, load_draw, true,
                  {"load", "--profile", "Generic_TXT", (kData / "lorentz_linear.txt").string()})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, fit_cli, false, kFit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, fit_draw, true, kFit)->Unit(benchmark::kMillisecond)->UseRealTime();
// The drawing path: varelix-cli hands the call to varelix-cli-draw, which costs one more exec.
BENCHMARK_CAPTURE(time_process, fit_plot_cli, false, with(kFit, {"--plot", "@out.png"}))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(time_process, fit_plot_draw, true, with(kFit, {"--plot", "@out.png"}))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
