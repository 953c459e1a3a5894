// The fit report in its three forms: exact bytes, the form chosen by the path, and the
// pairing of values with standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/platform.h"
#include "core/report/export.h"
#include "core/report/report_forms.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// make takes a plain text, so a missing label goes in as an empty one. The two bounds match the
// two parameters, slope and intercept.
Component linear(std::optional<std::string> label, double slope, double intercept) {
    Component c = Component::make("Linear", label.value_or(""), std::vector<double>{slope, intercept},
                                  std::vector<BoundPair>(2));
    // Puts back the difference between no label and an empty text, which make cannot be told. The
    // reports depend on it: without a label the model name is used instead. The move comes last
    // because label is still read above.
    c.label = std::move(label);
    return c;
}

// One "Linear" Component labelled Base with the statistics of a good fit.
struct BaseExample {
    std::vector<Component> components{linear("Base", 0.0125, 102.5)};
    // One flat list for the whole model, in the order of the Components and their parameters:
    // slope first, then intercept.
    std::vector<double> errors{0.0003, 1.25};
    FitStatistic stats;
    BaseExample() {
        stats.r2 = 0.9987654321;
        stats.adjusted_r2 = 0.99871234;
        stats.rmse = 3.456789;
        stats.aic = 234.5678;
        stats.bic = 250.1234;
        // The numbers fit together: the diagonal holds the squared errors, 0.0003² = 9e-08 and
        // 1.25² = 1.5625, and the other entries are -0.92 · 0.0003 · 1.25 = -0.000345.
        stats.covariance = {{9e-08, -0.000345}, {-0.000345, 1.5625}};
        // 1.0000000000000002 is the next double above 1. It shows which form keeps all digits
        // (JSON and CSV) and which one rounds it to 1 (text).
        stats.correlation = {{1.0000000000000002, -0.92}, {-0.92, 1.0}};
    }
};

// Two Components, the first with a label that needs quoting in CSV, the second without a
// label, after a fit with as many points as parameters (infinite covariance).
struct DegenerateExample {
    std::vector<Component> components{linear("Peak, \"A\"", 2.0, -1.5), linear(std::nullopt, 0.0, 1e-05)};
    // Two errors for each Component. 1.5e16 is there for its notation: the text form writes it out
    // in full, JSON and CSV with an exponent.
    std::vector<double> errors{kInf, kInf, kNaN, 1.5e16};
    FitStatistic stats;
    DegenerateExample() {
        stats.r2 = 1.0;
        stats.adjusted_r2 = kNaN;
        stats.rmse = 0.0;
        stats.aic = -kInf;
        stats.bic = -kInf;
        stats.covariance = {{kInf, kInf}, {kInf, kInf}};
        stats.correlation = {{0.0, 0.0}, {0.0, 0.0}};
    }
};

}  // namespace

TEST(Report, TextFormGoldenBytes) {
    const BaseExample ex;
    // Parameters have four decimals, statistics six significant digits (234.5678 becomes 234.568)
    // and matrices four. 1.5625 lies exactly halfway and is rounded to the even digit, 1.562. A
    // change of any of these formats changes the expected bytes.
    EXPECT_EQ(format_text_report(ex.components, ex.errors, ex.stats, "\n"),
              "\n"
              "=== Component Parameters ===\n"
              "\n"
              "[Base (Linear)]\n"
              "  slope: 0.0125 ± 0.0003\n"
              "  intercept: 102.5000 ± 1.2500\n"
              "=== Fit Statistics ===\n"
              "R²: 0.998765\n"
              "Adjusted R²: 0.998712\n"
              "RMSE: 3.45679\n"
              "AIC: 234.568\n"
              "BIC: 250.123\n"
              "\n"
              "covariance matrix:\n"
              "  9e-08  -0.000345\n"
              "  -0.000345  1.562\n"
              "\n"
              "correlation matrix:\n"
              "  1  -0.92\n"
              "  -0.92  1\n");

    const DegenerateExample dx;
    // The line end is the caller's choice and must be used throughout. A blank line separates the
    // two Components, but none stands before the statistics. The second heading repeats the model
    // name because there is no label, and 1e-05 shows as 0.0000 with four decimals.
    EXPECT_EQ(format_text_report(dx.components, dx.errors, dx.stats, "\r\n"),
              "\r\n"
              "=== Component Parameters ===\r\n"
              "\r\n"
              "[Peak, \"A\" (Linear)]\r\n"
              "  slope: 2.0000 ± inf\r\n"
              "  intercept: -1.5000 ± inf\r\n"
              "\r\n"
              "[Linear (Linear)]\r\n"
              "  slope: 0.0000 ± nan\r\n"
              "  intercept: 0.0000 ± 15000000000000000.0000\r\n"
              "=== Fit Statistics ===\r\n"
              "R²: 1\r\n"
              "Adjusted R²: nan\r\n"
              "RMSE: 0\r\n"
              "AIC: -inf\r\n"
              "BIC: -inf\r\n"
              "\r\n"
              "covariance matrix:\r\n"
              "  inf  inf\r\n"
              "  inf  inf\r\n"
              "\r\n"
              "correlation matrix:\r\n"
              "  0  0\r\n"
              "  0  0\r\n");
}

