// Batch preprocessing: which files a run takes, the names and bytes it writes, the X range that
// limits it, and the files it skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/platform.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "core/processing/batch.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// Only file_type differs between the profiles built here, so a change in which files are listed
// comes from the kind alone.
Json profile_of_kind(const std::string& kind) {
    // In the raw string \\s+ is a JSON escape, so the parsed separator is the regex \s+ and tabs
    // or runs of spaces split the columns alike. A null header makes the first row data, which the
    // small files below rely on.
    Json p = parse_json(R"({"separator": "\\s+", "sep_is_regex": true, "header": null, "x_col": 0, "y_col": 1})");
    p.set("file_type", kind);
    return p;
}

const Json kTxt = profile_of_kind("txt");

// Lines joined with the platform's line end, as the writer ends them.
std::string lines(std::initializer_list<const char*> ls) {
    // The last line gets its line end too, so expected text must match the written bytes up to the
    // end of the file.
    std::string out;
    for (const char* l : ls) out += std::string(l) + kLineEnd;
    return out;
}

// Drops the folder, which differs from run to run, but keeps the order, so comparing the result
// also checks the sorting.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

std::vector<std::string> skipped_names(const BatchSummary& s) {
    std::vector<std::string> out;
    for (const auto& k : s.skipped) out.push_back(k.file_name);
    return out;
}

}  // namespace

