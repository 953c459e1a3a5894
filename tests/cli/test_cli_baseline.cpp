// `varelix-cli baseline` and the baseline and despike steps of `varelix-cli preprocess`: the
// printed and written forms, that they carry the core's numbers, and the wrong calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"
#include "core/processing/batch.h"
#include "core/processing/despike.h"
#include "support/core/cli_test.h"

using namespace varelix;
using varelix::test::CliCommandTest;
using varelix::test::contains;
using varelix::test::kLorentzSpectrum;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

class CliBaseline : public CliCommandTest {
protected:
    // A profile of the configuration the command wrote, so the test reads files as it does.
    Json profile(const std::string& name) const {
        // Call this after run_command, since the command writes the file being read. The name must
        // exist in it: the result of find is dereferenced without a check.
        return *read_json_file(appdata.path() / "Varelix" / "input_loader.json").find(name);
    }
};

// Each method is run twice, once through the command and once through the core on the same file,
// and the whole printed text is compared. A difference in one digit, separator or line end fails
// the test.
TEST_F(CliBaseline, PrintsXYAndTheCoreBaselineForEveryMethod) {
    // The parameters come in both accepted spellings, as two arguments and joined by an equals
    // sign, and with exponents in lower and upper case. Rubberband gets none, so the command and
    // the core must agree on its defaults.
    const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
        {"arpls", {"--param", "lam=1e5", "--param", "ratio=1e-3"}},
        {"als", {"--param=lam=2.5E4", "--param", "p=0.05"}},
        {"polynomial", {"--param", "degree=3"}},
        {"rubberband", {}},
    };
    for (const auto& [method, params] : calls) {
        std::vector<std::string> args = {"--profile", "Generic_TXT", "--method", method};
        args.insert(args.end(), params.begin(), params.end());
        args.push_back(kLorentzSpectrum.string());
        const auto run = run_command("baseline", args);
        ASSERT_EQ(run.status, 0) << method << run.err;
        // The spectrum is loaded after the run because the profile comes from the configuration
        // that the run creates.
        const Spectrum s = Loading::load_with_profile(kLorentzSpectrum, profile("Generic_TXT"), "Generic_TXT").data;
        CorrectionValues values;
        for (std::size_t i = 0; i < params.size(); ++i) {
            // In the two-argument form the value is the next element, so i is moved on past it. In
            // the joined form the 8 characters of "--param=" are cut off: "--param=lam=2.5E4"
            // becomes "lam=2.5E4", then the key lam with the value 25000.
            std::string kv = params[i] == "--param" ? params[++i] : params[i].substr(8);
            values[kv.substr(0, kv.find('='))] = *num::parse_double(kv.substr(kv.find('=') + 1));
        }
        const std::vector<double> base = Baseline::compute(method, values, s.x.values, s.y.values);
        // X and Y as read, in their column forms (whole X without a point), then the baseline.
        std::string expected;
        for (std::size_t i = 0; i < s.size(); ++i)
            expected += num::column_cell(s.x[i], s.x.is_integer) + "\t" + num::column_cell(s.y[i], s.y.is_integer) + "\t" +
                        num::shortest(base[i]) + kLineEnd;
        // A row written out by hand, which does not depend on the loader and number formatting
        // that the expected text shares with the command.
        EXPECT_TRUE(contains(run.out, "400\t253.7664\t")) << method;
        EXPECT_EQ(run.out, expected) << method;
    }
}

