// varelix-cli's map tables on the ranks of an MPI job, started through mpirun as a user would:
// the tables must be the one-process tables byte for byte, only rank 0 prints, and a rank that
// fails leaves no table behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/numbers.h"
#include "support/core/cli_test.h"

#ifndef VARELIX_MPIEXEC
#error "the MPI tests need VARELIX_MPIEXEC, the launcher's path"
#endif

namespace fs = std::filesystem;
using namespace varelix::test;

namespace {

const std::string kSiMap = data_file("maps/witec_5x5_si.txt").string();
const std::string kSiModel = R"([{"model_name": "Lorentzian", "label": "Si", "params": {"intensity": 60000.0, "center": 525.0, "fwhm": 8.0}, "bounds": {"intensity": [0.0, Infinity], "center": [500.0, 550.0], "fwhm": [1.0, 40.0]}},
 {"model_name": "Linear", "label": "Base", "params": {"slope": 0.0, "intercept": 1000.0}, "bounds": {"slope": [null, null], "intercept": [null, null]}}])";

class MpiCli : public CliCommandTest {
protected:
    void SetUp() override { write_bytes(out / "model.json", kSiModel); }

    // mpirun -np N varelix-cli ARGS, as one job on this machine (which may have fewer cores).
    ProgramRun on_ranks(int ranks, const std::vector<std::string>& args) const {
        return launch({"-np", std::to_string(ranks), VARELIX_CLI}, args);
    }
    // Several programs of one job ("mpirun -np 2 A : -np 2 B"): each group a rank count and its
    // arguments.
    ProgramRun launch(std::vector<std::string> launcher, const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"--oversubscribe"};
        if (geteuid() == 0) all.push_back("--allow-run-as-root");
        all.insert(all.end(), launcher.begin(), launcher.end());
        all.insert(all.end(), args.begin(), args.end());
        // Open MPI leaves allocations in plugins it has unloaded by the end, which a sanitized
        // tree would report as leaks without a readable stack; varelix-cli's own leaks are the
        // one-process tests' to find.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return run_program(VARELIX_MPIEXEC, all,
                           {"APPDATA=" + appdata.path().string(),
                            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"});
    }
    std::string model() const { return (out / "model.json").string(); }
    std::string path(const std::string& name) const { return (out / name).string(); }
};

}  // namespace

TEST_F(MpiCli, MapTablesOnFourRanksAreTheOneProcessTables) {
    // A Horiba folder of three pixels (so one of four blocks is empty) and a file whose name
    // holds no pixel (a column, but not a pixel).
    TempDir split;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 1; ++y) {
            std::string text;
            for (int s = 0; s < 5; ++s) text += std::to_string(100 + s) + " " + std::to_string((x + 1) * (s + y)) + "\n";
            write_bytes(split / ("p_Y" + std::to_string(x) + "_X" + std::to_string(y) + ".txt"), text);
        }
    write_bytes(split / "dark.txt", "100 1\n101 1\n102 1\n103 1\n104 1\n");
    struct Case {
        std::vector<std::string> args;
        std::string last_line;  // printed on four ranks
    };
    const std::vector<Case> cases = {
        {{"map2d", "fit", "--witec", kSiMap, "--model", model(), "--threads", "2"}, "fitted 25 of 25 pixels on 4 ranks\n"},
        {{"map2d", "fit", "--witec", kSiMap, "--model", model(), "--shift-min", "515", "--shift-max", "540"},
         "fitted 25 of 25 pixels on 4 ranks\n"},
        {{"map2d", "metric", "--witec", kSiMap, "--shift-min", "520"}, ""},
        {{"map2d", "metric", "--folder", split.path().string()}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> one_args = c.args, four_args = c.args;
        one_args.insert(one_args.end(), {"--out", path("one.csv")});
        four_args.insert(four_args.end(), {"--out", path("four.csv")});
        const ProgramRun one = run_cli(one_args, appdata.path());
        ASSERT_EQ(one.status, 0) << one.err;
        const ProgramRun four = on_ranks(4, four_args);
        ASSERT_EQ(four.status, 0) << four.err;
        EXPECT_EQ(read_bytes(path("four.csv")), read_bytes(path("one.csv")));
        EXPECT_EQ(four.out, c.last_line);
        // Rank 0 reads the map and prints its messages as one process does, once.
        EXPECT_EQ(four.err, one.err);
    }
}

TEST_F(MpiCli, OneRankPrintsAsOneProcess) {
    const std::vector<std::string> args = {"map2d", "fit", "--witec", kSiMap, "--model", model()};
    std::vector<std::string> a = args, b = args;
    a.insert(a.end(), {"--out", path("plain.csv")});
    b.insert(b.end(), {"--out", path("rank.csv")});
    const ProgramRun plain = run_cli(a, appdata.path());
    const ProgramRun rank = on_ranks(1, b);
    ASSERT_EQ(rank.status, 0) << rank.err;
    EXPECT_EQ(rank.out, plain.out);
    EXPECT_EQ(rank.out, "fitted 25 of 25 pixels\n");
    EXPECT_EQ(read_bytes(path("rank.csv")), read_bytes(path("plain.csv")));
}

