// `varelix-cli fit`: the fit of a model file to one spectrum file, the range cut, the filter,
// the files it writes and its exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/model/component.h"
#include "core/model/model_file.h"
#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;

namespace {

// Runs the fit command on a stored Lorentzian spectrum and its model, and judges it by exit
// status, streams and written files. basic() gives a complete valid call to which the tests append
// options, while tests of other inputs build their own arguments. Reports are read back and
// compared, and the number of fitted points is worked out from their statistics, which shows how a
// range was cut. The calls that fail also check what must not have been printed or written.
class CliFit : public CliCommandTest {
protected:
    ProgramRun fit(std::vector<std::string> args) { return run_command("fit", std::move(args)); }
    std::vector<std::string> basic() const {
        return {"--model", kLorentzModel.string(), "--profile", "Generic_TXT", kLorentzSpectrum.string()};
    }
};

// The number of fitted points, from the report's AIC and BIC: BIC - AIC = p ln(n) - 2p.
double points_of_report(const Json& report, double p) {
    // The results of find are dereferenced unchecked, so the report must be a JSON one that holds
    // both statistics.
    const Json& s = *report.find("statistics");
    // The formula solved for n, with p the number of fitted parameters. For p = 5 and n = 121 the
    // difference is 5 * 4.796 - 10 = 13.98; adding 10 and dividing by 5 gives 4.796, and exp of
    // that is 121. A wrong p gives a wrong count.
    return std::exp((s.find("BIC")->as_double() - s.find("AIC")->as_double() + 2 * p) / p);
}

}  // namespace

TEST_F(CliFit, FitsPrintsRSquaredAndWritesEveryOutput) {
    std::vector<std::string> args = basic();
    args.insert(args.end(), {"--report", (out / "r.json").string(), "--model-out", (out / "fitted.json").string(),
                             "--plot", (out / "fig.png").string(), "--data", (out / "data.xlsx").string()});
    const ProgramRun r = fit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output has to match: one line, four decimals, starting with 0.99.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("R² = 0\\.99[0-9]{2}\n"))) << r.out;

    // The fitted values are written back into the model, bounds and labels unchanged.
    const std::vector<Component> fitted = load_model_file(out / "fitted.json");
    ASSERT_EQ(fitted.size(), 2u);
    // The flat list runs through the components in order: 0 to 2 are the peak's intensity, center
    // and fwhm, and 3 is the first parameter of the second component.
    EXPECT_TRUE(near_rel(flat_param_values(fitted)[1], 520.0, 0, 0.05));
    EXPECT_TRUE(near_rel(flat_param_values(fitted)[2], 8.0, 0.02));
    EXPECT_TRUE(near_rel(flat_param_values(fitted)[3], 0.25, 0.05));
    EXPECT_EQ(fitted[0].display_label(), "Peak");
    EXPECT_EQ(flat_param_bounds(fitted).lower[1], 500.0);

    const Json report = read_json_file(out / "r.json");
    // Exact equality is meant: the same fitted center goes into two files and must lose no digit
    // in either.
    EXPECT_EQ(report.find("components")->as_array()[0].find("params")->find("center")->as_double(), flat_param_values(fitted)[1]);
    // X runs from 400 to 640 in steps of 2, so the full spectrum has 240 / 2 + 1 = 121 points.
    EXPECT_NEAR(points_of_report(report, 5), 121, 1e-6);

    // These eight bytes are the PNG signature. The "P" is no hex digit and so ends the \x89
    // escape.
    EXPECT_EQ(read_bytes(out / "fig.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    // An xlsx file is a zip archive, and those start with "PK".
    EXPECT_EQ(read_bytes(out / "data.xlsx").substr(0, 2), "PK");
}

TEST_F(CliFit, CautionsGoToStandardErrorAsWarnings) {
    // The peak lies at 520; a center held at 525 or above ends on its bound.
    const fs::path model = out / "bounded.json";
    write_bytes(model, R"([{"model_name": "Lorentzian", "label": "Peak", "params": {"intensity": 15000, "center": 530,
        "fwhm": 10}, "bounds": {"intensity": [0, null], "center": [525, 600], "fwhm": [1, 50]}},
        {"model_name": "Linear", "label": "Base", "params": {"slope": 0, "intercept": 200},
        "bounds": {"slope": [null, null], "intercept": [null, null]}}])");
    const ProgramRun r = run_command("fit", {"--model", model.string(), "--profile", "Generic_TXT",
                                             kLorentzSpectrum.string()});
    // Ending on a bound is a caution and not a failure: the status stays 0 and R² is still
    // printed.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("R² = ")) << r.out;
    // The text stops after "525", which leaves the number format of the bound open.
    EXPECT_NE(r.err.find("warning: Component 1 (\"Peak\") \"center\" ended on a bound (525"), std::string::npos)
        << r.err;
    // The counter-check: a fit whose values end inside their bounds gives no warning.
    EXPECT_EQ(fit(basic()).err.find("warning:"), std::string::npos);
}