TEST_F(CliBaseline, LongSpectrumPrintsEveryRowInOrder) {
    // Thousands of rows are formatted in blocks on the worker pool; the text must be the same
    // as one row after the other, across block ends, in every number form.
    TempDir dir;
    // X runs over the even numbers 0 to 9998. Y mixes very large, small and ordinary values: i = 0
    // gives 1.5e16, i = 5 gives 0.00015 and i = 1 gives 100.37. Where i divides by both 7 and 5,
    // as at 35, the large form wins.
    const auto file = dir.path() / "long.txt";
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        const double y = (i % 7 == 0) ? 1.5e16 + i : (i % 5 == 0) ? 3e-5 * i : 100.0 + 0.37 * i;
        text += std::to_string(2 * i) + "\t" + num::shortest(y) + "\n";
    }
    write_bytes(file, text);
    const auto run = run_command("baseline", {"--profile", "Generic_TXT", "--method", "rubberband", file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Spectrum s = Loading::load_with_profile(file, profile("Generic_TXT"), "Generic_TXT").data;
    // The command was given no parameters, so the 0.0 passed here has to match what it uses by
    // default.
    const std::vector<double> base = Baseline::rubberband(s.x.values, s.y.values, 0.0);
    std::string expected;
    for (std::size_t i = 0; i < s.size(); ++i)
        expected += num::column_cell(s.x[i], s.x.is_integer) + "\t" + num::column_cell(s.y[i], s.y.is_integer) + "\t" +
                    num::shortest(base[i]) + kLineEnd;
    // Without this count, a loader that dropped rows would shorten both texts alike and the
    // comparison would still pass.
    ASSERT_EQ(s.size(), 5000u);
    EXPECT_EQ(run.out, expected);
}

// Status 2 stands for a call that is wrong in itself, status 1 for one that fails on its file. The
// degree case shows the border: degree=3 is a valid parameter, and it fails with 1 because the
// file has just three points.
TEST_F(CliBaseline, WrongCallsAndFailures) {
    const std::string file = kLorentzSpectrum.string();
    const std::string short_file = (out.path() / "three.txt").string();
    write_bytes(short_file, "1\t2\n2\t3\n3\t5\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{file}, 2, "--method NAME is required"},
        {{"--method", "als"}, 2, "FILE is required"},
        {{"--method", "spline", file}, 2, "Unknown baseline method 'spline'. Available: als, arpls, polynomial, rubberband."},
        {{"--method", "als", "--param", "lam=-1", file}, 2, "lam must be a finite number greater than 0, got -1.0."},
        {{"--method", "als", "--param", "p=1", file}, 2, "p must lie strictly between 0 and 1, got 1.0."},
        {{"--method", "als", "--param", "lam=big", file}, 2, "invalid number for parameter 'lam': 'big'"},
        {{"--method", "als", "--param", "lam=1", "--param", "lam=2", file}, 2, "parameter 'lam' is given twice"},
        {{"--method", "polynomial", "--param", "degree=3", short_file}, 1,
         "degree must be less than the number of points (3), got 3."},
        {{"--method", "als", (out.path() / "missing.txt").string()}, 1, "missing.txt"},
    };
    // The case is copied because the profile is put in front of its arguments.
    for (Case c : cases) {
        c.args.insert(c.args.begin(), {"--profile", "Generic_TXT"});
        const auto run = run_command("baseline", c.args);
        EXPECT_EQ(run.status, c.status) << c.message << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // A failing call must leave standard output empty, so that no partial table reaches a
        // reader of it.
        EXPECT_TRUE(run.out.empty());
    }
}

// Runs the baseline and despike steps over a folder, then makes the same files with the core's
// batch functions in a second folder and compares them byte for byte.
TEST_F(CliBaseline, PreprocessStepsWriteWhatTheBatchStepsWrite) {
    TempDir in;
    write_bytes(in / "a.txt", read_bytes(kLorentzSpectrum));
    // Two points are one fewer than a baseline needs. The file is reported as skipped, and the run
    // still ends with status 0.
    write_bytes(in / "two.txt", "1\t2\n2\t3\n");
    // The method travels as a --param next to the numbers, while the core call below takes it as
    // an argument of its own. The parameter p is left out in both, so its default is compared too.
    const auto base = run_command("preprocess", {"--step", "baseline", "--param", "method=als", "--param", "lam=1e4",
                                                 "--profile", "Generic_TXT", "--out", out.path().string(), in.path().string()});
    ASSERT_EQ(base.status, 0) << base.err;
    EXPECT_TRUE(contains(base.out, "skipped two.txt: A baseline needs at least 3 points; the spectrum has 2.")) << base.out;
    EXPECT_TRUE(contains(base.out, "1 written, 1 skipped of 2 files")) << base.out;

    // Both steps write to the same folder; the suffixes _baseline_sub and _despiked keep their
    // results for a.txt apart.
    const auto spikes = run_command("preprocess", {"--step", "despike", "--param", "threshold=5", "--profile",
                                                   "Generic_TXT", "--out", out.path().string(), in.path().string()});
    ASSERT_EQ(spikes.status, 0) << spikes.err;

    // The same files the desktop's batch commands write through the same runner.
    TempDir expected;
    const Json txt = profile("Generic_TXT");
    const auto files = list_batch_inputs(in.path(), txt);
    batch_process_folder(txt, "Generic_TXT", files, expected.path(), batch_baseline_step("als", {{"lam", 1e4}}));
    batch_process_folder(txt, "Generic_TXT", files, expected.path(), batch_despike_step({{"threshold", 5}}));
    EXPECT_EQ(read_bytes(out / "a_baseline_sub.txt"), read_bytes(expected / "a_baseline_sub.txt"));
    EXPECT_EQ(read_bytes(out / "a_despiked.txt"), read_bytes(expected / "a_despiked.txt"));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // All of these end with status 2, whether a required parameter is absent, a value is out of
    // range, a name is unknown or the step takes no parameters.
    const std::vector<Case> wrong = {
        {{"--step", "baseline", "--param", "lam=1e5"}, "--step baseline needs --param method=NAME"},
        {{"--step", "baseline", "--param", "method=als", "--param", "p=0"}, "p must lie strictly between 0 and 1, got 0.0."},
        {{"--step", "despike", "--param", "window=0"}, "window must be at least 1, got 0."},
        {{"--step", "despike", "--param", "width=3"}, "Unknown parameter 'width' for spike removal."},
        {{"--step", "min", "--param", "lam=1"}, "--param belongs to --step filter, baseline or despike"},
    };
    for (Case c : wrong) {
        // The shared options follow the case's own, with the input folder as the last argument.
        c.args.insert(c.args.end(), {"--profile", "Generic_TXT", "--out", out.path().string(), in.path().string()});
        const auto run = run_command("preprocess", c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
}

}  // namespace
