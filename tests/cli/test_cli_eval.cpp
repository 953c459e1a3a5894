// `varelix-cli eval`: a model file evaluated on a grid or on x values from a file.
#include <gtest/gtest.h>

#include <filesystem>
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

// A Gaussian of area 1 and fwhm 2 at 0 and a Linear term without "intercept" (counted as 0) and
// without a label (its shape name heads its column).
const char* kModel =
    "[{\"model_name\": \"Gaussian\", \"label\": \"G1\", \"params\": {\"intensity\": 1, \"center\": 0, "
    "\"fwhm\": 2}}, {\"model_name\": \"Linear\", \"params\": {\"slope\": 0.5}}]";

// Splits at each newline and keeps empty lines in between, but a final newline adds no empty
// entry: "x\n5\n" gives two lines, "a\n\nb" three. The tests can therefore compare the size with
// header plus points.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        // Without a further newline, nl is npos and the count becomes huge; substr cuts it at the
        // end of the text, so an unfinished last line is kept whole.
        out.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

}  // namespace

TEST(CliEval, PrintsTheCompositeAndEveryComponentOnAGrid) {
    TempDir appdata;
    write_bytes(appdata / "m.json", kModel);
    // The grid starts with a minus sign and must still be taken as the value of --x, not as
    // another option.
    const ProgramRun run = run_cli({"eval", "--model", (appdata / "m.json").string(), "--x", "-1:1:3"}, appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A Gaussian of area 1 and fwhm 2 is sqrt(ln 2 / pi) = 0.4697 high, and half of that, 0.2349,
    // at x = -1 and 1. With the line's -0.5 the composite at -1 is -0.2651. The text is compared
    // exactly, so the number format is checked too.
    EXPECT_EQ(run.out,
              "x\tcomposite\tG1\tLinear\n"
              "-1.0\t-0.26514068032508714\t0.23485931967491286\t-0.5\n"
              "0.0\t0.4697186393498257\t0.4697186393498257\t0.0\n"
              "1.0\t0.7348593196749129\t0.23485931967491286\t0.5\n");
}

TEST(CliEval, GridIsLinspaceWithBothEnds) {
    TempDir appdata;
    // A model without components is valid here and evaluates to 0 everywhere, which leaves x as
    // the only thing that varies.
    write_bytes(appdata / "m.json", "[]");
    const std::string model = (appdata / "m.json").string();

    // The points of numpy.linspace(-1, 2.2, 9) and numpy.linspace(0, 0.7, 8) (numpy 1.24).
    const std::vector<std::pair<std::string, std::vector<std::string>>> grids = {
        {"-1:2.2:9", {"-1.0", "-0.6", "-0.19999999999999996", "0.20000000000000018", "0.6000000000000001",
                      "1.0", "1.4000000000000004", "1.8000000000000003", "2.2"}},
        {"0:0.7:8", {"0.0", "0.09999999999999999", "0.19999999999999998", "0.3", "0.39999999999999997",
                     "0.49999999999999994", "0.6", "0.7"}},
    };
    for (const auto& [grid, xs] : grids) {
        // The joined form --x=GRID is used here, the separate one in the calls below.
        const ProgramRun run = run_cli({"eval", "--model", model, "--x=" + grid}, appdata.path());
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> l = lines_of(run.out);
        ASSERT_EQ(l.size(), xs.size() + 1);
        EXPECT_EQ(l[0], "x\tcomposite");
        // The x values are compared as text, to the last digit: -1 + 2 * 0.4 must print as
        // -0.19999999999999996, not as a rounded -0.2.
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(l[i + 1], xs[i] + "\t0.0");
    }

    // With a single point the grid is its start, 5; the stop value 9 does not appear.
    const ProgramRun one = run_cli({"eval", "--model", model, "--x", "5:9:1"}, appdata.path());
    EXPECT_EQ(one.out, "x\tcomposite\n5.0\t0.0\n");
    // Zero points is a valid request: the header alone and status 0. A negative count is refused,
    // as the wrong calls below show.
    const ProgramRun none = run_cli({"eval", "--model", model, "--x", "5:9:0"}, appdata.path());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "x\tcomposite\n");
}