TEST_F(CliFit, RangeKeepsBothEndsAndTheReportFormFollowsTheExtension) {
    std::vector<std::string> args = basic();
    args.insert(args.end(), {"--xmin", "500", "--xmax", "540", "--report", (out / "r.json").string()});
    ASSERT_EQ(fit(args).status, 0);
    // 500, 502, ..., 540: the two ends count.
    EXPECT_NEAR(points_of_report(read_json_file(out / "r.json"), 5), 21, 1e-6);

    // Upper case shows that the case of the extension does not matter. ".dat" is written like
    // ".csv", as the equal bytes below confirm.
    for (const char* name : {"r.TXT", "r.dat", "r.csv"}) {
        std::vector<std::string> a = basic();
        a.insert(a.end(), {"--report", (out / name).string()});
        ASSERT_EQ(fit(a).status, 0);
    }
    EXPECT_TRUE(read_bytes(out / "r.TXT").starts_with("\n=== Component Parameters ===\n\n[Peak (Lorentzian)]\n"));
    EXPECT_TRUE(read_bytes(out / "r.dat").starts_with("Component,Model,Peak_intensity,Peak_intensity_err,"));
    EXPECT_EQ(read_bytes(out / "r.dat"), read_bytes(out / "r.csv"));
}

// With --filter the fit runs on the smoothed spectrum: the same report as fitting a file that
// already holds what `varelix-cli filter` prints.
TEST_F(CliFit, FilterFitsTheSmoothedSpectrum) {
    const ProgramRun smoothed = run_cli({"filter", "--filter", "moving_average", "--param", "window_size=3",
                                         "--profile", "Generic_TXT", kLorentzSpectrum.string()},
                                        appdata.path());
    ASSERT_EQ(smoothed.status, 0) << smoothed.err;
    // The printed columns are used unchanged as an input file, so the output of the filter command
    // must be readable with the Generic_TXT profile.
    write_bytes(out / "smoothed.txt", smoothed.out);

    std::vector<std::string> a = basic();
    a.insert(a.end(), {"--filter", "moving_average", "--param", "window_size=3", "--report", (out / "f.txt").string()});
    const ProgramRun with_filter = fit(a);
    ASSERT_EQ(with_filter.status, 0) << with_filter.err;
    const ProgramRun on_file = fit({"--model", kLorentzModel.string(), "--profile", "Generic_TXT",
                                    (out / "smoothed.txt").string(), "--report", (out / "s.txt").string()});
    ASSERT_EQ(on_file.status, 0) << on_file.err;
    // Equal bytes need two things: the printed doubles must read back as the same values, and the
    // report must not mention the input file, whose name differs between the two runs.
    EXPECT_EQ(read_bytes(out / "f.txt"), read_bytes(out / "s.txt"));
    EXPECT_EQ(with_filter.out, on_file.out);

    // Without this control the test would also pass if --filter were accepted and then ignored in
    // both commands.
    a = basic();
    a.insert(a.end(), {"--report", (out / "plain.txt").string()});
    ASSERT_EQ(fit(a).status, 0);
    EXPECT_NE(read_bytes(out / "plain.txt"), read_bytes(out / "f.txt"));
}

