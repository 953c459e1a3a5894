// `varelix-cli cluster` and `varelix-cli scatter` on a workbook written here: the result table
// as CSV and xlsx, the template as default parameters, the images, and the exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/spreadsheet.h"
#include "core/report/table_writers.h"
#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;

namespace {

// Checks the cluster and scatter commands from outside, by running the program and reading its
// exit status, its two output streams and the files it leaves. Each test gets a fresh workbook
// from SetUp, and cluster() puts the command name in front of the arguments. Six rows are usable
// and one is not, and the expected counts, limits and empty cells follow from that. Status 1
// stands for work that failed and 2 for a call that was put wrongly.
class CliCluster : public CliCommandTest {
protected:
    fs::path book = out / "book.xlsx";

    void SetUp() override {
        // Two groups of three; the X cell of row 4 is text.
        Table t;
        // A text column, so that one cell can hold "n/a?"; the other six strings must still be
        // read as numbers.
        t.add_text_column("x", {"0", "0.1", "0.2", "n/a?", "5", "5.1", "5.2"});
        t.add_number_column("y", {1, 1.1, 1.2, 3, 8, 8.1, 8.2});
        t.add_text_column("name", {"a", "b,c", "d", "e", "f", "g", "h"});
        write_table_xlsx(book, t);
    }

    ProgramRun cluster(std::vector<std::string> args) { return run_command("cluster", std::move(args)); }
};

TEST_F(CliCluster, WritesTheSheetWithClusterIdAsCsvOrWorkbook) {
    const fs::path csv = out / "r.csv";
    // The bare "2" gives a parameter by position, without a KEY= part; the workbook has two
    // groups, hence two clusters of 3 rows.
    const ProgramRun r = cluster({"--algorithm", "agglomerative", "--params", "2", "--x", "x", "--y", "y",
                                  book.string(), "--out", csv.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cluster 0: 3 rows\nCluster 1: 3 rows\nUnclustered: 1 rows\n");
    const std::string text = read_bytes(csv);
    EXPECT_EQ(text.substr(0, text.find('\n')), "x,y,name,cluster_id");
    // The row without a usable x stays in the table with an empty cluster_id, so the output has as
    // many rows as the input.
    EXPECT_TRUE(contains(text, "\nn/a?,3.0,e,\n")) << text;
    EXPECT_TRUE(contains(text, "\n0.1,1.1,\"b,c\",")) << text;

    const fs::path xlsx = out / "r.xlsx";
    // The capital A here and the small one above must name the same algorithm.
    ASSERT_EQ(cluster({"--algorithm", "Agglomerative", "--params", "2", "--x", "x", "--y", "y", book.string(),
                       "--out", xlsx.string()})
                  .status,
              0);
    const Table back = read_spreadsheet(xlsx);
    ASSERT_EQ(back.column_count(), 4u);
    EXPECT_TRUE(back[3].is_integer);
    // The empty id comes back as NaN although the column still counts as whole numbers. Ids are
    // compared with each other because their numbering is not the point here.
    EXPECT_TRUE(std::isnan(back[3].values[3]));
    EXPECT_EQ(back[3].values[0], back[3].values[2]);
}

TEST_F(CliCluster, WithoutParamsTheTemplateApplies) {
    const fs::path a = out / "a.csv", b = out / "b.csv";
    ASSERT_EQ(cluster({"--algorithm", "Spectral", "--x", "x", "--y", "y", book.string(), "--out", a.string()}).status, 1)
        << "the template asks for 12 neighbours of 6 points";
    ASSERT_EQ(cluster({"--algorithm", "KMeans", "--x", "x", "--y", "y", book.string(), "--out", a.string()}).status, 0);
    // Equal bytes show that the KMeans template means n_clusters=3; this also needs two separate
    // runs to number the clusters alike.
    ASSERT_EQ(cluster({"--algorithm", "KMeans", "--params", "n_clusters=3", "--x", "x", "--y", "y", book.string(),
                       "--out", b.string()})
                  .status,
              0);
    EXPECT_EQ(read_bytes(a), read_bytes(b));
}

TEST_F(CliCluster, FailuresAndWrongCalls) {
    const fs::path csv = out / "r.csv";
    // The options under test go in front of a call that is otherwise complete, so each failure
    // comes from them alone.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"--x", "x", "--y", "y", book.string(), "--out", csv.string()};
        args.insert(args.begin(), extra.begin(), extra.end());
        return cluster(args);
    };
    ProgramRun r = run({"--algorithm", "Birch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "unknown algorithm 'Birch'. Available: KMeans, DBSCAN, Agglomerative, Meanshift, GMM, Spectral"));
    // 7 would fit the seven rows of the sheet, but the limit counts only the 6 rows with numbers.
    r = run({"--algorithm", "KMeans", "--params", "n_clusters=7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "n_clusters must be at most the number of points (6)\n");
    r = run({"--algorithm", "DBSCAN", "--params", "eps=-1"});
    EXPECT_EQ(r.err, "eps must be a finite number greater than 0 (got -1)\n");
    // Calls cluster() directly, since run() already fixes --x to a column that exists.
    r = cluster({"--algorithm", "KMeans", "--x", "nope", "--y", "y", book.string(), "--out", csv.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Column not found: nope\n");
    // The calls above share this path, so one check covers them all.
    EXPECT_FALSE(fs::exists(csv)) << "nothing written on failure";
    EXPECT_EQ(cluster({"--algorithm", "KMeans", "--x", "x", book.string(), "--out", csv.string()}).status, 2);
    EXPECT_EQ(cluster({"--help"}).status, 0);
}

TEST_F(CliCluster, ScatterImages) {
    const fs::path png = out / "s.png";
    ProgramRun r = run_command("scatter", {"--x", "y", "--y", "y", "--color", "y", book.string(), "--out", png.string()},
                               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte 0 of a PNG file is 0x89; the three letters follow it.
    EXPECT_EQ(read_bytes(png).substr(1, 3), "PNG");
    r = run_command("scatter", {"--x", "name", "--y", "y", book.string(), "--out", (out / "t.png").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Column 'name' holds text that is not a number: 'a' (row 1)\n");
    r = run_command("scatter", {"--x", "y", "--y", "y", "--colormap", "nope", book.string(), "--out", (out / "t.png").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "'nope' is not a known colormap name.\n");
    // An image ending that is not supported is a wrong call (2), unlike the bad column and
    // colormap above (1).
    EXPECT_EQ(run_command("scatter", {"--x", "y", "--y", "y", book.string(), "--out", "t.bmp"}).status, 2);
}

}  // namespace
