// `varelix-cli map1d`: the series table as CSV and workbook, the two images, notes on standard
// error and the exit statuses of wrong calls and failed work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/numbers.h"
#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix::test;

namespace {

// Fixture of the map1d tests. Each test gets its own object, so SetUp writes fresh spectra every
// time. A test takes the common arguments from base, appends its own options and passes them to
// map1d; results go to out, inherited from CliCommandTest.
class CliMap1D : public CliCommandTest {
protected:
    // Holds spectra only. Tables and images go to out, so a written file does not end up among the
    // inputs of a later call.
    TempDir folder;

    // Spectra at 100, 200, 300 named s_{p}mV.txt; values p + x / 100.
    void SetUp() override
    {
        // The potentials are in neither rising nor falling order, so the ascending rows expected
        // in the table cannot come from the order of writing.
        for (int p : {400, -200, 0}) {
            std::string text;
            // Dividing by 100.0 keeps the arithmetic in floating point. The potential sets the row
            // and x the column, so each of the nine values is different and a swapped row or
            // column shows.
            for (int x : {100, 200, 300}) text += std::to_string(x) + " " + varelix::num::shortest(p + x / 100.0) + "\n";
            write_bytes(folder / ("s_" + std::to_string(p) + "mV.txt"), text);
        }
        // The name carries no mV tag, so the program cannot place this spectrum on the Potential
        // axis and must skip it.
        write_bytes(folder / "s_notag.txt", "100 1\n200 2\n300 3\n");
    }
    ProgramRun map1d(std::vector<std::string> args) { return run_command("map1d", std::move(args), {"DISPLAY"}); }
    // map1d fit of the Lorentzian model to the spectra in `spectra`, into out / out_name.
    ProgramRun fit_lorentz(const TempDir& spectra, const std::string& out_name, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args = {"fit", "--folder", spectra.path().string(), "--profile", "Generic_TXT",
                                         "--axis", "Potential", "--model", kLorentzModel.string(),
                                         "--out", (out / out_name).string()};
        // The extra options go last, after a call that is already complete, so a test states only
        // what differs.
        args.insert(args.end(), extra.begin(), extra.end());
        return map1d(args);
    }
    // The action has to come first, directly after the command name. Options a test adds are
    // appended behind --out.
    std::vector<std::string> base(const std::string& action, const std::string& out_name) const
    {
        return {action, "--folder", folder.path().string(), "--profile", "Generic_TXT", "--axis", "Potential",
                "--out", (out / out_name).string()};
    }
};

}  // namespace

