// PCA: the run's inputs and outputs, the decomposition against numpy/scikit-learn
// (tests/data/pca/reference.json, tools/reference/pca_reference.py; tolerance 1e-9), the model
// archive, and reconstruction.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <Eigen/SVD>

#include "core/analysis/pca.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/platform.h"
#include "core/io/loading.h"
#include "core/io/npz.h"
#include "core/io/workbook_reader.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;

namespace varelix {
namespace {

using test::data_file;
using test::error_of;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Names the file type alone, for the tests that read real spectra from the data folder.
const Json kTxt = parse_json(R"({"file_type": "txt"})");

// Has the signature of a PcaLoader, so tests pass it straight to run_pca_calculation when the
// points must come from files on disk rather than from a FakeFolder.
LoadResult read_txt(const fs::path& p) { return Loading::load_with_profile(p, kTxt, "txt"); }

// A loader that hands out made-up spectra by file name (the files only need to exist).
struct FakeFolder {
    TempDir dir;
    std::map<std::string, Spectrum> spectra;

    void add(const std::string& name, std::vector<double> x, std::vector<double> y) {
        // The folder listing finds the spectrum through this empty file; its points come from the
        // map, under the same name.
        write_bytes(dir / name, "");
        spectra[name] = Spectrum{Column{std::move(x)}, Column{std::move(y)}};
    }
    PcaLoader loader() const {
        // The lambda keeps a pointer to this object, so the FakeFolder must outlive the loader and
        // stay where it is. A file that was never given to add makes at() throw, so a listing that
        // lets a stray file through fails the run.
        return [this](const fs::path& p) { return LoadResult{spectra.at(p.filename().string()), p.filename().string()}; };
    }
};

// Records the images a run asks for.
struct FigureLog : PcaFigureWriter {
    // Bare file names in call order. Leaving out the folder lets a test compare the whole list
    // although the temporary path changes from run to run, and no image is written.
    std::vector<std::string> files;
    void scree(const fs::path& p, const PcaModel&) override { files.push_back(p.filename().string()); }
    void score_pair(const fs::path& p, const PcaModel&, std::size_t, std::size_t) override { files.push_back(p.filename().string()); }
    void loading(const fs::path& p, const PcaModel&, std::size_t) override { files.push_back(p.filename().string()); }
};

// The last model is global state shared by PCA runs and reconstructions. Clearing it on both sides
// of a test keeps a model left by one test from satisfying the next, which matters most where an
// empty cache is the case under test.
class PcaTest : public ::testing::Test {
protected:
    void SetUp() override { LAST_PCA_MODEL.reset(); }
    void TearDown() override { LAST_PCA_MODEL.reset(); }
};

// The size checks come before the indexing because an element comparison past the end would be
// undefined. A failed ASSERT leaves only this helper: the calling test goes on with its next line.
void expect_matrix_near(const Eigen::MatrixXd& got, const Json& want, double tol) {
    const auto& rows = want.as_array();
    ASSERT_EQ(got.rows(), static_cast<Eigen::Index>(rows.size()));
    for (Eigen::Index i = 0; i < got.rows(); ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)].as_array();
        ASSERT_EQ(got.cols(), static_cast<Eigen::Index>(row.size()));
        for (Eigen::Index j = 0; j < got.cols(); ++j)
            EXPECT_NEAR(got(i, j), row[static_cast<std::size_t>(j)].as_double(), tol) << i << "," << j;
    }
}

// Equal length is required first, since the loop indexes both sides by the size of got.
void expect_vector_near(const std::vector<double>& got, const Json& want, double tol) {
    const auto& w = want.as_array();
    ASSERT_EQ(got.size(), w.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], w[i].as_double(), tol) << i;
}

