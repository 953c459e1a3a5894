// `varelix-cli filter`: one file smoothed by a filter of the registry, its output form, the
// typing of --param values and its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/core/run_cli.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::test::contains;
using varelix::test::ProgramRun;
using varelix::test::run_cli;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// A CSV spectrum with a header line and whole numbers in both columns.
fs::path write_csv(const TempDir& dir) {
    const fs::path p = dir / "s.csv";
    // The Y values are 4, 8, 6, 2, 10, neither sorted nor smooth, so a wrong window or a wrong
    // edge rule changes the results expected below.
    write_bytes(p, "shift,counts\n10,4\n11,8\n12,6\n13,2\n14,10\n");
    return p;
}

}  // namespace

TEST(CliFilter, PrintsXAndTheFilteredYInTheBatchForm) {
    TempDir appdata;
    const std::string file = write_csv(appdata).string();
    // No --profile: the first csv profile in case-insensitive order, named on standard error.
    const ProgramRun median = run_cli({"filter", "--filter", "median_filter", "--param", "window_size=3", file},
                                      appdata.path());
    EXPECT_EQ(median.status, 0) << median.err;
    // X stays a whole-number column; filtered Y values are doubles and keep their point.
    EXPECT_EQ(median.out, "10\t4.0\n11\t6.0\n12\t6.0\n13\t6.0\n14\t2.0\n");
    // The notice stays off standard output, which holds nothing but the two columns and can be
    // saved as a spectrum.
    EXPECT_EQ(median.err, "Using loader profile 'Generic_CSV', the first for .csv files.\n");

    // A value with a point is a double, which the window rules truncate: 2.9 acts as 2.
    const std::string expected_mean = "10\t4.0\n11\t6.0\n12\t7.0\n13\t4.0\n14\t6.0\n";
    // In the joined form only the first "=" ends the option name; the second belongs to KEY=VALUE.
    EXPECT_EQ(run_cli({"filter", "--filter=moving_average", "--param=window_size=2", file}, appdata.path()).out,
                      expected_mean);
    EXPECT_EQ(run_cli({"filter", "--filter", "moving_average", "--param", "window_size=2.9", file}, appdata.path()).out,
              expected_mean);

    // Parameters in any order; values from scipy.signal.savgol_filter([4, 8, 6, 2, 10], 5, 2).
    const ProgramRun sg = run_cli({"filter", "--param", "polyorder=2", "--filter", "savitzky_golay", "--param",
                                   "window_length=5", "--profile", "Generic_CSV", file},
                                  appdata.path());
    ASSERT_EQ(sg.status, 0) << sg.err;
    // The window of 5 covers the whole spectrum, so all five values lie on one fitted parabola:
    // their second differences are equal, about 0.857.
    const double want[] = {5.6571428571428575, 4.9714285714285715, 5.142857142857143, 6.171428571428572,
                           8.057142857142857};
    std::istringstream lines(sg.out);
    double x = 0, y = 0;
    for (int i = 0; i < 5; ++i) {
        // Reading with >> takes tabs and line ends alike, so this part checks the numbers and not
        // the layout.
        ASSERT_TRUE(lines >> x >> y) << sg.out;
        EXPECT_EQ(x, 10 + i);
        // A tolerance is used because the last digits of a least-squares result depend on the
        // order of the arithmetic.
        EXPECT_NEAR(y, want[i], 1e-12);
    }
}