TEST_F(CliMap1D, TableAsCsvWithTheRowKeyFirstAndNotesOnStderr)
{
    const ProgramRun r = map1d(base("table", "series.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    // One skipped file costs a note, not the status. The comparison is exact, so the note must be
    // the only one; the escapes are the warning sign and its variation selector.
    EXPECT_EQ(r.err, "\u26A0\uFE0F  s_notag.txt skipped: no 'mV' tag found\n");
    // Row -200.0 under column 100.0 is -200 + 100 / 100 = -199.0. Rows ascend by potential
    // although 400 was written first.
    EXPECT_EQ(read_bytes(out / "series.csv"),
              "Potential,100.0,200.0,300.0\n"
              "-200.0,-199.0,-198.0,-197.0\n"
              "0.0,1.0,2.0,3.0\n"
              "400.0,401.0,402.0,403.0\n");
    // A workbook by its extension (any case).
    ASSERT_EQ(map1d(base("table", "series.XLSX")).status, 0);
    // A workbook is a zip archive, and those begin with the letters PK. This shows the format was
    // chosen by the extension without opening the file.
    EXPECT_TRUE(read_bytes(out / "series.XLSX").starts_with("PK"));
}

TEST_F(CliMap1D, FitWritesOneRowPerSpectrumAndTheSameForEveryThreadCount)
{
    // The spectra of the fixture are straight lines of three points and hold no peak to fit, so
    // this test fills a folder of its own.
    TempDir lorentz;
    const std::string spectrum = read_bytes(kLorentzSpectrum);
    for (const char* name : {"a_10mV.txt", "a_20mV.txt", "a_30mV.txt"}) write_bytes(lorentz / name, spectrum);
    auto fit = [&](const std::string& out_name, const std::vector<std::string>& extra) {
        return fit_lorentz(lorentz, out_name, extra);
    };
    const ProgramRun one = fit("one.csv", {"--threads", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string text = read_bytes(out / "one.csv");
    EXPECT_TRUE(text.starts_with("Potential,Peak_intensity,Peak_center,Peak_fwhm,Base_slope,Base_intercept\n")) << text;
    EXPECT_TRUE(contains(text, "\n10.0,") && contains(text, "\n30.0,"));
    ASSERT_EQ(fit("all.csv", {"--threads", "0"}).status, 0);
    // Byte equality with the single-thread table means that neither the values nor the order of
    // the rows may depend on which thread finishes first.
    EXPECT_EQ(read_bytes(out / "all.csv"), text);
    ASSERT_EQ(fit("fit.xlsx", {"--shift-min", "480", "--shift-max", "560"}).status, 0);
    EXPECT_TRUE(read_bytes(out / "fit.xlsx").starts_with("PK"));
    // Nothing fitted (a range with fewer points than parameters): a failure, no file.
    const ProgramRun none = fit("none.csv", {"--shift-min", "400", "--shift-max", "402"});
    // The model has five parameters and the range 400 to 402 holds only 2 points, so every
    // spectrum fails in the same way.
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "Fitting failed for all spectra.")) << none.err;
    EXPECT_FALSE(fs::exists(out / "none.csv"));
    // A thread count must be a whole number; 1.5 is a wrong call, not a failed fit.
    EXPECT_EQ(fit("x.csv", {"--threads", "1.5"}).status, 2);
}

TEST_F(CliMap1D, FitWithQualityWritesEveryRowAndWhyItFailed)
{
    TempDir lorentz;
    const std::string spectrum = read_bytes(kLorentzSpectrum);
    for (const char* name : {"a_10mV.txt", "a_20mV.txt"}) write_bytes(lorentz / name, spectrum);
    auto fit = [&](const std::string& out_name, std::vector<std::string> extra) {
        // extra is taken by value, so the option is added to a copy and the caller's list stays as
        // it was.
        extra.push_back("--with-quality");
        return fit_lorentz(lorentz, out_name, extra);
    };
    const ProgramRun one = fit("q.csv", {"--threads", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string text = read_bytes(out / "q.csv");
    EXPECT_TRUE(text.starts_with("Potential,Peak_intensity,Peak_center,Peak_fwhm,Base_slope,Base_intercept,"
                                 "Peak_intensity_err,Peak_center_err,Peak_fwhm_err,Base_slope_err,Base_intercept_err,"
                                 "R²,fit_status\n"))
        << text;
    // The leading comma shows that the status starts its own cell; the text after the colon is not
    // pinned.
    EXPECT_TRUE(contains(text, ",converged: ")) << text;
    ASSERT_EQ(fit("q_all.csv", {"--threads", "0"}).status, 0);
    EXPECT_EQ(read_bytes(out / "q_all.csv"), text);
    // Nothing fitted: still a failure, but the reasons are written.
    const ProgramRun none = fit("none.csv", {"--shift-min", "400", "--shift-max", "402"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "Fitting failed for all spectra.")) << none.err;
    const std::string reasons = read_bytes(out / "none.csv");
    // Twelve commas follow the key: five values, five errors and R² are empty, then comes the
    // status. It is quoted because the reason itself contains a comma.
    EXPECT_TRUE(contains(reasons, "\n10.0,,,,,,,,,,,,\"failed: The spectral range holds 2 points, fewer")) << reasons;

    const ProgramRun wrong = map1d({"table", "--folder", lorentz.path().string(), "--profile", "Generic_TXT", "--axis",
                                    "Potential", "--with-quality", "--out", (out / "t.csv").string()});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(contains(wrong.err, "--with-quality belongs to map1d fit")) << wrong.err;
}

TEST_F(CliMap1D, ImagesOfBothKinds)
{
    std::vector<std::string> heat = base("image", "heat.png");
    // The value -200 starts with a minus sign and must still be read as the value of --index-min,
    // not as another option.
    for (const char* a : {"--heatmap", "--interpolation", "bicubic", "--cmap", "YlOrBr_r", "--orientation", "descending",
                          "--correction", "Linear", "--index-min", "-200"})
        heat.push_back(a);
    const ProgramRun h = map1d(heat);
    ASSERT_EQ(h.status, 0) << h.err;
    // The PNG signature is the byte 0x89 followed by PNG. The hex escape ends before the P because
    // P is no hexadecimal digit.
    EXPECT_TRUE(read_bytes(out / "heat.png").starts_with("\x89PNG"));
    std::vector<std::string> over = base("image", "over.svg");
    // The limit of 250 leaves two of the three points, 100 and 200, in each curve.
    over.insert(over.end(), {"--overlay", "50", "--shift-max", "250"});
    ASSERT_EQ(map1d(over).status, 0);
    // SVG is text and may open with an XML declaration, so the tag is searched for instead of
    // expected at the start.
    EXPECT_TRUE(contains(read_bytes(out / "over.svg"), "<svg"));
}

TEST_F(CliMap1D, WrongCallsAndFailedWork)
{
    // One call built from base(action) plus extra, with the status it must give and a part of the
    // message on standard error.
    struct Case {
        std::vector<std::string> extra;
        const char* action;
        int status;
        const char* message;
    };
    // An unknown colormap is status 1 here, while map2d treats it as a wrong call with status 2.
    // In the last case only the lower limit is given; the 400.0 in the message is the highest
    // potential in the folder.
    const Case cases[] = {
        {{}, "plot", 2, "unknown action 'plot'"},
        {{"--overlay", "10", "--heatmap"}, "image", 2, "give one of --heatmap and --overlay OFFSET"},
        {{}, "image", 2, "give one of --heatmap and --overlay OFFSET"},
        {{"--heatmap", "--shift-min", "abc"}, "image", 2, "--shift-min needs a finite number, got 'abc'"},
        {{"--overlay", "x"}, "image", 2, "--overlay needs a finite number, got 'x'"},
        {{"--heatmap", "--correction", "zero"}, "image", 2, "--correction must be None, Zero or Linear"},
        {{"--heatmap"}, "table", 2, "map1d table takes no drawing options"},
        {{}, "fit", 2, "--model MODEL.json is required"},
        {{"--heatmap", "--cmap", "nope"}, "image", 1, "'nope' is not a known colormap name."},
        {{"--heatmap", "--index-min", "900"}, "image", 1, "No spectrum lies in the index range 900.0 to 400.0."},
    };
    for (const Case& c : cases) {
        // action is a C string, so it is wrapped in std::string to compare the text and not the
        // addresses. The fit case gets i.png too and therefore relies on the missing model being
        // reported first.
        std::vector<std::string> args = base(c.action, std::string(c.action) == "table" ? "t.csv" : "i.png");
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = map1d(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    // Everything but --folder is given, so the missing option alone makes this a wrong call. A
    // folder that is named but absent, as below, is failed work instead.
    EXPECT_EQ(map1d({"table", "--profile", "Generic_TXT", "--axis", "Index", "--out", "x.csv"}).status, 2);
    const ProgramRun missing = map1d({"table", "--folder", (folder / "none").string(), "--profile", "Generic_TXT",
                                      "--axis", "Index", "--out", (out / "x.csv").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "Invalid directory_path: '")) << missing.err;
    EXPECT_FALSE(fs::exists(out / "x.csv"));
    const ProgramRun help = map1d({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "usage: varelix-cli map1d table"));
}