TEST(Report, JsonFormGoldenBytes) {
    const BaseExample ex;
    EXPECT_EQ(format_json_report(ex.components, ex.errors, ex.stats, "\n"),
              R"({
  "components": [
    {
      "label": "Base",
      "model_name": "Linear",
      "params": {
        "slope": 0.0125,
        "intercept": 102.5
      },
      "uncertainties": {
        "slope": 0.0003,
        "intercept": 1.25
      }
    }
  ],
  "statistics": {
    "R\u00b2": 0.9987654321,
    "Adjusted R\u00b2": 0.99871234,
    "RMSE": 3.456789,
    "AIC": 234.5678,
    "BIC": 250.1234,
    "covariance": [
      [
        9e-08,
        -0.000345
      ],
      [
        -0.000345,
        1.5625
      ]
    ],
    "correlation": [
      [
        1.0000000000000002,
        -0.92
      ],
      [
        -0.92,
        1.0
      ]
    ]
  }
})");

    // Non-finite values as bare tokens; a Component without a label reports its model name.
    const DegenerateExample dx;
    // Only fragments are checked here, as the full layout is fixed by the first example.
    const std::string json = format_json_report(dx.components, dx.errors, dx.stats, "\n");
    EXPECT_NE(json.find(R"("label": "Peak, \"A\"",)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("label": "Linear",)"), std::string::npos) << json;
    // This slope is an uncertainty: the slope values themselves are 2.0 and 0.0. The NaN below is
    // the error of the second Component's slope.
    EXPECT_NE(json.find(R"("slope": Infinity,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("slope": NaN,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("intercept": 1.5e+16)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("Adjusted R\u00b2": NaN,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("AIC": -Infinity,)"), std::string::npos) << json;
    // The report ends with its closing brace and without a line end.
    EXPECT_EQ(json.back(), '}');
}

TEST(Report, CsvFormGoldenBytes) {
    const BaseExample ex;
    // The CSV form takes no line end argument and uses CR LF itself. One wide row holds all the
    // parameters, each value followed by its error. After an empty row come the statistics as name
    // and value pairs. A matrix is put into a single field, which has to be quoted because of the
    // commas in it.
    EXPECT_EQ(format_csv_report(ex.components, ex.errors, ex.stats),
              "Component,Model,Base_slope,Base_slope_err,Base_intercept,Base_intercept_err\r\n"
              "Base,Linear,0.0125,0.0003,102.5,1.25\r\n"
              "\r\n"
              "R²,0.9987654321\r\n"
              "Adjusted R²,0.99871234\r\n"
              "RMSE,3.456789\r\n"
              "AIC,234.5678\r\n"
              "BIC,250.1234\r\n"
              "covariance,\"[[9e-08, -0.000345], [-0.000345, 1.5625]]\"\r\n"
              "correlation,\"[[1.0000000000000002, -0.92], [-0.92, 1.0]]\"\r\n");

    // Quoting with doubled quotes; the first two fields come from the first Component only;
    // the second Component's fields are named by its model name.
    const DegenerateExample dx;
    // The label contains a comma and quotes, so the fields built from it are quoted, the column
    // names as well as the value. The matrices of this example are written with inf unquoted
    // inside the list.
    EXPECT_EQ(format_csv_report(dx.components, dx.errors, dx.stats),
              "Component,Model,\"Peak, \"\"A\"\"_slope\",\"Peak, \"\"A\"\"_slope_err\","
              "\"Peak, \"\"A\"\"_intercept\",\"Peak, \"\"A\"\"_intercept_err\","
              "Linear_slope,Linear_slope_err,Linear_intercept,Linear_intercept_err\r\n"
              "\"Peak, \"\"A\"\"\",Linear,2.0,inf,-1.5,inf,0.0,nan,1e-05,1.5e+16\r\n"
              "\r\n"
              "R²,1.0\r\n"
              "Adjusted R²,nan\r\n"
              "RMSE,0.0\r\n"
              "AIC,-inf\r\n"
              "BIC,-inf\r\n"
              "covariance,\"[[inf, inf], [inf, inf]]\"\r\n"
              "correlation,\"[[0.0, 0.0], [0.0, 0.0]]\"\r\n");

    // An unlabelled first Component leaves the first field empty.
    const std::vector<Component> unlabelled{linear(std::nullopt, 1.0, 2.0)};
    // Both rows of parameters end at the first empty row, so cutting there leaves the statistics
    // out of the comparison.
    const std::string csv = format_csv_report(unlabelled, ex.errors, ex.stats);
    // The value row starts with a comma: the Component field stays empty, although the column
    // names fall back to the model name.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n\r\n")),
              "Component,Model,Linear_slope,Linear_slope_err,Linear_intercept,Linear_intercept_err\r\n"
              ",Linear,1.0,0.0003,2.0,1.25");
}