TEST(CliFilter, WrongCallsExitTwoWithTheReason) {
    TempDir appdata;
    const std::string file = write_csv(appdata).string();
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each call has one fault, and the reason must name it. A value of one space counts as no
    // value, 1e-3 is refused because exponents are not accepted, and a repeated key is an error
    // instead of the last one winning.
    const std::vector<Case> cases = {
        {{"filter", file}, "--filter NAME is required"},
        {{"filter", "--filter", "median_filter", "--param", "window_size=3"}, "FILE is required"},
        {{"filter", "--filter", "gauss", file},
         "Unknown filter 'gauss'. Available: fft_lowpass, median_filter, moving_average, savitzky_golay"},
        {{"filter", "--filter", "savitzky_golay", "--param", "window_length=5", file},
         "Please enter a value for 'polyorder'."},
        {{"filter", "--filter", "median_filter", "--param", "window_size= ", file},
         "Please enter a value for 'window_size'."},
        {{"filter", "--filter", "fft_lowpass", "--param", "cutoff=1e-3", file}, "Invalid number for 'cutoff': 1e-3"},
        {{"filter", "--filter", "median_filter", "--param", "order=3", file},
         "Unknown parameter 'order' for filter 'median_filter'."},
        {{"filter", "--filter", "median_filter", "--param", "window_size=3", "--param", "window_size=5", file},
         "parameter 'window_size' is given twice"},
        {{"filter", "--filter", "median_filter", "--param", "3", file}, "--param needs KEY=VALUE, got '3'"},
        {{"filter", "--filter", "median_filter", "--param"}, "--param needs a value"},
        {{"filter", "--filter", "median_filter", "--param", "window_size=3", "--fast", file}, "unknown option '--fast'"},
        {{"filter", "--filter", "median_filter", "--param", "window_size=3", file, file}, "only one FILE can be given"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_cli(c.args, appdata.path());
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_EQ(run.out, "");
        // The prefix and the newline pin the whole message, so extra words after the reason would
        // fail the test.
        EXPECT_TRUE(contains(run.err, "varelix-cli filter: " + c.reason + "\n")) << run.err;
        EXPECT_TRUE(contains(run.err, "usage: varelix-cli filter --filter NAME")) << run.err;
    }
    const ProgramRun help = run_cli({"filter", "--help"}, appdata.path());
    EXPECT_EQ(help.status, 0);
    // The help lists each filter with the parameter names that --param takes.
    EXPECT_TRUE(contains(help.out, "  savitzky_golay  window_length polyorder\n")) << help.out;
    EXPECT_TRUE(contains(run_cli({"--help"}, appdata.path()).out, "  filter ")) << "listed among the commands";
}

TEST(CliFilter, FailuresOfTheWorkExitOneWithTheMessage) {
    TempDir appdata;
    const std::string file = write_csv(appdata).string();
    const ProgramRun profile = run_cli(
        {"filter", "--filter", "median_filter", "--param", "window_size=3", "--profile", "Nope", file}, appdata.path());
    // The name of a profile is well formed whatever it is, so one that does not exist is a failure
    // of the work and not a wrong call.
    EXPECT_EQ(profile.status, 1);
    EXPECT_EQ(profile.out, "");
    EXPECT_TRUE(contains(profile.err, "Unknown loader profile 'Nope'.")) << profile.err;

    // -4 is a valid number and passes the check of the arguments; the filter itself refuses it,
    // hence status 1 where "1e-3" gives 2. The message shows -4.0 because the value has become a
    // double.
    const ProgramRun negative = run_cli({"filter", "--filter", "median_filter", "--param", "window_size=-4", file},
                                        appdata.path());
    EXPECT_EQ(negative.status, 1);
    // Standard error is compared whole: the profile notice comes first, so the loader was chosen
    // before the filter refused.
    EXPECT_EQ(negative.err, "Using loader profile 'Generic_CSV', the first for .csv files.\n"
                            "The median window must not be negative (window_size = -4.0).\n");

    // A header without data loads as a spectrum of no points; the refusal comes from the filter,
    // not from the loader.
    write_bytes(appdata / "empty.csv", "shift,counts\n");
    const ProgramRun empty = run_cli(
        {"filter", "--filter", "moving_average", "--param", "window_size=3", (appdata / "empty.csv").string()},
        appdata.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Using loader profile 'Generic_CSV', the first for .csv files.\n"
                         "Cannot apply moving_average to an empty spectrum.\n");
}