TEST_F(MpiCli, SeriesFitOnRanksIsTheOneProcessTable) {
    // Seven spectra, each the Lorentzian scaled differently, so every row differs.
    TempDir series;
    const std::string spectrum = read_bytes(kLorentzSpectrum);
    for (int k = 0; k < 7; ++k) {
        std::string scaled;
        std::size_t at = 0;
        while (at < spectrum.size()) {
            const std::size_t nl = spectrum.find('\n', at);
            const std::string line = spectrum.substr(at, nl - at);
            at = nl == std::string::npos ? spectrum.size() : nl + 1;
            const std::size_t sp = line.find_first_of(" \t");
            if (sp == std::string::npos) continue;
            scaled += line.substr(0, sp) + " " + varelix::num::shortest(std::stod(line.substr(sp)) * (1 + 0.1 * k)) + "\n";
        }
        write_bytes(series / ("s_" + std::to_string(10 * k) + "mV.txt"), scaled);
    }
    const std::vector<std::string> base = {"map1d", "fit", "--folder", series.path().string(), "--profile",
                                           "Generic_TXT", "--axis", "Potential", "--model", kLorentzModel.string()};
    std::vector<std::string> a = base, b = base;
    a.insert(a.end(), {"--out", path("one.csv")});
    b.insert(b.end(), {"--out", path("three.csv"), "--threads", "1"});
    const ProgramRun one = run_cli(a, appdata.path());
    ASSERT_EQ(one.status, 0) << one.err;
    const ProgramRun three = on_ranks(3, b);
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.out, "fitted 7 of 7 spectra on 3 ranks\n");
    const std::string table = read_bytes(path("one.csv"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8);
    EXPECT_EQ(read_bytes(path("three.csv")), table);
}

TEST_F(MpiCli, AFailingRankOrReadingWritesNothing) {
    // An earlier table at the output stays as it was.
    write_bytes(path("t.csv"), "earlier\n");
    // Some ranks are started with a model file that their node cannot read: the first two,
    // or only rank 0 (whose block is then named like any other).
    // Or with another model, whose table does not join the others' (found after the fit).
    std::string other = kSiModel;
    other.replace(other.find("\"Si\""), 4, "\"Pk\"");
    write_bytes(out / "other.json", other);
    struct Case {
        int good_first, bad, good_after;
        std::string bad_model;
        std::vector<std::string> lines;
    };
    const std::string absent = "absent.json", no_file = "No such file: " + path("absent.json");
    const std::vector<Case> cases = {
        {2, 2, 0, absent,
         {"block 3 of 4 (pixels 13 to 18 of 25) failed on rank 2: " + no_file,
          "block 4 of 4 (pixels 19 to 25 of 25) failed on rank 3: " + no_file}},
        {0, 1, 3, absent, {"block 1 of 4 (pixels 1 to 6 of 25) failed on rank 0: " + no_file}},
        {3, 1, 0, "other.json",
         {"block 4 of 4 (pixels 19 to 25 of 25) failed on rank 3: Cannot join table blocks: column 3 is "
          "\"Si_intensity\" in one and \"Pk_intensity\" in the other"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> job;
        auto group = [&](int n, const std::string& model_file) {
            if (n == 0) return;
            if (!job.empty()) job.push_back(":");
            job.insert(job.end(), {"-np", std::to_string(n), VARELIX_CLI, "map2d", "fit", "--witec", kSiMap, "--model",
                                   model_file, "--out", path("t.csv")});
        };
        group(c.good_first, model());
        group(c.bad, path(c.bad_model));
        group(c.good_after, model());
        const ProgramRun r = launch(job, {});
        EXPECT_NE(r.status, 0);
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(r.err, line + "\n")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_bytes(path("t.csv")), "earlier\n");
    }

    // A cell that is not a number late in the export: the reader's message, once, and no table.
    std::string map = read_bytes(kSiMap);
    map.replace(map.rfind('\t') + 1, 1, "x");
    write_bytes(out / "bad.txt", map);
    std::vector<std::string> bad = {"map2d", "metric", "--witec", path("bad.txt"), "--out", path("t.csv")};
    const ProgramRun plain = run_cli(bad, appdata.path());
    const ProgramRun r = on_ranks(4, bad);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(plain.status, 1);
    const std::string message = plain.err.substr(plain.err.rfind(path("bad.txt") + ", line"));
    EXPECT_TRUE(contains(r.err, message)) << r.err;
    EXPECT_EQ(read_bytes(path("t.csv")), "earlier\n");
}