TEST(Report, FormFollowsThePathEndingWithoutRegardToCase) {
    // Only the last ending counts, so "fit.txt.bak" is not a text report, and the dot in the
    // folder name "a.b" plays no part. An unknown or missing ending gives CSV.
    const struct {
        const char* path;
        ReportForm form;
    } cases[] = {
        {"fit.txt", ReportForm::Text},  {"fit.TXT", ReportForm::Text},  {"a.b/fit.Txt", ReportForm::Text},
        {"fit.json", ReportForm::Json}, {"fit.JSON", ReportForm::Json}, {"fit.csv", ReportForm::Csv},
        {"fit.dat", ReportForm::Csv},   {"fit", ReportForm::Csv},       {"fit.txt.bak", ReportForm::Csv},
    };
    for (const auto& c : cases) EXPECT_EQ(report_form_for(c.path), c.form) << c.path;

    // And the files written: .TXT gives the text report with the platform's line end, .dat
    // the CSV report, .Json the JSON report.
    TempDir dir;
    const BaseExample ex;
    write_report(dir / "fit.TXT", ex.components, ex.errors, ex.stats);
    // The expected bytes come from the format function, whose layout the tests above fix. What is
    // checked here is the choice of form and that the bytes reach the file unchanged.
    EXPECT_EQ(read_bytes(dir / "fit.TXT"), format_text_report(ex.components, ex.errors, ex.stats, kLineEnd));
    write_report(dir / "fit.dat", ex.components, ex.errors, ex.stats);
    EXPECT_EQ(read_bytes(dir / "fit.dat"), format_csv_report(ex.components, ex.errors, ex.stats));
    write_report(dir / "fit.Json", ex.components, ex.errors, ex.stats);
    EXPECT_EQ(read_bytes(dir / "fit.Json"), format_json_report(ex.components, ex.errors, ex.stats, kLineEnd));
}

TEST(Report, ValuesPairWithStandardErrorsByPosition) {
    const BaseExample ex;
    // The model changed after the fit: current values, old errors by position, extra errors unused.
    const std::vector<Component> changed{linear("Base", 7.0, 8.0)};
    // 99.0 has no parameter to go with and must not appear anywhere in the row.
    const std::vector<double> three{0.5, 0.25, 99.0};
    const std::string csv = format_csv_report(changed, three, ex.stats);
    // Cuts out the second row: it starts 2 after the first line end, and its length is the
    // distance to the empty row less those 2. Here the first line end is at 75 and the empty row
    // at 105, so 28 characters are taken from 77 on.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2, csv.find("\r\n\r\n") - csv.find("\r\n") - 2),
              "Base,Linear,7.0,0.5,8.0,0.25");

    // More parameters than the fit gave errors for: refused, and an existing file stays.
    TempDir dir;
    // Four parameters against the two errors of the example fit. Pairing by position would leave
    // the "Extra" Component without errors.
    const std::vector<Component> grown{linear("Base", 1.0, 2.0), linear("Extra", 3.0, 4.0)};
    for (const char* name : {"r.txt", "r.json", "r.csv"}) {
        // Content to lose: the counts must be compared before the file is opened for writing, or a
        // refused report would destroy the earlier one. This is checked for all three forms.
        write_bytes(dir / name, "old report");
        const std::string msg = error_of([&] { write_report(dir / name, grown, ex.errors, ex.stats); });
        EXPECT_EQ(msg,
                  "The model has 4 parameters, but the last fit gave 2 standard errors. "
                  "Optimize the model again before saving the report.")
            << name;
        EXPECT_EQ(read_bytes(dir / name), "old report") << name;
    }

    // A Component without a value for one of its parameters is named in the message.
    std::vector<Component> missing{linear("Base", 1.0, 2.0)};
    // Removes the last parameter, the intercept. The message counts Components from 1 and gives
    // the label too, so that the user can find the right one.
    missing[0].params.pop_back();
    EXPECT_EQ(error_of([&] { format_text_report(missing, ex.errors, ex.stats, "\n"); }),
              "Component 1 (\"Base\") has no value for \"intercept\".");
}

TEST(Report, UnwritablePathGivesAClearError) {
    TempDir dir;
    const BaseExample ex;
    // The folder is missing and is not created by the report writer, unlike save_json_atomic,
    // which makes its folder.
    const std::string msg = error_of([&] { write_report(dir / "no such folder" / "r.txt", ex.components, ex.errors, ex.stats); });
    EXPECT_NE(msg.find("Cannot write"), std::string::npos) << msg;
    // The message has to name the file, so the user can see which path failed.
    EXPECT_NE(msg.find("r.txt"), std::string::npos) << msg;
}
