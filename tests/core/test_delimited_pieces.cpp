// Long texts are read in pieces on the worker pool: whatever the piece size, the columns, the
// integer flags and the message of a failure (with its line number) are those of one pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/text_codec.h"
#include "core/io/delimited_reader.h"
#include "core/io/loading.h"
#include "support/core/test_support.h"
#include "test_loading_support.h"

using varelix::DelimitedOptions;
using varelix::Spectrum;

namespace {

// A read's result in a form that compares bit for bit: the values' bytes (so -0.0 and 0.0
// differ) and the flags.
std::string described(const Spectrum& s) {
    // The readable prefix, such as "400 xi yi", lets a test check the row count and flags without
    // the bytes behind it. Comparing bytes also makes a NaN equal to the same NaN, which == on
    // doubles would not.
    std::string out = std::to_string(s.size()) + (s.x.is_integer ? " xi" : " xd") + (s.y.is_integer ? " yi" : " yd");
    out.append(reinterpret_cast<const char*>(s.x.values.data()), s.x.values.size() * sizeof(double));
    out.append(reinterpret_cast<const char*>(s.y.values.data()), s.y.values.size() * sizeof(double));
    return out;
}

// The result, or the message of the failure.
std::string outcome(std::string_view text, const DelimitedOptions& o) {
    // Failures become text so that one string comparison covers both success and error. Other
    // exception types pass through and fail the test.
    try {
        return described(varelix::read_delimited(text, o));
    } catch (const varelix::Error& e) {
        return std::string("error: ") + e.what();
    }
}

std::string one_pass(std::string_view text, DelimitedOptions o) {
    // No text reaches this size, so it stays in one piece. The options are taken by value, so the
    // caller's own are unchanged.
    o.chunk_bytes = std::numeric_limits<std::size_t>::max();
    return outcome(text, o);
}

// Every piece size from one byte (a piece a line) to beyond the text, so piece borders fall
// at and inside every line, on several threads and, for the same cut, on one.
void expect_pieces_match(std::string_view text, DelimitedOptions o, const std::string& label) {
    const std::string want = one_pass(text, o);
    // Sizes go up one by one to 64 and then in steps of 37: 64, 101, 138. Small pieces meet every
    // border position in a short line, while long texts do not need a run for each byte.
    for (std::size_t chunk = 1; chunk <= text.size() + 1; chunk += chunk < 64 ? 1 : 37) {
        o.chunk_bytes = chunk;
        o.threads = 4;
        // ASSERT leaves this helper at the first mismatch, but the caller's loop goes on, so one
        // bad case does not hide the others.
        ASSERT_EQ(outcome(text, o), want) << label << ", pieces of " << chunk << " bytes";
    }
}

// `lines` numbered data lines "i<sep>value"; `make` may replace any of them.
template <class F>
std::string numbered(int lines, F make) {
    // Counting starts at 1, so in a text made only by this function i is also the file's line
    // number. The expected failure messages rely on that.
    std::string t;
    for (int i = 1; i <= lines; ++i) t += make(i) + "\n";
    return t;
}

}  // namespace