TEST_F(PcaTest, DecompositionMatchesNumpyAndScikitLearn) {
    const Json ref = read_json_file(data_file("pca/reference.json"));
    // The key picks the reference entry, and the other two values are the arguments that produced
    // it. A pass without scaling and a pass with it cover both forms of the model.
    for (const auto& [key, scale, k] : {std::tuple{"plain_k3", false, 3u}, std::tuple{"scaled_k4", true, 4u}}) {
        SCOPED_TRACE(key);
        TempDir out;
        run_pca_calculation(read_txt, data_file("pca/spectra"), out.path(), k, scale);
        const auto m = LAST_PCA_MODEL.get();
        ASSERT_TRUE(m);
        const Json& r = *ref.find(key);
        EXPECT_EQ(m->components(), k);
        expect_matrix_near(m->scores, *r.find("scores"), 1e-9);
        expect_matrix_near(m->loadings, *r.find("loadings"), 1e-9);
        expect_vector_near(m->mean_vector, *r.find("mean_vector"), 1e-9);
        // These are shares of the total variance and so at most 1, which leaves room for a tighter
        // absolute tolerance than the scores and loadings get.
        expect_vector_near(m->explained_var, *r.find("explained_var"), 1e-12);
        expect_vector_near(m->cum_var, *r.find("cum_var"), 1e-10);
        // The scaler must be there exactly when scaling was asked for. This is an ASSERT because
        // the next lines dereference the optional.
        ASSERT_EQ(m->scaler.has_value(), scale);
        if (scale) {
            expect_vector_near(m->scaler->mean, *r.find("scaler_mean"), 1e-12);
            expect_vector_near(m->scaler->scale, *r.find("scaler_std"), 1e-12);
        }
        // The names are the file names without their extension, in listing order, which is also
        // the order of the score rows.
        EXPECT_EQ(m->col_names, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5", "s6"}));
        EXPECT_TRUE(m->x_common.is_integer);

        // What the folder holds: the scores workbook, and the archive read back as the same model.
        const SheetTable sheet = read_workbook_sheet(out / "scores" / "scores.xlsx", SheetSelector::at(0));
        EXPECT_EQ(sheet.name, "Sheet1");
        // One heading row and six spectra make seven rows; the file name and k scores make k + 1
        // columns. With k = 3 the headings are file, PC1, PC2 and PC3, so column k holds the last
        // component.
        ASSERT_EQ(sheet.rows.size(), 7u);
        ASSERT_EQ(sheet.column_count, k + 1);
        EXPECT_EQ(sheet.rows[0].find(0)->text, "file");
        EXPECT_EQ(sheet.rows[0].find(k)->text, "PC" + std::to_string(k));
        // This r is a row number and hides the reference entry r for the length of the loop. Row 0
        // of the sheet is the heading, hence the shift by one, and column 0 is the name, hence c +
        // 1. The scores are compared exactly: the workbook must keep every digit of the double.
        for (std::size_t r = 0; r < 6; ++r) {
            EXPECT_EQ(sheet.rows[r + 1].find(0)->text, m->col_names[r]);
            for (std::size_t c = 0; c < k; ++c)
                EXPECT_EQ(sheet.rows[r + 1].find(static_cast<std::uint32_t>(c + 1))->number,
                          m->scores(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)));
        }
        EXPECT_EQ(test::entries(out / "loadings"), k);
        // The comparisons below use equality, not a tolerance, because storing doubles in the
        // archive must not change them. The integer flag of the axis has to survive as well.
        const PcaModel d = load_pca_model_npz(out.path());
        EXPECT_EQ(d.x_common.values, m->x_common.values);
        EXPECT_TRUE(d.x_common.is_integer);
        EXPECT_EQ(d.scores, m->scores);
        EXPECT_EQ(d.loadings, m->loadings);
        EXPECT_EQ(d.mean_vector, m->mean_vector);
        EXPECT_EQ(d.explained_var, m->explained_var);
        EXPECT_EQ(d.cum_var, m->cum_var);
        EXPECT_EQ(d.col_names, m->col_names);
        EXPECT_EQ(d.use_scaler, scale);
        if (scale) {
            EXPECT_EQ(d.scaler->scale, m->scaler->scale);
        }
    }
}

