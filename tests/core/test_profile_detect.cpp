// A loader profile proposed from a sample file: the heads of the real single spectra, and small
// files for the layouts they do not show (decimal comma, commented or named headers, Latin-1,
// preambles, workbooks). Each proposal must also read its file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/profile_detect.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using varelix::Json;
using varelix::test::data_file;
using varelix::test::error_of;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// ASCII text as UTF-16LE with its byte-order mark.
std::string utf16le(std::string_view ascii) {
    // FF FE is the byte-order mark of little-endian UTF-16, so the low byte of a character comes
    // first in what follows.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        // The high byte is zero only for characters below 0x80. A letter such as an umlaut passed
        // in here would give wrong text.
        out += '\0';
    }
    return out;
}

// What a proposed profile should hold. A Json field written as {} in the tables is a
// default-constructed Json and stands for no comment character or no header row, while header 0
// means a header row is present.
struct Expected {
    const char* separator;
    const char* decimal;
    Json comment;
    int skip_rows;
    Json header;
    int x_col, y_col;
    const char* encoding;
};

// Compares nine members one by one; the text passed as what names the case in a failure, since the
// tables run many cases through one call.
void expect_profile(const Json& p, const Expected& e, const std::string& what) {
    EXPECT_EQ(*p.find("separator"), Json(e.separator)) << what;
    // The flag follows from the separator: only the blank pattern \s+ is a regular expression
    // here, while comma, semicolon and tab are plain characters.
    EXPECT_EQ(*p.find("sep_is_regex"), Json(std::string(e.separator) == "\\s+")) << what;
    EXPECT_EQ(*p.find("decimal"), Json(e.decimal)) << what;
    EXPECT_EQ(*p.find("comment"), e.comment) << what;
    EXPECT_EQ(*p.find("skip_rows"), Json(e.skip_rows)) << what;
    EXPECT_EQ(*p.find("header"), e.header) << what;
    EXPECT_EQ(*p.find("x_col"), Json(e.x_col)) << what;
    EXPECT_EQ(*p.find("y_col"), Json(e.y_col)) << what;
    EXPECT_EQ(*p.find("encoding"), Json(e.encoding)) << what;
    // The nine members above plus file_type, sheet_name and usecols_excel make 12, so a member
    // added to or lost from the schema shows up here.
    EXPECT_EQ(p.size(), 12u) << what;
}

}  // namespace

// A right-looking profile is not enough: the same file is then loaded with it, and the first point
// shows whether the skipped rows and the two columns were chosen well.
TEST(ProfileDetect, HeadsOfTheRealSpectraGetWorkingProfiles) {
    struct Case {
        const char* file;
        Expected expected;
        std::size_t points;
        double first_x, first_y;
    };
    // The header index counts from the first row after the skipped ones. For neegala_pst.txt 11
    // rows are skipped and header 0 is the next row; columns 3 and 4 are then Raman_Shift and
    // Raw_Data, which gives the first point (-1108.755..., 1011).
    const Case cases[] = {
        {"rruff_anatase.txt", {",", ".", "#", 0, {}, 0, 1, "utf-8"}, 21, 79.84985, 0.0},
        {"neegala_pst.txt", {",", ".", {}, 11, 0, 3, 4, "utf-8"}, 20, -1108.7552434383913, 1011},
        {"reflex_pst.txt", {"\t", ".", {}, 0, {}, 0, 1, "utf-8"}, 20, 3501.06, 930.534},
        {"si_spectrum.txt", {"\t", ".", {}, 0, {}, 0, 1, "utf-8"}, 20, -95.790799602554, 574.400024414063},
        {"carbon_dw38c.txt", {"\t", ".", {}, 0, {}, 0, 1, "utf-8"}, 20, -94.6818902352418, 569.900024414063},
    };
    for (const auto& c : cases) {
        const fs::path file = data_file(std::string("detect/") + c.file);
        const auto proposal = varelix::detect_loader_profile(file);
        expect_profile(proposal.profile, c.expected, c.file);
        EXPECT_EQ(*proposal.profile.find("file_type"), Json("txt"));
        const auto r = varelix::Loading::load_with_profile(file, proposal.profile, "detected");
        // ASSERT rather than EXPECT, because the next lines read element 0 and must not run on
        // empty data.
        ASSERT_EQ(r.data.size(), c.points) << c.file;
        EXPECT_DOUBLE_EQ(r.data.x[0], c.first_x) << c.file;
        EXPECT_DOUBLE_EQ(r.data.y[0], c.first_y) << c.file;
        EXPECT_FALSE(proposal.preview.rows.empty()) << c.file;
    }
}

TEST(ProfileDetect, NamedColumnsPreviewAndHeaderOfTheInstrumentCsv) {
    const auto proposal = varelix::detect_loader_profile(data_file("detect/neegala_pst.txt"));
    // The names stand in column order, so x_col 3 and y_col 4 of this file's profile point at
    // Raman_Shift and Raw_Data.
    EXPECT_EQ(proposal.preview.header,
              (std::vector<std::string>{"Pixels", "Wavelength", "Wavenumbers", "Raman_Shift", "Raw_Data",
                                        "Background_Data", "Processed_Data"}));
    // The file loads 20 points, yet the preview holds ten rows. ASSERT protects the access to
    // rows[0] below.
    ASSERT_EQ(proposal.preview.rows.size(), 10u);
    // Preview cells are the file's own text, not parsed numbers, so all digits and the sign are
    // still there.
    EXPECT_EQ(proposal.preview.rows[0][3], "-1108.7552434383913");
}

