// The output options of every command that writes a file, checked before the command reads
// anything: a table named .xls, an output that would replace an input, a missing folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix::test;

// Runs one table of wrong calls through the command-line program and checks how each is refused.
// The calls share one settings folder, and each row gives the expected exit status and part of the
// message. Several rows name inputs that do not exist, so the expected message about the output
// also proves that the output is checked first.
TEST(CliOutputs, WrongOutputsAreRefusedBeforeAnyWork) {
    TempDir appdata, out;
    const std::string witec = data_file("maps/witec_3x2.txt").string();
    // This file serves both as --model and as --out in the fit rows, so a refusal that failed
    // would replace shared test data.
    const std::string model = kLorentzModel.string();
    // Neither the workbook nor the series folder exists: a refusal must come before reading them.
    const std::string book = (out / "absent.xlsx").string();
    const std::string series = (out / "absent").string();
    // The folder nodir is never made; the rows using this path expect the message to repeat it in
    // full.
    const std::string missing = (out / "nodir" / "t.csv").string();
    // Status 2 marks a call that is wrong in itself, status 1 a path that cannot be written. The
    // name t.XLS shows that the extension is compared without regard to letter case.
    const struct {
        std::vector<std::string> call;
        int status;
        std::string message;
    } cases[] = {
        {{"map2d", "metric", "--witec", witec, "--out", (out / "t.xls").string()}, 2,
         "--out: the .xls format cannot be written"},
        {{"map2d", "fit", "--witec", witec, "--model", model, "--out", model}, 2, "would overwrite an input file"},
        {{"map2d", "image", "--witec", witec, "--metric", "area", "--out", (out / "nodir" / "m.png").string()}, 1,
         "Cannot write"},
        {{"map2d", "metric", "--witec", witec, "--out", missing}, 1, "Cannot write " + missing},
        {{"map1d", "table", "--folder", series, "--axis", "Index", "--out", (out / "t.XLS").string()}, 2,
         "--out: the .xls format cannot be written"},
        {{"map1d", "fit", "--folder", series, "--axis", "Index", "--model", model, "--out", model}, 2,
         "would overwrite an input file"},
        {{"map1d", "table", "--folder", series, "--axis", "Index", "--out", missing}, 1, "Cannot write " + missing},
        {{"cluster", "--algorithm", "kmeans", "--x", "a", "--y", "b", book, "--out", (out / "c.xls").string()}, 2,
         "--out: the .xls format cannot be written"},
        {{"cluster", "--algorithm", "kmeans", "--x", "a", "--y", "b", book, "--out", book}, 2,
         "would overwrite an input file"},
        {{"cluster", "--algorithm", "kmeans", "--x", "a", "--y", "b", book, "--out", missing}, 1,
         "Cannot write " + missing},
        {{"scatter", "--x", "a", "--y", "b", book, "--out", (out / "nodir" / "s.png").string()}, 1, "Cannot write"},
        {{"plot", "--profile", "Generic_TXT", kLorentzSpectrum.string(), "--model", model, "--out",
          (out / "nodir" / "p.svg").string()},
         1, "Cannot write"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_cli(c.call, appdata.path());
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // call[0] is the command, so the usage text must be that command's own.
        if (c.status == 2) EXPECT_TRUE(contains(r.err, "usage: varelix-cli " + c.call[0])) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Also fails if a command created nodir to make room for its output.
    EXPECT_TRUE(fs::is_empty(out.path()));
}