TEST(BatchFiles, OutputNamesDropTheLastExtension) {
    struct Case {
        const char* input;
        const char* format;
        const char* expected;
    };
    // With "txt" the extension is replaced whatever its case, and only the last one goes: a.b.xlsx
    // keeps "a.b". With "keep" the input's own extension is reused, and a name without one falls
    // back to .txt.
    const Case cases[] = {
        {"s1.csv", "txt", "s1_min_sub.txt"},
        {"A.TXT", "txt", "A_min_sub.txt"},
        {"a.b.xlsx", "txt", "a.b_min_sub.txt"},
        {"plain", "txt", "plain_min_sub.txt"},
        {".csv", "txt", ".csv_min_sub.txt"},  // a leading dot starts no extension
        {"s1.csv", "keep", "s1_min_sub.csv"},
        {"plain", "keep", "plain_min_sub.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(batch_output_name(c.input, "_min_sub", c.format), c.expected) << c.input;
}

TEST(BatchFiles, InputsFollowTheProfileKindInAnyCaseSortedByCodePoint) {
    TempDir dir;
    for (const char* n : {"s1.txt", "s1.csv", "A.TXT", "b.Txt", "x.xls", "y.XLSX", "z.xlsm", "notes.txt.bak", "Ä.txt"})
        write_bytes(dir / n, "1 2\n");
    // A folder whose name ends in .txt must not be taken for an input; the lists below would gain
    // an entry if only the name were tested.
    fs::create_directory(dir / "folder.txt");

    using V = std::vector<std::string>;
    EXPECT_EQ(names(list_batch_inputs(dir.path(), profile_of_kind("csv"))), V({"s1.csv"}));
    // The kind is trimmed and compared without case. Code point order puts A (65) before b (98)
    // and s (115), and Ä (196) last. notes.txt.bak stays out because its last extension is .bak.
    EXPECT_EQ(names(list_batch_inputs(dir.path(), profile_of_kind(" TXT "))), V({"A.TXT", "b.Txt", "s1.txt", "Ä.txt"}));
    // Both spreadsheet kinds select .xls and .xlsx together, while z.xlsm is left out.
    EXPECT_EQ(names(list_batch_inputs(dir.path(), profile_of_kind("excel"))), V({"x.xls", "y.XLSX"}));
    EXPECT_EQ(names(list_batch_inputs(dir.path(), profile_of_kind("xlsx"))), V({"x.xls", "y.XLSX"}));
    // Any other kind looks for .txt files (reading them then fails file by file).
    EXPECT_EQ(names(list_batch_inputs(dir.path(), profile_of_kind("json"))).size(), 4u);

    EXPECT_EQ(batch_no_files_message(profile_of_kind("csv"), "/data/in"), "No .csv files found in:\n/data/in");
    EXPECT_EQ(batch_kind_text(profile_of_kind("Excel")), ".xlsx/.xls");
    // A profile without a file_type is treated as text.
    EXPECT_EQ(batch_kind_text(Json::object()), ".txt");
    EXPECT_EQ(batch_done_message("/data/out"), "Processed spectra saved to:\n/data/out");

    // A folder that cannot be listed throws instead of giving an empty list, so a caller can tell
    // it apart from a folder with no matching files.
    EXPECT_THROW(list_batch_inputs(dir / "absent", kTxt), Error);
}

TEST(BatchFiles, TextFormKeepsWholeColumnsWithoutAPoint) {
    Spectrum s;
    s.x = {{100, 101, 102}, true};
    // The column's flag decides the form: Y is not marked whole, so 100.0 keeps its point, while
    // the X value 100 prints without one.
    s.y = {{0.5, 100.0, 1e-05}, false};
    EXPECT_EQ(spectrum_text(s), lines({"100\t0.5", "101\t100.0", "102\t1e-05"}));

    // An integer column that stopped being whole prints those cells in the shortest form.
    s.y = {{-3, 2.5, 1e300}, true};
    // 1e300 is a whole number too, yet it prints as 1e+300 and not as a long row of digits, so the
    // flag alone does not settle the form of a cell.
    EXPECT_EQ(spectrum_text(s), lines({"100\t-3", "101\t2.5", "102\t1e+300"}));
    EXPECT_EQ(spectrum_text(Spectrum{}), "");
}

TEST(BatchRun, ZoomRangeLimitsEveryFileAndWholeColumnsStayWhole) {
    TempDir in, out;
    write_bytes(in / "s1.txt", "100 10\n200 12\n300 11\n400 15\n500 9\n900 1\n");
    write_bytes(in / "s2.txt", "150 0.5\n250 1.5\n350 2.25\n");
    const auto files = list_batch_inputs(in.path(), kTxt);

    BatchOptions options;
    // Both ends belong to the range: the points at 200 and 400 appear in the output of s1.
    options.limits = std::make_pair(200.0, 400.0);
    const BatchSummary sum = batch_process_folder(kTxt, "T", files, out.path(), batch_minimum_step(), options);
    EXPECT_EQ(sum.found, 2u);
    EXPECT_EQ(sum.written, (std::vector<std::string>{"s1_min_sub.txt", "s2_min_sub.txt"}));
    EXPECT_TRUE(sum.skipped.empty());
    // The cut comes before the step. s1 keeps Y 12, 11, 15 and loses 11, giving 1, 0, 4; taking
    // the minimum of the whole file (1 at X = 900) would give 11, 10, 14 instead.
    EXPECT_FALSE(sum.cancelled);
    // The minimum is taken inside the range; both columns of s1 were whole and stay whole.
    EXPECT_EQ(read_bytes(out / "s1_min_sub.txt"), lines({"200\t1", "300\t0", "400\t4"}));
    EXPECT_EQ(read_bytes(out / "s2_min_sub.txt"), lines({"250\t0.0", "350\t0.75"}));

    // Without a range the whole file is processed; the earlier output is replaced.
    batch_process_folder(kTxt, "T", files, out.path(), batch_linear_step());
    // The line runs from (100, 10) to (900, 1), a slope of -9/800 = -0.01125. At 200 it stands at
    // 8.875, so 12 becomes 3.125; at 500 it stands at 5.5, so 9 becomes 3.5. Y was whole in the
    // file but the result is not marked whole, hence 0.0 at the ends.
    EXPECT_EQ(read_bytes(out / "s1_linear_sub.txt"),
              lines({"100\t0.0", "200\t3.125", "300\t3.25", "400\t8.375", "500\t3.5", "900\t0.0"}));
}

TEST(BatchRun, UnusableFilesAreSkippedAndTheRestWritten) {
    TempDir in, out;
    write_bytes(in / "a.txt", "100 1\n200 3\n");
    write_bytes(in / "b.txt", "not a spectrum\n");      // cannot be read
    write_bytes(in / "c.txt", "900 1\n950 2\n");        // no point in the range
    write_bytes(in / "d.txt", "");                      // empty
    write_bytes(in / "e.txt", "150 4\n");               // one point: linear subtraction gives NaN, still written
    const auto files = list_batch_inputs(in.path(), kTxt);

    BatchOptions options;
    options.limits = std::make_pair(0.0, 500.0);
    std::vector<std::size_t> progress;
    // The callback runs once per file, skipped ones included, and done already counts the file
    // just handled. That is why it goes 1 to 5 although only two files are written.
    options.progress = [&](const BatchProgress& p) {
        EXPECT_EQ(p.total, 5u);
        progress.push_back(p.done);
    };
    const BatchSummary sum = batch_process_folder(kTxt, "T", files, out.path(), batch_linear_step(), options);
    EXPECT_EQ(sum.written, (std::vector<std::string>{"a_linear_sub.txt", "e_linear_sub.txt"}));
    EXPECT_EQ(skipped_names(sum), (std::vector<std::string>{"b.txt", "c.txt", "d.txt"}));
    // The label passed as the second argument, here 'T', is what the message shows as the
    // profile's name.
    EXPECT_NE(sum.skipped[0].reason.find("Could not load file b.txt using profile 'T'"), std::string::npos)
        << sum.skipped[0].reason;
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(fs::exists(out / "b_linear_sub.txt"));
    // With a single point the slope is 0/0, so Y is NaN. Skipping depends on errors and missing
    // results, not on whether the values are finite.
    EXPECT_EQ(read_bytes(out / "e_linear_sub.txt"), lines({"150\tnan"}));

    // The closing box's details: one line per skipped file, a reason's own line breaks flattened.
    const std::string details = batch_skip_details(sum.skipped, sum.found);
    EXPECT_EQ(details.substr(0, details.find('\n')), "Skipped 3 of 5 files:");
    // Three line breaks are the heading plus three entries with no break at the end. A reason that
    // kept its own breaks would raise the count.
    EXPECT_EQ(std::count(details.begin(), details.end(), '\n'), 3) << details;
    EXPECT_NE(details.find("\nb.txt: Could not load file b.txt"), std::string::npos) << details;
    EXPECT_NE(details.find("\nc.txt: no point lies in the X range"), std::string::npos) << details;
    EXPECT_EQ(batch_skip_details({{"a.txt", "first\nsecond"}}, 1), "Skipped 1 of 1 file:\na.txt: first second");
    EXPECT_EQ(batch_skip_details({}, 4), "");

    // A step that gives nothing, or an output folder that does not exist, skips too.
    const BatchStep nothing{"_x", [](const Spectrum&, const std::string&) -> std::optional<Spectrum> { return {}; }};
    // A step reports that it does not apply by returning an empty optional; the run records that
    // as a skip, just as it does an exception.
    EXPECT_EQ(batch_process_folder(kTxt, "T", {in / "a.txt"}, out.path(), nothing).skipped.size(), 1u);
    // The output folder is not created on demand, and the failed write is recorded against the
    // file instead of ending the run with an exception.
    const BatchSummary missing = batch_process_folder(kTxt, "T", {in / "a.txt"}, out / "absent", batch_minimum_step());
    EXPECT_TRUE(missing.written.empty());
    EXPECT_EQ(skipped_names(missing), std::vector<std::string>{"a.txt"});
}

TEST(BatchRun, CancelFlagEndsTheRunBetweenFiles) {
    TempDir in, out;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) write_bytes(in / n, "1 1\n2 2\n");
    std::atomic<bool> cancel{false};
    BatchOptions options;
    // The options hold only the address, so the flag has to outlive the run. Being atomic, it may
    // also be set from another thread.
    options.cancel = &cancel;
    options.progress = [&](const BatchProgress& p) {
        // The flag is raised after a.txt has been written and is seen before b.txt is started, so
        // finished output stays and no file is left half done. found still gives the full count of
        // 3.
        if (p.done == 1) cancel = true;
    };
    const BatchSummary sum =
        batch_process_folder(kTxt, "T", list_batch_inputs(in.path(), kTxt), out.path(), batch_minimum_step(), options);
    EXPECT_TRUE(sum.cancelled);
    EXPECT_EQ(sum.found, 3u);
    EXPECT_EQ(sum.written, std::vector<std::string>{"a_min_sub.txt"});
    EXPECT_FALSE(fs::exists(out / "b_min_sub.txt"));
}

TEST(BatchSteps, NormalisationOnlyForFilesCoveringTheRegion) {
    TempDir in, out;
    write_bytes(in / "wide.txt", "400 1\n500 2\n550 8\n600 4\n900 2\n");
    write_bytes(in / "short.txt", "520 1\n700 3\n");
    const auto files = list_batch_inputs(in.path(), kTxt);

    const BatchSummary sum = batch_process_folder(kTxt, "T", files, out.path(), batch_normalize_step(500, 600));
    // The largest Y in 500 ... 600 is 8 at X = 550, and the whole spectrum is divided by it: 1 / 8
    // = 0.125 at 400. short.txt has a point at 520 inside the region but starts above 500, and a
    // point inside is not enough: the file's X must span both ends.
    EXPECT_EQ(sum.written, std::vector<std::string>{"wide_norm.txt"});
    EXPECT_EQ(skipped_names(sum), std::vector<std::string>{"short.txt"});
    EXPECT_EQ(read_bytes(out / "wide_norm.txt"),
              lines({"400\t0.125", "500\t0.25", "550\t1.0", "600\t0.5", "900\t0.25"}));

    // The cut to the zoom range comes first: 550 ... 900 no longer reaches 500, so all are skipped.
    BatchOptions zoom;
    zoom.limits = std::make_pair(550.0, 900.0);
    const BatchSummary none = batch_process_folder(kTxt, "T", files, out.path(), batch_normalize_step(500, 600), zoom);
    EXPECT_TRUE(none.written.empty());
    EXPECT_EQ(none.skipped.size(), 2u);
}

TEST(BatchSteps, SubtractionAndFilterUseTheCoreOperations) {
    TempDir in, out;
    write_bytes(in / "same.txt", "1 5\n2 7\n3 9\n");
    write_bytes(in / "half.txt", "0.5 10\n2.5 20\n");
    write_bytes(in / "apart.txt", "10 1\n11 2\n");
    Spectrum ref;
    ref.x = {{1, 2, 3}, true};
    ref.y = {{1, 2, 3}, true};
    const auto files = list_batch_inputs(in.path(), kTxt);
    const BatchSummary sum = batch_process_folder(kTxt, "T", files, out.path(), batch_subtract_step(ref));
    EXPECT_EQ(sum.written, (std::vector<std::string>{"half_spectrum_sub.txt", "same_spectrum_sub.txt"}));
    EXPECT_EQ(skipped_names(sum), std::vector<std::string>{"apart.txt"});
    // The exception text from the subtraction becomes the skip reason unchanged.
    EXPECT_EQ(sum.skipped[0].reason, "No overlap between the two spectra.");
    // Identical X: point by point, whole numbers stay whole.
    EXPECT_EQ(read_bytes(out / "same_spectrum_sub.txt"), lines({"1\t4", "2\t5", "3\t6"}));
    // Overlap [1, 2.5]: the file keeps fewer points and gives the grid; the reference, kept at
    // 1 and 2, holds its end value beyond 2.
    EXPECT_EQ(read_bytes(out / "half_spectrum_sub.txt"), lines({"2.5\t18.0"}));

    const BatchStep filter = batch_filter_step("moving_average", parse_json(R"({"window_size": 3})"));
    EXPECT_EQ(filter.suffix, "_filtered");
    batch_process_folder(kTxt, "T", {in / "same.txt"}, out.path(), filter);
    // At the ends the outer value counts twice: (5 + 5 + 7) / 3 = 5.67 and (7 + 9 + 9) / 3 = 8.33.
    // Shortening the window there would give 6 and 8.
    EXPECT_EQ(read_bytes(out / "same_filtered.txt"), lines({"1\t5.666666666666667", "2\t7.0", "3\t8.333333333333334"}));
    // A filter that fails on a file skips it with the filter's message.
    const BatchSummary bad = batch_process_folder(kTxt, "T", {in / "same.txt"}, out.path(),
                                                  batch_filter_step("nope", Json::object()));
    // Creating a filter step with an unknown name does not throw; the name is only rejected when a
    // file is processed, unlike the baseline and spike steps below.
    ASSERT_EQ(bad.skipped.size(), 1u);
    EXPECT_EQ(bad.skipped[0].reason, "Unknown filter 'nope'.");
}

TEST(BatchSteps, BaselineAndDespikeCheckTheirParametersBeforeAnyFile) {
    TempDir in, out;
    write_bytes(in / "line.txt", "1 5\n2 7\n3 9\n4 11\n");
    write_bytes(in / "short.txt", "1 5\n2 7\n");
    const auto files = list_batch_inputs(in.path(), kTxt);
    const BatchStep step = batch_baseline_step("rubberband", {});
    EXPECT_EQ(step.suffix, "_baseline_sub");
    const BatchSummary sum = batch_process_folder(kTxt, "T", files, out.path(), step);
    EXPECT_EQ(sum.written, std::vector<std::string>{"line_baseline_sub.txt"});
    ASSERT_EQ(sum.skipped.size(), 1u);
    // The point count is known only once a file is read, so this check skips the one file and
    // leaves the others to run.
    EXPECT_EQ(sum.skipped[0].reason, "A baseline needs at least 3 points; the spectrum has 2.");
    // The points lie on a straight line, which is its own lower hull, so nothing remains after the
    // subtraction.
    EXPECT_EQ(read_bytes(out / "line_baseline_sub.txt"), lines({"1\t0.0", "2\t0.0", "3\t0.0", "4\t0.0"}));
    EXPECT_EQ(batch_despike_step({}).suffix, "_despiked");

    // No folder or file is involved here: building the step already throws, so a wrong value stops
    // the batch before it starts.
    EXPECT_EQ(varelix::test::error_of([] { batch_baseline_step("als", {{"lam", -1}}); }),
              "lam must be a finite number greater than 0, got -1.0.");
    // A degree of 20 is within the fixed limit, and whether it is below the number of points
    // depends on the file, so building the step raises no error.
    EXPECT_EQ(varelix::test::error_of([] { batch_baseline_step("polynomial", {{"degree", 20}}); }), "");
    EXPECT_EQ(varelix::test::error_of([] { batch_despike_step({{"width", 3}}); }),
              "Unknown parameter 'width' for spike removal.");
}

TEST(BatchRun, ProfileIsResolvedAfreshWithItsMessage) {
    TempConfig config;
    ensure_user_config();
    Loading::set_config_paths();
    // Here the profile is looked up by name, where the runs above were handed a profile object, so
    // the loader's configuration has to be in place first.
    EXPECT_EQ(profile::file_type_text(batch_resolve_profile("Generic_CSV").find("file_type")), "csv");
    try {
        batch_resolve_profile("Nope");
        // Reached only when the lookup did not throw; without it an accepted unknown name would
        // pass the test unnoticed.
        FAIL();
    } catch (const Error& e) {
        // The batch puts its own line before the loader's message. The text is compared whole, so
        // adding or renaming a profile in the user configuration created above changes the
        // expected list.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot resolve profile 'Nope':\nUnknown loader profile 'Nope'. Available: Generic_CSV, "
                  "Generic_Excel, Generic_TXT, Varelix_default");
    }
}