TEST(ProfileDetect, LayoutsOfOtherInstruments) {
    struct Case {
        const char* name;
        std::string content;
        Expected expected;
    };
    // In the first case "Sample;A" is skipped, "Raman shift" wins over "Wavelength" as X, and
    // "Counts" over "Dark" as Y. A header behind a comment character needs no skipped row and
    // gives no header index, but its names still choose the columns: Y is "Subtracted", column 2,
    // not "Fit". The Latin-1 literal is split after \xE4 because the f of "fin" would otherwise be
    // read as another hex digit. Bytes 93 and 94 are quotes in cp1252 but control codes in
    // ISO-8859-1, which tells these two encodings apart.
    const Case cases[] = {
        {"decimal comma and semicolons, X by its name, Y by intensity word",
         "Sample;A\r\nWavelength;Raman shift;Dark;Counts\r\n540,1;300,5;12;1000\r\n540,2;301,5;13;1010,5\r\n"
         "540,3;302,5;12;990\r\n",
         {";", ",", {}, 1, 0, 1, 3, "utf-8"}},
        {"commented header names the columns",
         "% made by hand\n% Wavenumber\tFit\tSubtracted\n100\t1\t5\n101\t2\t6\n102\t3\t7\n",
         {"\t", ".", "%", 0, {}, 0, 2, "utf-8"}},
        {"Latin-1 header with blanks between the columns",
         "Gr\xE4" "fin  Messung\nShift  Intensit\xE4t\n  100  5\n  101  6\n  102  7\n",
         {"\\s+", ".", {}, 1, 0, 0, 1, "iso-8859-1"}},
        {"Windows quotes in the preamble",
         "\x93sample\x94\n1.5 2.5\n2.5 3.5\n3.5 4.5\n",
         {"\\s+", ".", {}, 1, {}, 0, 1, "cp1252"}},
        {"a '#' inside the data is no comment character",
         "# note\n1,2,#a\n2,3,#b\n3,4,#c\n",
         {",", ".", {}, 1, {}, 0, 1, "utf-8"}},
        {"UTF-16 with a byte-order mark", utf16le("Raman Shift\tIntensity\r\n100\t5\r\n101\t6\r\n102\t7\r\n"),
         {"\t", ".", {}, 0, 0, 0, 1, "utf-16"}},
        {"X the last numeric column: Y comes before it",
         "Intensity,Raman shift\n5,100\n6,101\n7,102\n",
         {",", ".", {}, 0, 0, 1, 0, "utf-8"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / "sample.txt";
        // The same file is overwritten in each round, so neither the detection nor the loading may
        // depend on what an earlier round left behind.
        write_bytes(file, c.content);
        const auto proposal = varelix::detect_loader_profile(file);
        expect_profile(proposal.profile, c.expected, c.name);
        const auto r = varelix::Loading::load_with_profile(file, proposal.profile, "detected");
        // The contents have three data rows each. A fourth point would mean a header or preamble
        // line was read as data, a missing one that too much was skipped.
        EXPECT_EQ(r.data.size(), 3u) << c.name;
    }
}

TEST(ProfileDetect, PreambleOfFortyLinesAndCsvFileType) {
    TempDir dir;
    const auto p = varelix::detect_loader_profile(data_file("loading/preamble40.txt")).profile;
    const auto r = varelix::Loading::load_with_profile(data_file("loading/preamble40.txt"), p, "detected");
    // Exact comparison works because 100.5 has an exact binary form.
    EXPECT_EQ(r.data.x[0], 100.5);
    // The ending is in capitals on purpose: the file type must come out as csv whatever the case
    // of the letters. Two data rows are enough for a proposal.
    write_bytes(dir / "a.CSV", "x,y\n1,2\n3,4\n");
    EXPECT_EQ(*varelix::detect_loader_profile(dir / "a.CSV").profile.find("file_type"), Json("csv"));
}

TEST(ProfileDetect, WorkbookFirstSheet) {
    const fs::path file = data_file("loading/spectra.xlsx");
    const auto proposal = varelix::detect_loader_profile(file);
    // The profile says "excel", the word the schema uses, and not the file's ending.
    EXPECT_EQ(*proposal.profile.find("file_type"), Json("excel"));
    const auto r = varelix::Loading::load_with_profile(file, proposal.profile, "detected");
    EXPECT_GT(r.data.size(), 1u);
}

TEST(ProfileDetect, FilesWithoutNumbersAreRefusedByName) {
    TempDir dir;
    // Nothing at all, blank lines only, text without a number ("532nm" does not count as one), and
    // a single numeric column, which leaves no second column for Y.
    for (const char* content : {"", "\n\n", "name,value\nwl,532nm\n", "1\n2\n3\n"}) {
        write_bytes(dir / "none.txt", content);
        // The message gives the bare file name right after "for", without the folder.
        EXPECT_THAT(error_of([&] { varelix::detect_loader_profile(dir / "none.txt"); }),
                    HasSubstr("Cannot propose a profile for none.txt: "))
            << content;
    }
    // A file that does not exist is reported with the same opening words as one without usable
    // data.
    EXPECT_THAT(error_of([&] { varelix::detect_loader_profile(dir / "absent.txt"); }),
                HasSubstr("Cannot propose a profile for absent.txt: "));
}