TEST_F(CliFit, DefaultProfileIsTheFirstInCaseInsensitiveOrder) {
    // Generic_CSV comes first: it reads a comma-separated file with a header line.
    std::string csv = "shift,counts\n";
    const std::string text = read_bytes(kLorentzSpectrum);
    // The stored spectrum is separated by tabs; turning them into commas keeps the numbers as they
    // are, so the same good fit is expected.
    for (char c : text) csv += c == '\t' ? ',' : c;
    write_bytes(out / "s.csv", csv);
    const ProgramRun r = fit({"--model", kLorentzModel.string(), (out / "s.csv").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("R² = 0.99"));
}

TEST_F(CliFit, AFailedFitExitsWithOneAndWritesNothing) {
    // Lower bound equal to the upper one: the solver refuses.
    std::string model = read_bytes(kLorentzModel);
    const std::string from = "\"center\": [500.0, 540.0]";
    // The text must occur in the model file exactly as spelled. If it does not, find returns npos
    // and replace throws, so a changed model file stops the test here instead of fitting an
    // unchanged model.
    model.replace(model.find(from), from.size(), "\"center\": [518.0, 518.0]");
    write_bytes(out / "bad.json", model);
    const ProgramRun r = fit({"--model", (out / "bad.json").string(), "--profile", "Generic_TXT",
                              kLorentzSpectrum.string(), "--report", (out / "r.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Model optimization failed:\n")) << r.err;
    // The heading and a newline alone are not enough: some reason from the solver must follow.
    EXPECT_GT(r.err.size(), std::string("Model optimization failed:\n").size() + 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(out / "r.txt"));
}

TEST_F(CliFit, WorkThatCannotBeDoneExitsWithOne) {
    write_bytes(out / "empty.json", "[]");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--model", (out / "empty.json").string(), "--profile", "Generic_TXT", kLorentzSpectrum.string()},
         "No model components defined."},
        {{"--model", kLorentzModel.string(), "--profile", "Generic_TXT", "--xmin", "700", "--xmax", "800", kLorentzSpectrum.string()},
         "holds no point"},
        {{"--model", kLorentzModel.string(), "--profile", "No_such", kLorentzSpectrum.string()}, "No_such"},
        {{"--model", (out / "missing.json").string(), "--profile", "Generic_TXT", kLorentzSpectrum.string()}, "missing.json"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = fit(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}

TEST_F(CliFit, WrongCallsExitWithTwo) {
    const std::string m = kLorentzModel.string(), s = kLorentzSpectrum.string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{s}, "--model MODEL.json is required"},
        {{"--model", m}, "FILE is required"},
        {{"--model", m, s, "--xmin", "600", "--xmax", "500"}, "--xmin must not be above --xmax"},
        {{"--model", m, s, "--xmin", "a", "--xmax", "500"}, "--xmin needs a finite number"},
        {{"--model", m, s, "--plot", "fig.bmp"}, "--plot needs a file name ending in .png, .pdf or .svg"},
        {{"--model", m, s, "--filter", "nope"}, "Unknown filter 'nope'"},
        {{"--model", m, s, "--filter", "moving_average", "--param", "window_size=1e-3"},
         "Invalid number for 'window_size': 1e-3"},
        {{"--model", m, s, "--filter", "moving_average"}, "Please enter a value for 'window_size'."},
        {{"--model", m, s, "--param", "window_size=3"}, "--param needs --filter NAME"},
        {{"--model", m, s, "--bogus"}, "unknown option '--bogus'"},
        {{"--model", m, s, "--data", "data.csv"}, "--data needs a file name ending in .xlsx, got 'data.csv'"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = fit(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // The usage text accompanies the reason for wrong calls.
        EXPECT_TRUE(contains(r.err, "usage: varelix-cli fit")) << r.err;
    }
    const ProgramRun help = fit({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: varelix-cli fit"));
}

TEST_F(CliFit, EitherEndOfTheRangeMayComeAlone) {
    // X runs 400, 402, ..., 640: 21 points from 600 up, 11 up to 420, both ends included.
    const struct {
        std::vector<std::string> range;
        double points;
    } cases[] = {{{"--xmin", "600"}, 21}, {{"--xmax=420"}, 11}};
    for (const auto& c : cases) {
        std::vector<std::string> a = basic();
        a.insert(a.end(), c.range.begin(), c.range.end());
        // Both passes write the same report file, so the second count is only right if the file is
        // replaced.
        a.insert(a.end(), {"--report", (out / "r.json").string()});
        ASSERT_EQ(fit(a).status, 0) << c.range[0];
        EXPECT_NEAR(points_of_report(read_json_file(out / "r.json"), 5), c.points, 1e-6) << c.range[0];
    }
    std::vector<std::string> a = basic();
    a.insert(a.end(), {"--xmin", "700"});
    const ProgramRun beyond = fit(a);
    EXPECT_EQ(beyond.status, 1);
    // With one end given, the message speaks of that end alone.
    EXPECT_EQ(beyond.err, "No point of the spectrum lies at or above X = 700.0.\n");
}

// A wrong output is found before the fit: nothing is printed and nothing written.
TEST_F(CliFit, OutputsAreCheckedBeforeTheFit) {
    // The spectrum is a copy because one case names it as an output; it is compared with the
    // original afterwards.
    const std::string spectrum_copy = (out / "s.txt").string();
    write_bytes(spectrum_copy, read_bytes(kLorentzSpectrum));
    const std::string report = (out / "r.txt").string();
    const struct {
        std::vector<std::string> outputs;
        int status;
        std::string message;
    } cases[] = {
        {{"--report", report, "--data", (out / "d.xls").string()}, 2, "--data needs a file name ending in .xlsx"},
        {{"--report", spectrum_copy}, 2, "--report " + spectrum_copy + " would overwrite an input file"},
        {{"--report", kLorentzModel.string()}, 2, "would overwrite an input file"},
        {{"--report", report, "--model-out", (out / "." / "r.txt").string()}, 2,
         "--report and --model-out name the same file"},
        {{"--report", report, "--plot", (out / "nodir" / "f.png").string()}, 1,
         "Cannot write " + (out / "nodir" / "f.png").string() + ": the folder " + (out / "nodir").string() +
             " does not exist.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> a = {"--model", kLorentzModel.string(), "--profile", "Generic_TXT", spectrum_copy};
        a.insert(a.end(), c.outputs.begin(), c.outputs.end());
        const ProgramRun r = fit(a);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // A finished fit prints R², so empty output shows that the call stopped before that point.
        EXPECT_EQ(r.out, "") << "no fit ran: " << c.message;
    }
    // Several cases name this valid report beside a bad output; one bad output must keep the good
    // one from being written too.
    EXPECT_FALSE(fs::exists(report));
    EXPECT_EQ(read_bytes(spectrum_copy), read_bytes(kLorentzSpectrum));

    // The fitted values may replace the model they started from.
    const fs::path model = out / "m.json";
    write_bytes(model, read_bytes(kLorentzModel));
    // This is the one overlap of input and output allowed here, whereas --report onto the model is
    // refused above. The model has to be read completely before its file is replaced.
    ASSERT_EQ(fit({"--model", model.string(), "--profile", "Generic_TXT", spectrum_copy, "--model-out", model.string()})
                  .status,
              0);
    EXPECT_TRUE(near_rel(flat_param_values(load_model_file(model))[1], 520.0, 0, 0.05));
}
