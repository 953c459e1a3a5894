// `varelix-cli pca run|reconstruct`: the folder a run writes (the same files as the core run the
// window calls), reconstruction from the archive on disk, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/analysis/pca.h"
#include "core/io/loading.h"
#include "support/core/cli_test.h"

namespace fs = std::filesystem;

namespace varelix::test {
namespace {

// Runs the pca command on a folder of sample spectra and checks its files, texts and exit
// statuses. The fixture fixes profile, input and output folder, so a test adds just the options it
// is about. One test repeats the run through the core function and compares the results, one feeds
// the archive of a run to reconstruct, and the last goes through refused calls.
const fs::path kSpectra = data_file("pca/spectra");

class CliPca : public CliCommandTest {
protected:
    // The extra options go after the fixed ones. The status is left to the caller, which has to
    // check it before relying on the files in out.
    ProgramRun pca_run(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"run", "--profile", "Generic_TXT", "--input", kSpectra.string(), "--output",
                                      out.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_command("pca", args);
    }
};

TEST_F(CliPca, RunWritesTheWindowsFolder) {
    const ProgramRun r = pca_run({"--components", "3", "--scaling"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PCA completed.\nResults saved in:\n" + out.path().string() + "\n");
    // Three components give three score plots, one for each pair: 1-2, 1-3 and 2-3.
    for (const char* f : {"scree_plot.png", "pca_model.npz", "scores/scores.xlsx", "scores/scores_PC1_PC2.png", "scores/scores_PC1_PC3.png",
                          "scores/scores_PC2_PC3.png", "loadings/PC3_loading.txt", "loadings/loading_PC3.png"})
        EXPECT_TRUE(fs::exists(out / f)) << f;
    EXPECT_FALSE(fs::exists(out / "loadings/PC4_loading.txt"));

    // The same numbers as the core run with the same settings.
    TempDir core_out;
    // Only the file type is given here, so the comparison below holds as long as Generic_TXT reads
    // these spectra as the loader's defaults do.
    const Json profile = parse_json(R"({"file_type": "txt"})");
    run_pca_calculation([&](const fs::path& p) { return Loading::load_with_profile(p, profile); }, kSpectra,
                        core_out.path(), 3, true);
    // Cleared so that the model of this direct run does not stay behind in shared state; the
    // comparison below uses the two archives on disk.
    LAST_PCA_MODEL.reset();
    EXPECT_EQ(read_bytes(out / "loadings/PC2_loading.txt"), read_bytes(core_out / "loadings/PC2_loading.txt"));
    const PcaModel cli = load_pca_model_npz(out.path()), core = load_pca_model_npz(core_out.path());
    EXPECT_EQ(cli.scores, core.scores);
    EXPECT_TRUE(cli.use_scaler);
}

TEST_F(CliPca, ReconstructReadsTheArchiveAndCountsTheComponentsUsed) {
    ASSERT_EQ(pca_run({"--components", "4"}).status, 0);
    TempDir recon;
    // The model has 4 components, so x (no number) and 9 (too high) drop out, while the repeated 2
    // counts twice: 1, 2, 2 makes 3 used. The message repeats the list as given, without its outer
    // blanks.
    const ProgramRun r = run_command("pca", {"reconstruct", "--model-dir", out.path().string(), "--pcs", " 1,2,x,2,9 ",
                                             "--out", recon.path().string(), "--no-mean"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Reconstruction done using PCs: 1,2,x,2,9\nSaved to:\n" + recon.path().string() + " and 3 actually used\n");
    EXPECT_EQ(entries(recon.path()), 6u);
    EXPECT_TRUE(fs::exists(recon / "s6_recon.txt"));
}

TEST_F(CliPca, RefusedInputIsReportedOnStandardError) {
    TempDir empty, damaged, recon;
    // Starts with the signature of a zip file, so looking at the first bytes is not enough to find
    // the damage.
    write_bytes(damaged / "pca_model.npz", "PK\x03\x04 not really a zip");
    // The reconstruct call without --pcs names a folder without an archive and still expects
    // status 2: a missing option is reported before the archive is looked for.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    } cases[] = {
        {{"run", "--profile", "Generic_TXT", "--input", empty.path().string(), "--output", out.path().string()}, 1,
         "No files found in " + empty.path().string() + "\n"},
        {{"run", "--profile", "Nope", "--input", kSpectra.string(), "--output", out.path().string()}, 1,
         "Unknown loader profile 'Nope'."},
        {{"reconstruct", "--model-dir", damaged.path().string(), "--pcs", "1", "--out", recon.path().string()}, 1,
         "Cannot read " + (damaged / "pca_model.npz").string() + ": "},
        {{"reconstruct", "--model-dir", empty.path().string(), "--pcs", "1", "--out", recon.path().string()}, 1,
         "Cannot read " + (empty / "pca_model.npz").string() + ": no such file\n"},
        {{"run", "--profile", "Generic_TXT", "--input", kSpectra.string(), "--output", out.path().string(),
          "--components", "0"}, 2, "varelix-cli pca: --components needs a whole number >= 1, got '0'"},
        {{"reconstruct", "--model-dir", empty.path().string(), "--out", recon.path().string()}, 2,
         "varelix-cli pca: --pcs LIST is required"},
        {{"fit"}, 2, "varelix-cli pca: unknown subcommand 'fit' (run or reconstruct)"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_command("pca", c.args);
        EXPECT_EQ(r.status, c.status) << c.err_start;
        // With start position 0, rfind can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
    EXPECT_EQ(entries(recon.path()), 0u);
}

}  // namespace
}  // namespace varelix::test