TEST(CliEval, XFileSkipsBlankLinesAndNamesABadOne) {
    TempDir appdata;
    write_bytes(appdata / "m.json", kModel);
    const std::string model = (appdata / "m.json").string();
    // Windows line ends, an empty line, spaces around a number and a blank end: only 0 and 2.5
    // count, which with the header makes three lines.
    write_bytes(appdata / "x.txt", "0\r\n\r\n  2.5 \n\n");
    const ProgramRun run = run_cli({"eval", "--model", model, "--x-file", (appdata / "x.txt").string()}, appdata.path());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> l = lines_of(run.out);
    ASSERT_EQ(l.size(), 3u);
    // At x = 0 the Linear term adds nothing, so the composite equals the Gaussian's height.
    EXPECT_TRUE(l[1].starts_with("0.0\t0.4697186393498257\t")) << l[1];
    EXPECT_TRUE(l[2].starts_with("2.5\t")) << l[2];

    write_bytes(appdata / "bad.txt", "1\n\n2,5\n");
    const ProgramRun bad = run_cli({"eval", "--model", model, "--x-file", (appdata / "bad.txt").string()},
                                   appdata.path());
    EXPECT_EQ(bad.status, 1);
    // The first value was good, yet no row of it may be printed: the file has to be read through
    // before output starts.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, (appdata / "bad.txt").string() + ": line 3 is not a number: '2,5'\n");

    const ProgramRun absent = run_cli({"eval", "--model", model, "--x-file", (appdata / "nope.txt").string()},
                                      appdata.path());
    EXPECT_EQ(absent.status, 1);
    // Only some message is required, as its wording is not fixed here.
    EXPECT_FALSE(absent.err.empty());
}

TEST(CliEval, ABadModelFileExitsOneWithTheReason) {
    TempDir appdata;
    write_bytes(appdata / "m.json", "[{\"model_name\": \"Gauss\", \"label\": \"p\", \"params\": {}}]");
    const ProgramRun run = run_cli({"eval", "--model", (appdata / "m.json").string(), "--x", "0:1:2"}, appdata.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Components are numbered from 1 and named with their label, so that a user can find the entry
    // in the file.
    EXPECT_TRUE(run.err.starts_with("Could not load model:\nComponent 1 (\"p\"): unknown shape name \"Gauss\""))
        << run.err;
}

TEST(CliEval, WrongCallsPrintUsageAndExitTwo) {
    TempDir appdata;
    write_bytes(appdata / "m.json", "[]");
    const std::string model = (appdata / "m.json").string();
    // In turn: no options, no x values, no model, both sources of x at once, a grid of two parts,
    // a negative count, a start that is no number, a fractional count, an unknown option, and an
    // option without its value.
    const std::vector<std::vector<std::string>> calls = {
        {"eval"},
        {"eval", "--model", model},
        {"eval", "--x", "0:1:2"},
        {"eval", "--model", model, "--x", "0:1:2", "--x-file", "x.txt"},
        {"eval", "--model", model, "--x", "0:1"},
        {"eval", "--model", model, "--x", "0:1:-3"},
        {"eval", "--model", model, "--x", "a:1:3"},
        {"eval", "--model", model, "--x", "0:1:2.5"},
        {"eval", "--model", model, "--x", "0:1:2", "--frob"},
        {"eval", "--model"},
    };
    for (const auto& call : calls) {
        const ProgramRun run = run_cli(call, appdata.path());
        EXPECT_EQ(run.status, 2) << call.size();
        EXPECT_TRUE(contains(run.err, "usage: varelix-cli eval --model MODEL.json")) << run.err;
        // Usage after a wrong call goes to standard error only, so a pipe reading the table gets
        // nothing; with --help it goes to standard output.
        EXPECT_EQ(run.out, "");
    }
    const ProgramRun help = run_cli({"eval", "--help"}, appdata.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: varelix-cli eval --model MODEL.json (--x START:STOP:N | --x-file FILE)"));
}