TEST(PiecewiseRead, SameRowsFlagsAndMessagesAsOnePass) {
    struct Case {
        const char* label;
        std::string text;
        DelimitedOptions options;
    };
    DelimitedOptions ws;
    DelimitedOptions tab;
    tab.separator = "\t";
    DelimitedOptions csv;
    csv.separator = ",";
    DelimitedOptions comma_decimal;
    comma_decimal.separator = ";";
    comma_decimal.decimal = ",";
    DelimitedOptions framed;  // skipped preamble, comments, a header after blank lines
    framed.skip_rows = 3;
    framed.header = 1;
    framed.comment = "#";
    // x now comes from a later field than y, and the field between them, "q", is not a number and
    // belongs to neither column.
    DelimitedOptions swapped = tab;
    swapped.x_col = 2;
    swapped.y_col = 0;
    DelimitedOptions regex;
    regex.separator = "[;|]";

    auto plain = [](int i) { return std::to_string(i) + "\t" + std::to_string(i * 0.25); };
    // The checks at the end find some cases by the start of their label, so changing a label's
    // first words means changing the lookup too.
    const std::vector<Case> cases = {
        {"tab", numbered(120, plain), tab},
        {"short lines, many to a piece", numbered(1500, [](int i) { return std::to_string(i % 10) + "\t" + std::to_string(i % 7); }), tab},
        {"runs of empty lines", "1\t2\n" + std::string(3000, '\n') + "3\t4\r\n" + std::string(500, '\n') + "5\t6", tab},
        {"rows of three bytes, split at empty matches", numbered(400, [](int i) { return std::to_string(10 + i % 90); }),
         [] {
             // With i = 5 the line is "15", giving x = 1 and y = 5. The numbers run from 10 to 99,
             // so with its line end a row has three bytes.
             DelimitedOptions o;
             o.separator = "x*";  // the fields of "12" are "", "1", "2", ""
             o.x_col = 1;
             o.y_col = 2;
             return o;
         }()},
        {"whitespace, CR LF, last line without a line end",
         "  1   2.5\r\n" + numbered(60, [](int i) { return " " + std::to_string(i) + "  -" + std::to_string(i) + "e-3 "; }) +
             "7 8",
         ws},
        {"lone CRs among LFs and CR LFs", "1\t2\r3\t4\r\n5\t6\n7\t8\r9\t10\n11\t12\r", tab},
        {"whole numbers until a late line with a point",
         numbered(80, [](int i) { return std::to_string(i) + "\t" + (i == 77 ? "3.0" : std::to_string(-i)); }), tab},
        {"missing values, short lines and blank lines leave gaps",
         numbered(90,
                  [](int i) {
                      if (i % 7 == 0) return std::to_string(i) + "\tNaN";
                      if (i % 11 == 0) return std::string("   ");
                      if (i % 13 == 0) return std::to_string(i);
                      if (i % 17 == 0) return std::string("n/a\t1");
                      return std::to_string(i) + "\t" + std::to_string(i) + ".5";
                  }),
         tab},
        {"preamble, comments and a header",
         "instrument: x\r\nexported: today\r\n\r\n# notes\r\n\r\nfirst header\r\n  \r\nshift\tI # names\r\n" +
             numbered(70, [](int i) { return i % 9 ? std::to_string(i) + "\t" + std::to_string(i) + " # c" : "#" + std::to_string(i); }),
         [&] {
             DelimitedOptions o = framed;
             o.separator = "\t";
             return o;
         }()},
        {"quoted fields with separators and doubled quotes",
         numbered(50, [](int i) { return "\"a,\"\"" + std::to_string(i) + "\"\"\"," + std::to_string(i) + ",\"" + std::to_string(i) + ".5\""; }),
         [&] {
             // For i = 3, field 0 reads a,"3" once unquoted. If its inner comma were taken as a
             // separator, fields 1 and 2 would no longer be 3 and 3.5.
             DelimitedOptions o = csv;
             o.x_col = 1;
             o.y_col = 2;
             return o;
         }()},
        {"decimal comma", numbered(60, [](int i) { return std::to_string(i) + ",5;-" + std::to_string(i) + ",25"; }), comma_decimal},
        {"swapped columns, extra fields ignored",
         numbered(60, [](int i) { return std::to_string(i) + "\tq\t" + std::to_string(2 * i) + (i % 5 ? "" : "\textra"); }), swapped},
        {"regular expression", numbered(60, [](int i) { return std::to_string(i) + (i % 2 ? ";" : "|") + "-0"; }), regex},
        {"a failure late and one earlier: the earlier one is reported",
         numbered(100, [&](int i) { return i == 23 || i == 91 ? std::to_string(i) + "\tbad" : plain(i); }), tab},
        {"a failure in the last line only", numbered(100, [&](int i) { return i == 100 ? "x\t1" : plain(i); }), tab},
        {"a failure in the first line after the header",
         "h\tv\n1\t?\n" + numbered(40, plain),
         [&] {
             DelimitedOptions o = tab;
             o.header = 0;
             return o;
         }()},
        {"a failure numbered after CR LF, lone CR and skipped lines",
         "skip\r\nskip\r" + numbered(60, [&](int i) { return i == 44 ? "1\t2\rz\t3" : plain(i); }),
         [&] {
             DelimitedOptions o = tab;
             o.skip_rows = 2;
             return o;
         }()},
        {"only a header", "x\ty\n\n# nothing\n", [&] {
             DelimitedOptions o = tab;
             o.header = 0;
             o.comment = "#";
             return o;
         }()},
    };
    for (const Case& c : cases) expect_pieces_match(c.text, c.options, c.label);

    // The reported failures are those a reader of the lines in order meets first.
    auto one_pass_of = [&](std::string_view label_start) {
        // The first label with this start is used. Without a match the returned text differs from
        // every expected string, so a mistyped label fails visibly.
        for (const Case& c : cases)
            if (std::string_view(c.label).substr(0, label_start.size()) == label_start) return one_pass(c.text, c.options);
        return std::string("no such case");
    };
    EXPECT_EQ(one_pass_of("a failure late"), "error: line 23, field y_col = 1: 'bad' is not a number");
    EXPECT_EQ(one_pass_of("a failure numbered"), "error: line 47, field x_col = 0: 'z' is not a number");
    EXPECT_EQ(one_pass_of("rows of three").substr(0, 9), "400 xi yi");
    EXPECT_EQ(one_pass_of("runs of empty").substr(0, 7), "3 xi yi");
}