// Every route through the SVD (tall, wide, near square) against Eigen's Jacobi SVD of the
// centred matrix: same singular values, loadings equal up to sign, sign rule applied.
TEST_F(PcaTest, EveryShapeGivesTheSameDecomposition) {
    // The fixed seed gives the same matrices on every run with a given standard library, so a
    // failure can be repeated.
    std::mt19937 gen(7);
    std::normal_distribution<double> nd;
    for (auto [n, p] : {std::pair{60, 7}, std::pair{7, 60}, std::pair{20, 24}}) {
        SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(p));
        Eigen::MatrixXd a(n, p);
        // Entries are filled in Eigen's storage order with a spread that cycles from 1 to 5, so
        // that they do not all share one variance.
        for (Eigen::Index i = 0; i < a.size(); ++i) a.data()[i] = nd(gen) * (1 + i % 5);
        // Asking for 100 components exceeds every shape here, so the count is capped at the
        // smaller dimension: 7 for 60x7, 7 for 7x60 and 20 for 20x24.
        const PcaModel m = compute_pca(a, 100, false);
        const auto r = std::min(n, p);
        ASSERT_EQ(m.components(), static_cast<std::size_t>(r));
        // compute_pca gets the raw matrix and centres it itself; the Jacobi SVD does not, so the
        // column means are taken off here first.
        const Eigen::MatrixXd c = a.rowwise() - a.colwise().mean();
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(c, Eigen::ComputeThinV);
        const Eigen::VectorXd s = svd.singularValues();
        // The variance along a component is its squared singular value over n - 1. Dividing by
        // this sum gives the share that explained_var should hold.
        const double total = (s.array().square() / (n - 1)).sum();
        for (Eigen::Index j = 0; j < r - 1; ++j) {  // the last one may be zero (centred rank n-1)
            EXPECT_NEAR(m.explained_var[static_cast<std::size_t>(j)], s(j) * s(j) / (n - 1) / total, 1e-12);
            const Eigen::VectorXd v = svd.matrixV().col(j);
            // Loadings keep one component per row, Eigen's V one per column. Both are unit
            // vectors, so the absolute dot product is 1 only when they point the same way or
            // exactly opposite ways.
            const double dot = std::fabs(m.loadings.row(j).dot(v));
            EXPECT_NEAR(dot, 1.0, 1e-9);
            Eigen::Index arg;
            // The sign rule: in each loading row the entry of largest absolute value is positive.
            // Without such a rule the sign of a component would depend on the SVD route taken.
            m.loadings.row(j).cwiseAbs().maxCoeff(&arg);
            EXPECT_GT(m.loadings(j, arg), 0.0);
        }
        // All components with the mean give the input back.
        std::vector<long long> all;
        // Component numbers count from 1, so the full list is 1 to r and not 0 to r - 1.
        for (long long j = 1; j <= r; ++j) all.push_back(j);
        const Eigen::MatrixXd back = reconstruct_from_components(m.scores, m.loadings, m.mean_vector, all, nullptr, true);
        EXPECT_LT((back - a).cwiseAbs().maxCoeff(), 1e-9);
    }
}

TEST_F(PcaTest, FilesAreTakenSortedByCharacterCodeWithUniqueNames) {
    FakeFolder f;
    // The y values come from the first two characters of the name: a.txt gives 97, 2 and 49, while
    // b.txt gives 98, 2 and 49. The spectra thus differ enough for a decomposition, and the three
    // files called a share one.
    for (const char* name : {"b.txt", "B2.txt", "a.txt", "a.csv", "a.xls", "c.xlsx", "d.TXT"})
        f.add(name, {1, 2, 3}, {1.0 * name[0], 2, 3.0 + name[1]});
    // Two entries that must not be listed: a file with another extension, and a folder whose name
    // ends like a spectrum file.
    write_bytes(f.dir / "e.dat", "");
    fs::create_directory(f.dir / "sub.txt");
    std::vector<std::string> order;
    for (const auto& p : list_pca_inputs(f.dir.path())) order.push_back(p.filename().string());
    // B is 66 and a is 97, so the capital comes first, as it would not in an alphabetical order
    // that ignores case. Matching the extension does ignore case, which is why d.TXT is taken.
    EXPECT_EQ(order, (std::vector<std::string>{"B2.txt", "a.csv", "a.txt", "a.xls", "b.txt", "c.xlsx", "d.TXT"}));

    TempDir out;
    run_pca_calculation(f.loader(), f.dir.path(), out.path(), 2);
    // Three files share the stem a. The first in listing order, a.csv, keeps it; a.txt becomes a_1
    // and a.xls becomes a_2.
    EXPECT_EQ(LAST_PCA_MODEL.get()->col_names, (std::vector<std::string>{"B2", "a", "a_1", "a_2", "b", "c", "d"}));
    // A name that already holds the suffix is not given twice.
    EXPECT_EQ(unique_names({"a", "a_1", "a", "a"}), (std::vector<std::string>{"a", "a_1", "a_2", "a_3"}));
}

