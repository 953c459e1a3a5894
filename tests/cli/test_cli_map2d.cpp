// varelix-cli map2d: what each action prints or writes, where the diagnostic lines go, and the
// exit status of failures and wrong calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/core/cli_test.h"

using varelix::test::CliCommandTest;
using varelix::test::contains;
using varelix::test::data_file;
using varelix::test::read_bytes;
using varelix::test::write_bytes;

namespace {

// The map for the tests that fit no peak. It is initialised before main, so data_file must not
// depend on anything a test sets up.
const std::string kWitec = data_file("maps/witec_3x2.txt").string();

// Fixture that puts the command name in front of the arguments. The tests write both their own
// input files and the results into the inherited out, so names within one test must not collide.
class Map2dCli : public CliCommandTest {
protected:
    varelix::test::ProgramRun map2d(std::vector<std::string> args) { return run_command("map2d", std::move(args)); }
};

}  // namespace

TEST_F(Map2dCli, AverageOfAFolderPrintsPointsAndKeepsDiagnosticsOnStderr) {
    write_bytes(out / "a_Y0_X0.txt", "100 1\n101 2\n102 4\n");
    write_bytes(out / "a_Y1_X0.txt", "100 3\n101 6\n102 8\n");
    // A spectrum far above the other two: if --x-max 1 failed to drop it, the averages would be
    // far off.
    write_bytes(out / "a_Y5_X5.txt", "100 100\n101 100\n102 100\n");
    const auto r = map2d({"average", "--folder", out.path().string(), "--x-max", "1", "--shift-min", "101"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The limit --shift-min 101 removes the first point. The two remaining spectra give (2 + 6) /
    // 2 = 4 at 101 and (4 + 8) / 2 = 6 at 102; with the third one, 101 would give 108 / 3 = 36.
    EXPECT_EQ(r.out, "101.0\t4.0\n102.0\t6.0\n");
    // The line lists what the folder offers before the region is applied, so 5 appears although
    // that spectrum is left out. The values 0, 1, 5 are the numbers after Y in the file names;
    // those after X are only 0 and 5.
    EXPECT_TRUE(contains(r.err, ">>> compute_average available X: [0, 1, 5]")) << r.err;
    EXPECT_TRUE(contains(r.err, "a_Y0_X0.txt\n")) << r.err;
}

TEST_F(Map2dCli, MetricTableAsCsvAndWorkbook) {
    const auto csv = (out / "m.csv").string();
    // The range holds exactly three points of the axis, few enough to work out the metrics by
    // hand.
    auto r = map2d({"metric", "--witec", kWitec, "--shift-min", "1230", "--shift-max", "1240", "--out", csv});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const std::string text = read_bytes(csv);
    // Rows 1231.17, 1235.37, 1239.57 of pixel (0/0): 1412, 1728, 1741.
    const double area = (1239.57 - 1231.17) / 6 * (1412 * (2 - 4.2 / 4.2) + 1728 * (8.4 * 8.4) / (4.2 * 4.2) + 1741);
    EXPECT_EQ(text.substr(0, text.find('\n')), "X,Y,area,maximum,max_position");
    EXPECT_TRUE(contains(text, "\n0,0,")) << text;
    // The largest of the three values is the last one, so the maximum 1741 lies at 1239.57, and
    // both cells end the row.
    EXPECT_TRUE(contains(text, ",1741.0,1239.57\n")) << text;
    // The offset 5 skips the newline and the text 0,0, so that stod starts at the area cell; it
    // stops by itself at the next comma.
    const double got = std::stod(text.substr(text.find("\n0,0,") + 5));
    // The area follows Simpson's rule in its form for unequal steps. Both steps are 4.2 here, so
    // the weights become 1, 4 and 1: 8.4 / 6 * (1412 + 4 * 1728 + 1741) = 14091. The tolerance is
    // relative to that size.
    EXPECT_NEAR(got, area, 1e-6 * area);
    // Every point outside the map's axis: the header line only.
    r = map2d({"metric", "--witec", kWitec, "--shift-min", "0", "--shift-max", "10", "--out", csv});
    EXPECT_EQ(r.status, 0) << r.err;
    // The path is that of the table above, so this also shows that an existing file is replaced
    // and no old row remains.
    EXPECT_EQ(read_bytes(csv), "X,Y,area,maximum,max_position\n");
    // The extension is in capitals on purpose: the choice of format must ignore case.
    const auto xlsx = (out / "m.XLSX").string();
    r = map2d({"metric", "--witec", kWitec, "--out", xlsx});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(xlsx).substr(0, 2), "PK");
}

namespace {

// Builds a model of one Lorentzian on a straight line. Only the start of the center varies: 525
// lies within its bounds of 500 to 550 and can be fitted, while 600 lies outside and makes every
// pixel fail. Infinity is not standard JSON, so the program's reader has to accept it.
std::string si_model(double center) {
    return R"([{"model_name": "Lorentzian", "label": "Si", "params": {"intensity": 60000.0, "center": )" +
           std::to_string(center) +
           R"(, "fwhm": 8.0}, "bounds": {"intensity": [0.0, Infinity], "center": [500.0, 550.0], "fwhm": [1.0, 40.0]}},
 {"model_name": "Linear", "label": "Base", "params": {"slope": 0.0, "intercept": 1000.0},
  "bounds": {"slope": [null, null], "intercept": [null, null]}}])";
}

}  // namespace