TEST(PiecewiseRead, LargeFilesThroughAProfile) {
    // Large enough for pieces, for reading the file on several threads and for checking its
    // UTF-8 on several threads.
    constexpr int kLines = 300000;
    auto text_with = [&](int bad_from, const char* bad) {
        std::string t = "Wave\tIntensity\n";
        char line[64];
        for (int i = 1; i <= kLines; ++i) {
            // The LL is needed: 300,000 * 7919 is about 2.38 billion, beyond a 32-bit int.
            std::snprintf(line, sizeof line, "%.6f\t%.4f\r\n", 100.0 + i * 0.0035, 1000.0 + (i * 7919LL % 100000) * 0.0173);
            t += i >= bad_from && i % 100000 == bad_from % 100000 ? "1\t" + std::string(bad) + "\r\n" : std::string(line);
        }
        return t;
    };
    varelix::test::TempDir dir;
    // The profile must describe the same format as the options o below, since the loaded result is
    // compared with a direct one-pass read using o.
    const auto profile = loading_test::make_profile({{"file_type", "txt"}, {"separator", "\t"}, {"header", 0}});
    DelimitedOptions o;
    o.separator = "\t";
    o.header = 0;
    auto load = [&](const std::string& content) {
        varelix::test::write_bytes(dir / "big.txt", content);
        return described(varelix::Loading::load_with_profile(dir / "big.txt", profile, "P").data);
    };
    auto failure = [&](const std::string& content) {
        varelix::test::write_bytes(dir / "big.txt", content);
        return loading_test::error_of([&] { varelix::Loading::load_with_profile(dir / "big.txt", profile, "P"); });
    };

    const std::string good = text_with(kLines + 1, "");
    // Guards the premise of the test: if the generated lines became shorter, the file might drop
    // below the size at which the work is divided.
    ASSERT_GT(good.size(), std::size_t{6} << 20);
    EXPECT_EQ(load(good), one_pass(good, o));
    // big.txt still holds the good text here; the failure calls below overwrite it, so this check
    // has to come before them.
    EXPECT_EQ(varelix::read_file_buffer(dir / "big.txt").view(), good);

    // Bad cells on lines 150,001 and 250,001 of the data (file lines 150,002 and 250,002).
    EXPECT_EQ(failure(text_with(150001, "abc")),
              "Could not load file big.txt using profile 'P': line 150002, field y_col = 1: 'abc' is not a number");
    // Bytes that are not UTF-8 at both places: the first one's offset.
    const std::string undecodable = text_with(150001, "\xFF");
    const std::size_t first_bad = undecodable.find('\xFF');
    ASSERT_GT(first_bad, std::size_t{2} << 20);
    // Without a second bad byte the test could not tell the first offset from whichever one a
    // thread found first.
    ASSERT_NE(undecodable.find('\xFF', first_bad + 1), std::string::npos);
    EXPECT_EQ(failure(undecodable), "Could not load file big.txt using profile 'P': cannot decode the text as UTF-8: "
                                    "invalid byte sequence at byte offset " + std::to_string(first_bad));
}