TEST_F(PcaTest, RunFailuresKeepThePreviousModel) {
    FakeFolder good;
    good.add("a.txt", {1, 2, 3}, {1, 5, 2});
    good.add("b.txt", {1, 2, 3}, {2, 1, 4});
    TempDir out;
    run_pca_calculation(good.loader(), good.dir.path(), out.path());
    // The baseline: each failing run below must leave this very model in place.
    const auto before = LAST_PCA_MODEL.get();

    // Only the last x differs, 3 against 3.5. The first file sets the axis, so the message names
    // b.txt.
    FakeFolder mismatch;
    mismatch.add("a.txt", {1, 2, 3}, {1, 5, 2});
    mismatch.add("b.txt", {1, 2, 3.5}, {2, 1, 4});
    FakeFolder empty;
    FakeFolder one;
    one.add("a.txt", {1, 2}, {1, 2});
    FakeFolder no_points;
    // The single point of a.txt has no finite x, so nothing is left of it after the dropping, and
    // the run must say so instead of comparing an empty axis.
    no_points.add("a.txt", {NAN}, {1});
    no_points.add("b.txt", {1}, {1});
    struct Case {
        // A pointer and not a copy, because the loader refers back to the folder object it was
        // made from.
        const FakeFolder* folder;
        std::string message;
    } cases[] = {
        {&mismatch, "X mismatch in b.txt"},
        {&empty, "No files found in " + empty.dir.path().string()},
        {&one, "PCA needs at least 2 spectra; 1 found."},
        {&no_points, "No finite data points in a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { run_pca_calculation(c.folder->loader(), c.folder->dir.path(), out.path()); }), c.message);
        EXPECT_EQ(LAST_PCA_MODEL.get(), before);
    }
    // A folder that does not exist gives the same message as an empty one.
    EXPECT_EQ(error_of([&] { run_pca_calculation(good.loader(), good.dir / "nope", out.path()); }),
              "No files found in " + (good.dir / "nope").string());
    // A loader's own failure passes through.
    const PcaLoader failing = [](const fs::path&) -> LoadResult { throw Error("Could not load file a.txt"); };
    EXPECT_EQ(error_of([&] { run_pca_calculation(failing, good.dir.path(), out.path()); }), "Could not load file a.txt");
    EXPECT_EQ(LAST_PCA_MODEL.get(), before);
}

TEST_F(PcaTest, NonFinitePointsAreDroppedBeforeTheAxesAreCompared) {
    FakeFolder f;
    f.add("a.txt", {1, 2, 3}, {1, 5, 2});
    // A NaN in x takes its y along, here the 7; in c.txt an infinite y takes its x, the 4. All
    // three files are then left with the axis 1, 2, 3. Compared before the dropping, the lengths
    // 3, 4 and 4 would already be a mismatch.
    f.add("b.txt", {1, 2, NAN, 3}, {2, 1, 7, 4});
    f.add("c.txt", {1, 2, 3, 4}, {3, 3, 1, INFINITY});
    TempDir out;
    run_pca_calculation(f.loader(), f.dir.path(), out.path());
    const auto m = LAST_PCA_MODEL.get();
    EXPECT_EQ(m->x_common.values, (std::vector<double>{1, 2, 3}));
    // Row 1 is b.txt, and its values have closed up over the dropped point.
    EXPECT_EQ(m->data.row(1), Eigen::RowVector3d(2, 1, 4));
}

TEST_F(PcaTest, KIsCappedAndEveryPairGetsAScorePlot) {
    FakeFolder f;
    // Four spectra of six points: the smaller dimension is 4, so the 10 components asked for below
    // come down to 4.
    for (int i = 0; i < 4; ++i) f.add("s" + std::to_string(i) + ".txt", {1, 2, 3, 4, 5, 6}, {1.0 * i, 2, 3.0 * i * i, 1, 0, 1.0 * (i % 2)});
    TempDir out;
    FigureLog log;
    PcaRunOptions o;
    o.figures = &log;
    std::vector<std::string> labels;
    o.progress = [&](const PcaProgress& p) { labels.push_back(p.label); };
    EXPECT_EQ(run_pca_calculation(f.loader(), f.dir.path(), out.path(), 10, false, o), out.path());
    EXPECT_EQ(LAST_PCA_MODEL.get()->components(), 4u);
    // One scree plot, then the score pairs with the first number below the second, 4 * 3 / 2 = 6
    // of them, then four loading plots. The order of the calls is checked too.
    EXPECT_EQ(log.files, (std::vector<std::string>{"scree_plot.png", "scores_PC1_PC2.png", "scores_PC1_PC3.png",
                                                   "scores_PC1_PC4.png", "scores_PC2_PC3.png", "scores_PC2_PC4.png",
                                                   "scores_PC3_PC4.png", "loading_PC1.png", "loading_PC2.png",
                                                   "loading_PC3.png", "loading_PC4.png"}));
    // The text files and the archive come from the run itself, so they exist even though the
    // figure writer only records names.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(fs::exists(out / "loadings" / ("PC" + std::to_string(i) + "_loading.txt")));
    EXPECT_TRUE(fs::exists(out / "pca_model.npz"));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Writing plots"), labels.end());

    // Cancelled between plots: the run fails and the earlier model stays.
    LAST_PCA_MODEL.reset();
    std::atomic<bool> cancel{false};
    // The flag goes up from inside the progress call that announces the plots, so the run has to
    // look at it again after that point. Only the address of cancel is handed over; it must live
    // until the run returns.
    o.progress = [&](const PcaProgress& p) { if (p.label == "Writing plots") cancel = true; };
    o.cancel = &cancel;
    EXPECT_EQ(error_of([&] { run_pca_calculation(f.loader(), f.dir.path(), out.path(), 10, false, o); }), "PCA cancelled.");
    // The cache was emptied just before, so a model here could only come from the cancelled run.
    EXPECT_FALSE(LAST_PCA_MODEL.get());
}

TEST_F(PcaTest, LoadingFileForm) {
    Column x{{100, 100.5, -2.25}, false};
    Eigen::RowVectorXd l(3);
    // The x column gets six decimals and the loading eight, so 0.123456789 rounds to 0.12345679.
    // The value -1e-10 rounds to zero but keeps its minus sign. Each row ends with the platform's
    // line end, the last one included.
    l << 0.123456789, -1e-10, 0.5;
    const std::string e = kLineEnd;
    EXPECT_EQ(loading_text(x, l), "100.000000\t0.12345679" + e + "100.500000\t-0.00000000" + e + "-2.250000\t0.50000000" + e);
}

TEST_F(PcaTest, ComponentListsKeepDigitPiecesOnly) {
    // Pieces are cut at commas and freed of blanks; x is dropped, while the order and the repeated
    // 1 stay.
    EXPECT_EQ(parse_pc_list("3, 1,x,1"), (std::vector<long long>{3, 1, 1}));
    // A sign or a decimal point disqualifies a piece, and an empty piece is skipped. The last one
    // is all digits but too large for the type, so it becomes the largest value instead of
    // wrapping round.
    EXPECT_EQ(parse_pc_list("-1,1.5,,2 ,99999999999999999999999"), (std::vector<long long>{2, std::numeric_limits<long long>::max()}));
    EXPECT_TRUE(parse_pc_list("").empty());

    Eigen::MatrixXd scores(2, 5), loadings(5, 3);
    scores.setRandom();
    loadings.setRandom();
    const std::vector<double> mean{1, 2, 3};
    const Eigen::MatrixXd twice = reconstruct_from_components(scores, loadings, mean, {3, 1, 1}, nullptr, false);
    // Number 3 means column 2 of the scores and row 2 of the loadings. Component 1 is listed twice
    // and so is added twice. The mean is left out, as the last argument was false.
    const Eigen::MatrixXd expect = scores.col(2) * loadings.row(2) + 2 * scores.col(0) * loadings.row(0);
    EXPECT_LT((twice - expect).cwiseAbs().maxCoeff(), 1e-12);
    // There are five components, so 7 is above the range and 0 below it. With no number left the
    // call fails rather than returning the mean alone.
    EXPECT_EQ(error_of([&] { reconstruct_from_components(scores, loadings, mean, {7}, nullptr); }), "No valid PCs selected.");
    EXPECT_EQ(error_of([&] { reconstruct_from_components(scores, loadings, mean, {0}, nullptr); }), "No valid PCs selected.");
}

TEST_F(PcaTest, StandardisedModelGivesTheSpectraBackEvenWithoutTheMean) {
    TempDir out;
    run_pca_calculation(read_txt, data_file("pca/spectra"), out.path(), 10, true);
    const auto m = LAST_PCA_MODEL.get();
    ASSERT_EQ(m->components(), 6u);
    std::vector<long long> all{1, 2, 3, 4, 5, 6};
    // The components rebuild standardised values; undoing the scaling multiplies by the scale and
    // adds the scaler's own mean. The level of the spectra therefore returns even when add_mean is
    // false.
    for (bool add_mean : {true, false}) {
        const Eigen::MatrixXd r = reconstruct_from_components(m->scores, m->loadings, m->mean_vector, all, &*m->scaler, add_mean);
        EXPECT_LT((r - m->data).cwiseAbs().maxCoeff(), 1e-9) << add_mean;
    }
}

TEST_F(PcaTest, ReconstructionRunWritesOneFilePerSpectrumFromTheRightModel) {
    FakeFolder f;
    f.add("a.txt", {100, 101, 102}, {1, 5, 2});
    f.add("b.txt", {100, 101, 102}, {2, 1, 4});
    f.add("c.txt", {100, 101, 102}, {0, 1, 1});
    TempDir out, recon;

    EXPECT_EQ(error_of([&] { run_reconstruction("1", recon.path()); }), "No PCA model available (cache empty and no model_path).");
    run_pca_calculation(f.loader(), f.dir.path(), out.path(), 2);
    // The result counts the components used, not the files: x is no number, 9 is beyond the two
    // components, and 1, 2 and the repeated 2 make 3. That three files appear as well is because
    // there are three spectra.
    EXPECT_EQ(run_reconstruction(" 1, 2,x,2,9", recon.path()), 3u);
    EXPECT_EQ(test::entries(recon.path()), 3u);
    const std::string text = read_bytes(recon / "a_recon.txt");
    // Searching backwards from position 0 can only match at the start, so this tests how the text
    // begins.
    EXPECT_EQ(text.rfind("100.000000\t", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    // Memory first, whatever the folder says; the disk when told so, or when memory is empty.
    TempDir other;
    EXPECT_EQ(run_reconstruction("1", other.path(), other / "no_model_here"), 1u);
    // The fourth argument puts the disk first, so the missing folder now causes a failure although
    // a model is in memory.
    EXPECT_NE(error_of([&] { run_reconstruction("1", other.path(), other / "no_model_here", true); }), "");
    TempDir from_memory, from_disk;
    run_reconstruction("1,2", from_memory.path());
    LAST_PCA_MODEL.reset();
    // With the memory emptied, the folder of the earlier run supplies the model. The files must
    // match byte for byte, so the archive may not lose precision that shows in the text.
    EXPECT_EQ(run_reconstruction("1,2", from_disk.path(), out.path()), 2u);
    EXPECT_EQ(read_bytes(from_disk / "b_recon.txt"), read_bytes(from_memory / "b_recon.txt"));
    EXPECT_EQ(error_of([&] { run_reconstruction("7", from_disk.path(), out.path()); }), "No valid PCs selected.");
}

TEST_F(PcaTest, FullReconstructionFileHoldsTheInput) {
    FakeFolder f;
    f.add("a.txt", {100, 101, 102}, {1, 5, 2});
    f.add("b.txt", {100, 101, 102}, {2, 1, 4});
    TempDir out, recon;
    run_pca_calculation(f.loader(), f.dir.path(), out.path());
    LAST_PCA_MODEL.reset();  // through the archive
    // The 2 again counts components. Together with the mean they return b.txt as it went in, 2, 1
    // and 4, with x and y both written to six decimals.
    EXPECT_EQ(run_reconstruction("1,2", recon.path(), out.path()), 2u);
    const std::string e = kLineEnd;
    EXPECT_EQ(read_bytes(recon / "b_recon.txt"), "100.000000\t2.000000" + e + "101.000000\t1.000000" + e + "102.000000\t4.000000" + e);
}

// An archive written with our writer from parts, for the reader's refusals.
void write_model(const fs::path& dir, bool use_scaler, bool objects, const std::vector<std::string>& names = {"a", "b"},
                 std::size_t loading_cols = 3) {
    // Two spectra, one component and three axis points, so scores are 2x1 and loadings 1x3. Any
    // loading_cols other than 3 gives an archive whose parts disagree.
    const double x[] = {1, 2, 3}, mean[] = {0, 0, 0}, scores[] = {1, -1}, ev[] = {1}, cv[] = {100};
    const std::vector<double> load(loading_cols, 0.5);
    NpzWriter w;
    w.add_float64("x_common", {3}, x);
    w.add_float64("mean_vector", {3}, mean);
    w.add_float64("scores", {2, 1}, scores);
    w.add_float64("loadings", {1, loading_cols}, load.data());
    w.add_float64("explained_var", {1}, ev);
    w.add_float64("cum_var", {1}, cv);
    w.add_unicode("col_names", names);
    w.add_bool_scalar("use_scaler", use_scaler);
    // Kept apart from use_scaler so that a test can build the contradiction of a model that claims
    // a scaler but stores None for it.
    if (objects) {
        w.add_none_object("scaler_mean");
        w.add_none_object("scaler_std");
    } else {
        w.add_float64("scaler_mean", {3}, x);
        w.add_float64("scaler_std", {3}, x);
    }
    w.write(dir / "pca_model.npz");
}

TEST_F(PcaTest, ArchiveReaderTakesNumpysAndRefusesWhatItCannotTrust) {
    const PcaModel m = load_pca_model_npz(data_file("pca/numpy_model"));
    EXPECT_EQ(m.x_common.values, (std::vector<double>{200, 201, 202, 203}));
    EXPECT_TRUE(m.x_common.is_integer);
    // The name is r, e acute in UTF-8, f. The literal is split because the f would otherwise be
    // read as one more hex digit of the escape.
    EXPECT_EQ(m.col_names, (std::vector<std::string>{"r\xC3\xA9" "f", "s2"}));
    ASSERT_TRUE(m.use_scaler && m.scaler);
    EXPECT_EQ(m.scaler->scale, (std::vector<double>{1, 2, 4, 8}));
    EXPECT_EQ(m.scores(1, 1), 0.5);

    TempDir ok, objects_with_scaler, bad_shape, traversal;
    write_model(ok.path(), false, true);
    // Objects in the scaler entries are no obstacle here: use_scaler is false, so the model simply
    // has no scaler.
    EXPECT_FALSE(load_pca_model_npz(ok.path()).scaler);
    write_model(objects_with_scaler.path(), true, true);
    write_model(bad_shape.path(), false, true, {"a", "b"}, 4);
    // The four refusals below share this start, the full path of the archive, followed by the
    // particular reason.
    const auto prefix = [](const TempDir& d) { return "Cannot read " + (d / "pca_model.npz").string() + ": "; };
    EXPECT_EQ(error_of([&] { load_pca_model_npz(objects_with_scaler.path()); }),
              prefix(objects_with_scaler) + "the entry 'scaler_mean' holds Python objects, which are not read");
    EXPECT_EQ(error_of([&] { load_pca_model_npz(bad_shape.path()); }), prefix(bad_shape) + "'loadings' does not match 'scores' and 'x_common'");
    TempDir none;
    EXPECT_EQ(error_of([&] { load_pca_model_npz(none.path()); }), prefix(none) + "no such file");
    // Holds x_common and nothing else, so the reader gets past the first entry and must name the
    // next one it needs.
    NpzWriter partial;
    const double x[] = {1};
    partial.add_float64("x_common", {1}, x);
    partial.write(none / "pca_model.npz");
    EXPECT_EQ(error_of([&] { load_pca_model_npz(none.path()); }), prefix(none) + "the entry 'mean_vector' is missing");

    // Names from an archive never lead outside the chosen folder.
    write_model(traversal.path(), false, true, {"../escape", "b"});
    TempDir save;
    // Joined to the folder save/in, the name ../escape would end up in save itself, as
    // escape_recon.txt. The run must stop with the message, and the check after it looks for the
    // file in just that place.
    EXPECT_EQ(error_of([&] { run_reconstruction("1", save / "in", traversal.path(), true); }),
              "The model holds a spectrum name that is not a file name: '../escape'");
    EXPECT_FALSE(fs::exists(save / "escape_recon.txt"));
}

}  // namespace
}  // namespace varelix