TEST_F(Map2dCli, FitTableIsTheSameOnEveryThreadCount) {
    const std::string si = data_file("maps/witec_5x5_si.txt").string();
    write_bytes(out / "model.json", si_model(525.0));
    auto r = map2d({"fit", "--witec", si, "--model", (out / "model.json").string(), "--out", (out / "all.csv").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fitted 25 of 25 pixels\n");
    const std::string all = read_bytes(out / "all.csv");
    // A column name joins the label of the component and the parameter, so label Si and parameter
    // center give Si_center. Components keep the order of the model.
    EXPECT_EQ(all.substr(0, all.find('\n')), "X,Y,Si_intensity,Si_center,Si_fwhm,Base_slope,Base_intercept");
    // One header line and 5 * 5 = 25 pixels, each line ended by a newline.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 26);
    r = map2d({"fit", "--witec", si, "--model", (out / "model.json").string(), "--threads", "1", "--out",
               (out / "one.csv").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first run left the thread count to the program. Equal bytes mean that neither values nor
    // row order depend on it.
    EXPECT_EQ(read_bytes(out / "one.csv"), all);

    // image takes the model, not a finished table: it fits the map itself and draws the variable,
    // named as in the table's header.
    r = map2d({"image", "--witec", si, "--fit", (out / "model.json").string(), "--variable", "Si_center", "--out",
               (out / "center.svg").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(read_bytes(out / "center.svg"), "<svg"));
    r = map2d({"image", "--witec", si, "--fit", (out / "model.json").string(), "--variable", "Si_width", "--out",
               (out / "width.png").string()});
    // Which variables exist follows from the model file, so a wrong name is failed work with
    // status 1 and not a wrong call.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "The fit has no variable 'Si_width'; it has Si_intensity, Si_center,")) << r.err;

    // A start outside its bounds: no pixel fitted, a table without columns is an empty file.
    write_bytes(out / "off.json", si_model(600.0));
    r = map2d({"fit", "--witec", si, "--model", (out / "off.json").string(), "--out", (out / "off.csv").string()});
    // A map without one fitted pixel still exits 0 and tells the count on standard output; map1d
    // fit exits 1 in the same situation.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fitted 0 of 25 pixels\n");
    EXPECT_EQ(read_bytes(out / "off.csv"), "");
}

// The quality columns are drawn by their names (R² also as R2); fit_status, a text, is a wrong
// call. A fixed parameter keeps its value in every pixel, its error 0.
TEST_F(Map2dCli, ImageDrawsErrorsAndR2AndFixedParametersStayFixed) {
    const std::string si = data_file("maps/witec_5x5_si.txt").string();
    std::string model = si_model(525.0);
    // The last closing brace ends the object of the Linear component. Inserting before it makes
    // locks a member of that object, beside its bounds, so the slope stays at its start value of
    // 0.0.
    model.insert(model.rfind('}'), R"(, "locks": {"slope": true})");
    write_bytes(out / "model.json", model);
    const std::string model_path = (out / "model.json").string();
    auto r = map2d({"fit", "--witec", si, "--model", model_path, "--with-quality", "--out", (out / "t.csv").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fitted 25 of 25 pixels\n");
    const std::string table = read_bytes(out / "t.csv");
    // Base_slope is the 6th column, its error the 11th: 0.0 in every row.
    std::istringstream lines(table.substr(table.find('\n') + 1));
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line); ++rows) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        // This splits at every comma, also at those inside a quoted status, so a row may give more
        // cells than columns. The cells read below come before the status and keep their places.
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        // Stops the test before cells[10] is read from a row that is too short.
        ASSERT_GE(cells.size(), 11u) << line;
        EXPECT_EQ(cells[5], "0.0") << line;
        EXPECT_EQ(cells[10], "0.0") << line;
    }
    // Without this count, a table holding only its header would pass, as the loop would check
    // nothing.
    EXPECT_EQ(rows, 25u);

    auto image = [&](const std::string& variable, const std::string& name) {
        return map2d({"image", "--witec", si, "--fit", model_path, "--variable", variable, "--out", (out / name).string()});
    };
    // The first element is spelled out as std::pair to fix the type of the list; the other two can
    // then be bare braces.
    for (const auto& [variable, name] : {std::pair{"R²", "r2.png"}, {"R2", "r2_ascii.png"}, {"Si_center_err", "err.png"}}) {
        r = image(variable, name);
        EXPECT_EQ(r.status, 0) << variable << ": " << r.err;
        EXPECT_EQ(read_bytes(out / name).substr(1, 3), "PNG") << variable;
    }
    // Both spellings must draw the same picture, byte for byte. The next check shows that the
    // variable matters at all, since an image that ignored it would pass this one.
    EXPECT_EQ(read_bytes(out / "r2.png"), read_bytes(out / "r2_ascii.png"));
    EXPECT_NE(read_bytes(out / "r2.png"), read_bytes(out / "err.png"));

    r = image("fit_status", "status.png");
    // The name alone is enough to refuse this column, hence status 2, whereas an unknown variable
    // is status 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "fit_status is text")) << r.err;
    r = image("Si_width_err", "w.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "The fit has no variable 'Si_width_err'; it has Si_intensity,")) << r.err;
    r = image("Si_width", "w.png");
    EXPECT_TRUE(contains(r.err, "Base_intercept, each with its _err, and R².")) << r.err;
}

TEST_F(Map2dCli, FitWithQualityAddsErrorsR2AndStatusAndKeepsFailedPixels) {
    const std::string si = data_file("maps/witec_5x5_si.txt").string();
    write_bytes(out / "model.json", si_model(525.0));
    auto fit = [&](const std::string& model, const std::string& name, const std::string& threads) {
        return map2d({"fit", "--witec", si, "--model", (out / model).string(), "--with-quality", "--threads", threads,
                      "--out", (out / name).string()});
    };
    auto r = fit("model.json", "all.csv", "0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fitted 25 of 25 pixels\n");
    const std::string all = read_bytes(out / "all.csv");
    EXPECT_EQ(all.substr(0, all.find('\n')),
              "X,Y,Si_intensity,Si_center,Si_fwhm,Base_slope,Base_intercept,Si_intensity_err,Si_center_err,"
              "Si_fwhm_err,Base_slope_err,Base_intercept_err,R²,fit_status");
    EXPECT_TRUE(contains(all, ",converged: ")) << all;
    ASSERT_EQ(fit("model.json", "one.csv", "1").status, 0);
    EXPECT_EQ(read_bytes(out / "one.csv"), all);
    // The values are those of a fit without quality.
    r = map2d({"fit", "--witec", si, "--model", (out / "model.json").string(), "--out", (out / "plain.csv").string()});
    // Returns the first line after the header, without its newline. The text must therefore hold a
    // header line.
    auto first_row = [](const std::string& t) {
        const std::size_t at = t.find('\n') + 1;
        return t.substr(at, t.find('\n', at) - at);
    };
    // The row of the plain fit followed by a comma must open the row with quality: the option may
    // only append columns, never change a fitted value.
    EXPECT_TRUE(first_row(all).starts_with(first_row(read_bytes(out / "plain.csv")) + ",")) << first_row(all);

    // Every pixel fails: each keeps its row with empty values and its reason.
    write_bytes(out / "off.json", si_model(600.0));
    r = fit("off.json", "off.csv", "0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fitted 0 of 25 pixels\n");
    const std::string off = read_bytes(out / "off.csv");
    // The header and 25 rows, although nothing was fitted. Without --with-quality the same model
    // leaves an empty file.
    EXPECT_EQ(std::count(off.begin(), off.end(), '\n'), 26);
    // After X and Y come eleven empty cells, for five values, five errors and R², and then the
    // reason, which quotes the start value 600.0 of the model.
    EXPECT_TRUE(contains(off, "\n0,0,,,,,,,,,,,,\"failed: x0 is infeasible: the start value 600.0")) << off;

    r = map2d({"metric", "--witec", si, "--with-quality", "--out", (out / "m.csv").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "--with-quality is not an option of map2d metric")) << r.err;
}

TEST_F(Map2dCli, ImageOfAMetric) {
    const auto path = (out / "area.png").string();
    const auto r = map2d({"image", "--witec", kWitec, "--metric", "area", "--cmap", "YlOrBr_r", "--interpolation",
                          "bicubic", "--scale-min", "1000", "--out", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    // Reading the map writes diagnostics to standard error even on success, so a test must not
    // expect that stream to be empty.
    EXPECT_TRUE(contains(r.err, "Trying encoding:ansi"));
    const std::string png = read_bytes(path);
    // Fatal, because the bytes read below must exist. A PNG has 8 bytes of signature, 8 of chunk
    // length and type, then width and height of 4 bytes each, 24 in all.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The cast goes through unsigned char because char may be signed: a byte above 127 would turn
    // negative and spoil the number put together below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(png[i])); };
    // Bytes 16 to 19 are the width, highest byte first. The full figure would be 6 * 300 = 1800
    // pixels wide; cropping makes the exact number uncertain, so only a lower limit is checked.
    EXPECT_GT((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 1000u);  // 6 in at 300 dpi, cropped
}

TEST_F(Map2dCli, FailuresAndWrongCalls) {
    // A file that can be read but lacks the line that starts the data, so the first case fails on
    // content and not on opening.
    write_bytes(out / "no_data.txt", "SizeX = 3\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Cases with a bare x.png or t.csv must fail before anything is written, or the file would
    // land in the working directory. The bad --threads values have to be found before m.json is
    // read, since that file does not exist and would give status 1. The hyphen in shift-range is
    // the character U+2010, not a minus sign.
    const std::vector<Case> cases = {
        {{"average", "--witec", (out / "no_data.txt").string()}, 1, "it has no [Data] line"},
        {{"average", "--folder", (out / "absent").string()}, 1, "No .txt files in "},
        {{"average", "--witec", kWitec, "--shift-min", "5000"}, 1, "No data in shift\u2010range [5000.0,"},
        {{"image", "--witec", kWitec, "--metric", "area", "--x-min", "9", "--out", (out / "x.png").string()}, 1,
         "No data in that X/Y region"},
        {{"image", "--witec", kWitec, "--metric", "area", "--cmap", "rainbowish", "--out", (out / "x.png").string()}, 2,
         "--cmap: 'rainbowish' is not a known colormap name"},
        {{"image", "--witec", kWitec, "--metric", "area", "--interpolation", "cubic", "--out", "x.png"}, 2,
         "--interpolation: 'cubic' is not a known interpolation name"},
        {{"average", "--witec", kWitec, "--x-min", "left"}, 2, "--x-min needs a finite number, got 'left'"},
        {{"image", "--witec", kWitec, "--metric", "area", "--scale-max", "high", "--out", "x.png"}, 2, "--scale-max"},
        {{"average", "--witec", kWitec, "--folder", "."}, 2, "give one of --witec FILE and --folder DIR"},
        {{"average", "--witec", kWitec, "--metric", "area"}, 2, "--metric is not an option of map2d average"},
        {{"image", "--witec", kWitec, "--metric", "width", "--out", "x.png"}, 2, "--metric must be area"},
        {{"image", "--witec", kWitec, "--metric", "area", "--out", "x.bmp"}, 2, "--out needs a file name ending"},
        {{"render", "--witec", kWitec}, 2, "unknown action 'render'"},
        {{"metric", "--witec", kWitec}, 2, "--out TABLE is required"},
        {{"fit", "--witec", kWitec, "--out", "t.csv"}, 2, "--model MODEL.json is required"},
        {{"fit", "--witec", kWitec, "--model", "m.json", "--threads", "two", "--out", "t.csv"}, 2, "--threads"},
        {{"fit", "--witec", kWitec, "--model", "m.json", "--threads", "1.5", "--out", "t.csv"}, 2, "--threads"},
        {{"fit", "--witec", kWitec, "--model", (out / "absent.json").string(), "--out", "t.csv"}, 1, "absent.json"},
        {{"image", "--witec", kWitec, "--fit", "m.json", "--out", "x.png"}, 2, "--fit and --variable go together"},
        {{"image", "--witec", kWitec, "--metric", "area", "--fit", "m.json", "--variable", "a", "--out", "x.png"}, 2,
         "give one of --metric NAME and --fit MODEL.json --variable NAME"},
        {{"metric", "--witec", kWitec, "--out", (out / "none" / "m.csv").string()}, 1, "Cannot write"},
    };
    for (const Case& c : cases) {
        const auto r = map2d(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // Holds for average too, whose result goes to standard output: a failed call must not
        // print part of it.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Two cases name this path, the empty region and the unknown colormap. Neither may leave a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(out / "x.png"));
}
