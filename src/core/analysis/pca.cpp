/*
 * Runs a principal component analysis over a folder of spectra and rebuilds spectra from chosen
 * components. run_pca_calculation loads the files onto one shared x axis, decomposes the matrix,
 * writes tables, loading texts, optional figures and the model archive, and then puts the model
 * into LAST_PCA_MODEL. run_reconstruction takes that cached model or reads an archive, multiplies
 * scores by loadings and undoes centring and scaling in reverse order. Throughout, scores hold one
 * spectrum per row and loadings one component per row.
 */
#include "core/analysis/pca.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"
#include "core/io/npz.h"
#include "core/processing/batch.h"
#include "core/report/table_writers.h"

namespace fs = std::filesystem;

namespace varelix {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// ---- LAST_PCA_MODEL ---------------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so the mutex and the slot below are ready even
// when another global's constructor touches the cache before this unit's globals are initialised.
std::mutex& last_model_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const PcaModel>& last_model_slot() {
    static std::shared_ptr<const PcaModel> slot;
    return slot;
}
}  // namespace

LastPcaModel LAST_PCA_MODEL;

// The caller gets its own shared_ptr, copied under the lock. The model it points to is const and
// stays alive for that caller even if another run replaces or resets the cache meanwhile.
std::shared_ptr<const PcaModel> LastPcaModel::get() const {
    std::lock_guard lock(last_model_mutex());
    return last_model_slot();
}

void LastPcaModel::set(std::shared_ptr<const PcaModel> model) {
    std::lock_guard lock(last_model_mutex());
    last_model_slot() = std::move(model);
}

void LastPcaModel::reset() { set(nullptr); }

// ---- Inputs -----------------------------------------------------------------------------------

std::vector<fs::path> list_pca_inputs(const fs::path& input_folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code form keeps a missing or unreadable folder from throwing here; it leaves the
    // list empty and ends in the same message as a folder without matching files. The order of the
    // list matters later, as the first file sets the x axis for the run.
    if (fs::is_directory(input_folder, ec)) files = list_files_by_suffix(input_folder, {".txt", ".csv", ".xlsx", ".xls"});
    if (files.empty()) throw Error("No files found in " + path_to_utf8(input_folder));
    return files;
}

// Keeps the order and the number of names, so entry i still belongs to spectrum i. A name is
// changed if it occurred before or if an earlier renaming already took it: "a", "a", "a_1" gives
// "a", "a_1", "a_1_1".
std::vector<std::string> unique_names(const std::vector<std::string>& names) {
    std::map<std::string, std::size_t> seen;
    std::set<std::string> used;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        std::size_t& count = seen[name];  // earlier occurrences of this name
        std::string unique = name;
        if (count > 0 || used.count(name)) {
            // Counting on past a name already taken ("a", "a_1", "a" must not give "a_1" twice,
            // or one reconstruction file would overwrite the other).
            std::size_t c = std::max<std::size_t>(count, 1);
            do {
                unique = name + "_" + std::to_string(c++);
            } while (used.count(unique));
        }
        // Counts the name as it came in, not the renamed form, so that the next occurrence starts
        // its search at a higher suffix and skips numbers already tried.
        ++count;
        used.insert(unique);
        out.push_back(std::move(unique));
    }
    return out;
}

// ---- Decomposition ----------------------------------------------------------------------------

namespace {

// Singular values (descending) and right singular vectors (columns of V) of the centred matrix,
// by the cheaper route: a matrix much taller than wide is first reduced to its R factor (V and S
// are R's), one much wider than tall is handled through its transpose's QR (V = Q W).
void thin_svd(const Eigen::MatrixXd& c, Eigen::VectorXd& s, Eigen::MatrixXd& v) {
    const Eigen::Index n = c.rows(), p = c.cols();
    auto check = [](const Eigen::BDCSVD<Eigen::MatrixXd>& svd) {
        if (svd.info() != Eigen::Success) throw Error("The singular value decomposition did not converge.");
    };
    // C = Q R with orthonormal Q gives C^T C = R^T R, so R has the same singular values and right
    // vectors as C. For 1000 spectra of 200 points the decomposition then works on a 200 x 200
    // matrix instead of 1000 x 200. The QR does not pivot columns, so the rows of V need no
    // reordering.
    if (n >= 2 * p) {
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(c);
        // matrixQR packs the Householder vectors below the diagonal; the triangular view replaces
        // them with zeros, without which the decomposition would see a different matrix.
        const Eigen::MatrixXd r = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
        Eigen::BDCSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeThinV);
        check(svd);
        s = svd.singularValues();
        v = svd.matrixV();
    } else if (p >= 2 * n) {
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(c.transpose());
        const Eigen::MatrixXd r = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
        // C = R^T Q^T; R^T = U S W^T gives V = Q W, and W are the left vectors of R.
        Eigen::BDCSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeThinU);
        check(svd);
        s = svd.singularValues();
        // V = Q [W; 0]: applying the reflectors to the padded W never forms the p x p Q.
        v = Eigen::MatrixXd::Zero(p, n);
        // The small problem is n x n, so W fills only the top n rows and the rest stay zero until
        // Q spreads them over all p points. For 10 spectra of 2000 points, V becomes 2000 x 10.
        v.topRows(n) = svd.matrixU();
        v.applyOnTheLeft(qr.householderQ());
    } else {
        Eigen::BDCSVD<Eigen::MatrixXd> svd(c, Eigen::ComputeThinV);
        check(svd);
        s = svd.singularValues();
        v = svd.matrixV();
    }
}

}  // namespace

// Works on copies and leaves data untouched. The returned model lacks x_common, col_names and
// data, which this function cannot know or does not store; run_pca_calculation fills them in
// before it writes anything.
PcaModel compute_pca(const Eigen::MatrixXd& data, std::size_t n_components, bool use_scaler) {
    const Eigen::Index n = data.rows(), p = data.cols();
    if (n < 2) throw Error("PCA needs at least 2 spectra; " + std::to_string(n) + " found.");
    if (p < 1) throw Error("PCA needs at least one data point per spectrum.");
    if (!data.allFinite()) throw Error("The spectrum matrix holds non-finite values.");

    PcaModel m;
    m.use_scaler = use_scaler;
    Eigen::MatrixXd a = data;
    if (use_scaler) {
        PcaStandardisation st;
        st.mean.resize(static_cast<std::size_t>(p));
        st.scale.resize(static_cast<std::size_t>(p));
        for (Eigen::Index j = 0; j < p; ++j) {
            const double mean = a.col(j).mean();
            // Compared exactly instead of testing the deviation for zero, because rounding in the
            // mean can leave a constant column with a tiny nonzero deviation, and dividing by that
            // would blow up noise. A constant column gets scale 1 and so ends at about zero.
            const bool constant = (a.col(j).array() == a(0, j)).all();
            // The divisor is n here, whereas the component variances further down use n - 1. For
            // the values 1 and 3 the mean is 2 and the deviation sqrt(2 / 2) = 1, giving -1 and 1.
            const double sd = constant ? 1.0 : std::sqrt((a.col(j).array() - mean).square().sum() / static_cast<double>(n));
            st.mean[static_cast<std::size_t>(j)] = mean;
            st.scale[static_cast<std::size_t>(j)] = sd;
            a.col(j) = (a.col(j).array() - mean) / sd;
        }
        m.scaler = std::move(st);
    }

    // Taken after any standardisation, so mean_vector belongs to the scaled data and is then close
    // to zero. Reconstruction has to add it before it undoes the scaling.
    const Eigen::RowVectorXd mean = a.colwise().mean();
    m.mean_vector.assign(mean.data(), mean.data() + p);
    const Eigen::MatrixXd c = a.rowwise() - mean;

    Eigen::VectorXd s;
    Eigen::MatrixXd v;
    thin_svd(c, s, v);

    // Sign rule: each component's loading entry of largest magnitude is made positive.
    for (Eigen::Index j = 0; j < v.cols(); ++j) {
        Eigen::Index arg = 0;
        double best = -1.0;
        for (Eigen::Index i = 0; i < p; ++i) {
            const double mag = std::fabs(v(i, j));
            // The strict comparison lets the first of equal magnitudes decide, and starting from
            // -1 means that even an all-zero column has a valid index. A loading of (0.6, -0.8)
            // becomes (-0.6, 0.8).
            if (mag > best) {
                best = mag;
                arg = i;
            }
        }
        if (v(arg, j) < 0) v.col(j) = -v.col(j);
    }

    // Asking for more components than the matrix can give is not an error: 10 components from 4
    // spectra of 500 points are cut to 4.
    const std::size_t k = std::min({n_components, static_cast<std::size_t>(n), static_cast<std::size_t>(p)});
    const auto kk = static_cast<Eigen::Index>(k);
    m.loadings = v.leftCols(kk).transpose();
    // Projected onto the loadings after their signs are settled, so scores and loadings agree in
    // sign and their product still rebuilds the centred data.
    m.scores = c * m.loadings.transpose();

    const Eigen::ArrayXd var = s.array().square() / static_cast<double>(n - 1);
    // Sums over all components, not just the kept ones. With variances 6, 3 and 1 and two kept,
    // explained_var is 0.6 and 0.3 as fractions, while cum_var is 60 and 90 as percentages and
    // stays below 100.
    const double total = var.sum();
    double running = 0.0;
    for (Eigen::Index j = 0; j < kk; ++j) {
        const double ratio = var(j) / total;
        m.explained_var.push_back(ratio);
        running += ratio;
        m.cum_var.push_back(running * 100.0);
    }
    return m;
}

// ---- Files ------------------------------------------------------------------------------------

std::string loading_text(const Column& x, const Eigen::RowVectorXd& loading) {
    std::string out;
    // Stops at the shorter of the two, so a length mismatch drops the surplus points instead of
    // reading past an end.
    const std::size_t n = std::min(x.size(), static_cast<std::size_t>(loading.size()));
    out.reserve(n * 28);
    for (std::size_t i = 0; i < n; ++i) {
        out += num::fixed(x[i], 6);
        out += '\t';
        out += num::fixed(loading(static_cast<Eigen::Index>(i)), 8);
        out += kLineEnd;
    }
    return out;
}

void save_pca_model_npz(const PcaModel& m, const fs::path& path) {
    const std::size_t n = static_cast<std::size_t>(m.scores.rows());
    const std::size_t k = m.components();
    const std::size_t p = m.x_common.size();
    NpzWriter w;
    // The axis is stored as integers only if it is flagged so and each value survives the
    // conversion exactly. A single 400.5 sends the whole axis to the float branch, as does a NaN,
    // which fails both comparisons. The magnitude limit keeps the cast within 64 bits.
    const bool whole = m.x_common.is_integer &&
                       std::all_of(m.x_common.values.begin(), m.x_common.values.end(),
                                   [](double v) { return std::fabs(v) < 9.0e18 && v == std::trunc(v); });
    if (whole) {
        std::vector<std::int64_t> xi(m.x_common.values.begin(), m.x_common.values.end());
        w.add_int64("x_common", {p}, xi.data());
    } else {
        w.add_float64("x_common", {p}, m.x_common.values.data());
    }
    w.add_float64("mean_vector", {m.mean_vector.size()}, m.mean_vector.data());
    // Eigen matrices are column-major by default, while the writer gets a bare pointer and a
    // shape. For rows (1 2 3) and (4 5 6) the default memory order is 1 4 2 5 3 6; this copy lays
    // it out as 1 2 3 4 5 6, the order in which load_pca_model_npz maps it back.
    const RowMajorMatrix scores = m.scores;
    w.add_float64("scores", {n, k}, scores.data());
    const RowMajorMatrix loadings = m.loadings;
    w.add_float64("loadings", {k, static_cast<std::size_t>(m.loadings.cols())}, loadings.data());
    w.add_float64("explained_var", {m.explained_var.size()}, m.explained_var.data());
    w.add_float64("cum_var", {m.cum_var.size()}, m.cum_var.data());
    w.add_unicode("col_names", m.col_names);
    w.add_bool_scalar("use_scaler", m.use_scaler);
    if (m.use_scaler && m.scaler) {
        w.add_float64("scaler_mean", {m.scaler->mean.size()}, m.scaler->mean.data());
        w.add_float64("scaler_std", {m.scaler->scale.size()}, m.scaler->scale.data());
    } else {
        // Both scaler entries exist in every archive, with None marking a model without
        // standardisation, so the set of names does not depend on the settings.
        w.add_none_object("scaler_mean");
        w.add_none_object("scaler_std");
    }
    w.write(path);
}

namespace {

std::vector<double> as_doubles(const NpyArray& a) {
    if (a.kind == NpyArray::Kind::Float) return a.numbers;
    return {a.integers.begin(), a.integers.end()};
}

}  // namespace

// Takes the folder, not the archive itself. Each entry is checked for type, dimensions and
// matching lengths before it is used. The original data matrix is not part of the archive, so data
// stays as default-constructed in the result.
PcaModel load_pca_model_npz(const fs::path& model_dir) {
    const fs::path path = model_dir / "pca_model.npz";
    const std::vector<NpzEntry> entries = read_npz(path);
    // Returns the error instead of throwing it, so each call site has a visible throw and the
    // compiler knows that control ends there.
    auto fail = [&](const std::string& reason) -> Error { return Error("Cannot read " + path_to_utf8(path) + ": " + reason); };
    auto find = [&](const std::string& name) -> const NpyArray& {
        for (const auto& e : entries)
            if (e.name == name) return e.array;
        throw fail("the entry '" + name + "' is missing");
    };
    using Kind = NpyArray::Kind;
    auto want = [&](const std::string& name, std::initializer_list<Kind> kinds, std::size_t ndim) -> const NpyArray& {
        const NpyArray& a = find(name);
        // Tested ahead of the type list so that a None or other Python object gets its own message
        // instead of a general type error.
        if (a.kind == Kind::Object)
            throw fail("the entry '" + name + "' holds Python objects, which are not read");
        if (std::find(kinds.begin(), kinds.end(), a.kind) == kinds.end())
            throw fail("the entry '" + name + "' has the wrong element type");
        if (a.shape.size() != ndim)
            throw fail("the entry '" + name + "' has " + std::to_string(a.shape.size()) + " dimensions, not " + std::to_string(ndim));
        return a;
    };

    PcaModel m;
    const NpyArray& x = want("x_common", {Kind::Float, Kind::Int}, 1);
    m.x_common.values = as_doubles(x);
    m.x_common.is_integer = x.kind == Kind::Int;
    const std::size_t p = m.x_common.size();

    const NpyArray& mean = want("mean_vector", {Kind::Float}, 1);
    const NpyArray& scores = want("scores", {Kind::Float}, 2);
    const NpyArray& loadings = want("loadings", {Kind::Float}, 2);
    const NpyArray& ev = want("explained_var", {Kind::Float}, 1);
    const NpyArray& cv = want("cum_var", {Kind::Float}, 1);
    const NpyArray& names = want("col_names", {Kind::Text}, 1);
    const NpyArray& flag = want("use_scaler", {Kind::Bool}, 0);

    // The shape of scores fixes the number of spectra and components, and the length of x_common
    // fixes the points; the other arrays are measured against these three. The checks must precede
    // the maps below, which read n * k and k * p doubles from raw pointers without bounds checks.
    const std::size_t n = scores.shape[0], k = scores.shape[1];
    if (mean.shape[0] != p) throw fail("'mean_vector' does not match the length of 'x_common'");
    if (loadings.shape[0] != k || loadings.shape[1] != p)
        throw fail("'loadings' does not match 'scores' and 'x_common'");
    if (ev.shape[0] != k || cv.shape[0] != k) throw fail("'explained_var' or 'cum_var' does not match the components");
    if (names.shape[0] != n) throw fail("'col_names' does not match the rows of 'scores'");

    m.mean_vector = mean.numbers;
    m.scores = Eigen::Map<const RowMajorMatrix>(scores.numbers.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(k));
    m.loadings = Eigen::Map<const RowMajorMatrix>(loadings.numbers.data(), static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(p));
    m.explained_var = ev.numbers;
    m.cum_var = cv.numbers;
    m.col_names = names.texts;
    m.use_scaler = flag.integers.at(0) != 0;
    // The scaler entries are looked at only when the flag is set. Otherwise they hold None
    // objects, which want would refuse.
    if (m.use_scaler) {
        const NpyArray& sm = want("scaler_mean", {Kind::Float}, 1);
        const NpyArray& ss = want("scaler_std", {Kind::Float}, 1);
        if (sm.shape[0] != p || ss.shape[0] != p) throw fail("'scaler_mean' or 'scaler_std' does not match 'x_common'");
        m.scaler = PcaStandardisation{sm.numbers, ss.numbers};
    }
    return m;
}

// ---- The run ----------------------------------------------------------------------------------

Table pca_scores_table(const PcaModel& model) {
    Table t;
    t.add_text_column("file", {model.col_names.begin(), model.col_names.end()});
    for (Eigen::Index j = 0; j < model.scores.cols(); ++j) {
        const Eigen::VectorXd c = model.scores.col(j);
        t.add_number_column("PC" + std::to_string(j + 1), std::vector<double>(c.data(), c.data() + c.size()));
    }
    return t;
}

namespace {

void make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Both tests are needed: the error code covers a failed creation, and the directory test
    // catches a path that exists but is a file even where creation reported no error.
    if (ec || !fs::is_directory(folder)) {
        throw Error("Cannot create the folder " + path_to_utf8(folder) + ": " +
                    (ec ? ec.message() : std::string("a file of that name is in the way")));
    }
}

}  // namespace

fs::path run_pca_calculation(const PcaLoader& loader_func, const fs::path& input_folder, const fs::path& output_folder,
                             std::size_t n_components, bool use_scaler, const PcaRunOptions& options) {
    using Phase = PcaProgress::Phase;
    auto report = [&](Phase phase, std::size_t done, std::size_t total) {
        // The label is picked by the phase's numeric value, so this list has to stay in the order
        // of the Phase enumerators.
        static constexpr const char* kLabels[] = {"Reading spectra", "Decomposing", "Writing plots"};
        if (options.progress) options.progress(PcaProgress{phase, kLabels[static_cast<int>(phase)], done, total});
    };
    auto check_cancel = [&] {
        // Cancelling unwinds through an exception. Files already written stay on disk, but the
        // cached model is still the previous one, since it is replaced only at the very end.
        if (options.cancel && options.cancel->load()) throw Error("PCA cancelled.");
    };

    const std::vector<fs::path> files = list_pca_inputs(input_folder);
    Column x_common;
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;
    rows.reserve(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        check_cancel();
        report(Phase::Reading, f, files.size());
        const LoadResult r = loader_func(files[f]);
        Column x;
        x.is_integer = r.data.x.is_integer;
        std::vector<double> y;
        const std::size_t len = std::min(r.data.x.size(), r.data.y.size());
        x.values.reserve(len);
        y.reserve(len);
        for (std::size_t i = 0; i < len; ++i) {
            // A point is dropped if either coordinate is not finite, which also shortens x. If the
            // first file has x = 1, 2, 3 and a later one has NaN as its y at 2, the later axis
            // becomes 1, 3 and the file is refused as a mismatch.
            if (std::isfinite(r.data.x[i]) && std::isfinite(r.data.y[i])) {
                x.values.push_back(r.data.x[i]);
                y.push_back(r.data.y[i]);
            }
        }
        // The first file's finite points define the axis, and later ones must match it exactly,
        // without tolerance. This also guarantees that each row has p values, which the unchecked
        // maps into the matrix rely on.
        if (f == 0) {
            if (x.empty()) throw Error("No finite data points in " + r.base_name);
            x_common = std::move(x);
        } else if (x.values != x_common.values) {
            throw Error("X mismatch in " + r.base_name);
        }
        rows.push_back(std::move(y));
        names.push_back(name_without_extension(r.base_name));
    }
    report(Phase::Reading, files.size(), files.size());

    const auto n = static_cast<Eigen::Index>(rows.size());
    const auto p = static_cast<Eigen::Index>(x_common.size());
    Eigen::MatrixXd data(n, p);
    for (Eigen::Index i = 0; i < n; ++i) data.row(i) = Eigen::Map<const Eigen::RowVectorXd>(rows[static_cast<std::size_t>(i)].data(), p);
    // The values now live in the matrix, so the per-file copies are released before the
    // decomposition makes working copies of its own.
    rows.clear();

    check_cancel();
    report(Phase::Decomposing, 0, 1);
    auto model = std::make_shared<PcaModel>(compute_pca(data, n_components, use_scaler));
    // Moved only once compute_pca has read it. The model can still be changed here; after it goes
    // into the cache it is reachable only as const.
    model->data = std::move(data);
    model->x_common = std::move(x_common);
    model->col_names = unique_names(names);
    report(Phase::Decomposing, 1, 1);

    const std::size_t k = model->components();
    // One plot per pair of components, one per loading and the scree plot: for k = 3 that is 3 + 3
    // + 1 = 7.
    const std::size_t plots = k * (k - 1) / 2 + k + 1;
    std::size_t drawn = 0;
    make_folder(output_folder);
    if (options.figures) {
        report(Phase::Writing, drawn, plots);
        options.figures->scree(output_folder / "scree_plot.png", *model);
    }
    ++drawn;
    const fs::path scores_dir = output_folder / "scores";
    make_folder(scores_dir);
    write_table_xlsx(scores_dir / "scores.xlsx", pca_scores_table(*model));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < k; ++j, ++drawn) {
            // The loop still advances drawn on this path, so without figures the count continues
            // from the right place: with k = 3 the loadings start at 4 of 7 either way. The table
            // and the loading texts do not depend on figures.
            if (!options.figures) continue;
            check_cancel();
            report(Phase::Writing, drawn, plots);
            const std::string file = "scores_PC" + std::to_string(i + 1) + "_PC" + std::to_string(j + 1) + ".png";
            options.figures->score_pair(scores_dir / file, *model, i, j);
        }
    }
    const fs::path loadings_dir = output_folder / "loadings";
    make_folder(loadings_dir);
    for (std::size_t i = 0; i < k; ++i, ++drawn) {
        check_cancel();
        report(Phase::Writing, drawn, plots);
        const std::string pc = "PC" + std::to_string(i + 1);
        write_file_atomic(loadings_dir / (pc + "_loading.txt"),
                          loading_text(model->x_common, model->loadings.row(static_cast<Eigen::Index>(i))));
        if (options.figures) options.figures->loading(loadings_dir / ("loading_" + pc + ".png"), *model, i);
    }
    report(Phase::Writing, plots, plots);
    save_pca_model_npz(*model, output_folder / "pca_model.npz");

    // Comes after the last write, so a run that fails or is cancelled earlier leaves the previous
    // model available to run_reconstruction.
    LAST_PCA_MODEL.set(std::move(model));
    return output_folder;
}

// ---- Reconstruction ---------------------------------------------------------------------------

Eigen::MatrixXd reconstruct_from_components(const Eigen::MatrixXd& scores, const Eigen::MatrixXd& loadings,
                                            const std::vector<double>& mean_vector,
                                            const std::vector<long long>& comps_1based,
                                            const PcaStandardisation* scaler, bool add_mean) {
    const long long k = static_cast<long long>(loadings.rows());
    std::vector<Eigen::Index> kept;
    for (long long c : comps_1based) {
        // Numbers outside 1 to k are skipped without an error; only a list with nothing usable is
        // refused. With three components, 1, 3 and 7 keep the rows 0 and 2.
        if (c >= 1 && c <= k) kept.push_back(static_cast<Eigen::Index>(c - 1));
    }
    if (kept.empty()) throw Error("No valid PCs selected.");

    const auto m = static_cast<Eigen::Index>(kept.size());
    Eigen::MatrixXd s(scores.rows(), m);
    Eigen::MatrixXd l(m, loadings.cols());
    for (Eigen::Index i = 0; i < m; ++i) {
        s.col(i) = scores.col(kept[static_cast<std::size_t>(i)]);
        l.row(i) = loadings.row(kept[static_cast<std::size_t>(i)]);
    }
    Eigen::MatrixXd r = s * l;
    const Eigen::Index p = r.cols();
    // The mean goes in before the scaling is undone because it was taken from the standardised
    // data. If its length does not match the loadings, this step is passed over.
    if (add_mean && static_cast<Eigen::Index>(mean_vector.size()) == p)
        r.rowwise() += Eigen::Map<const Eigen::RowVectorXd>(mean_vector.data(), p);
    // Inverts (value - mean) / scale: a standardised 0.5 with scale 2 and mean 10 returns to 11.
    // This happens even when add_mean is false, as that flag governs only the PCA mean.
    if (scaler && static_cast<Eigen::Index>(scaler->scale.size()) == p && static_cast<Eigen::Index>(scaler->mean.size()) == p) {
        r.array().rowwise() *= Eigen::Map<const Eigen::RowVectorXd>(scaler->scale.data(), p).array();
        r.rowwise() += Eigen::Map<const Eigen::RowVectorXd>(scaler->mean.data(), p);
    }
    return r;
}

std::vector<long long> parse_pc_list(const std::string& pc_list) {
    std::vector<long long> out;
    std::size_t start = 0;
    // The comparison includes the end position, so an empty text or one ending in a comma yields a
    // last empty piece, which is then skipped.
    while (start <= pc_list.size()) {
        std::size_t end = pc_list.find(',', start);
        if (end == std::string::npos) end = pc_list.size();
        std::string_view piece(pc_list.data() + start, end - start);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
        // Pieces that are not purely digits are ignored rather than refused, signs included: "1,
        // x, -2, 3" gives 1 and 3.
        const bool digits = !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            long long v = 0;
            for (char c : piece) {
                const int d = c - '0';
                // Tests before multiplying, as signed overflow is undefined. A number too large is
                // pinned to the maximum, which lies beyond any real component count and is
                // therefore filtered out later.
                if (v > (std::numeric_limits<long long>::max() - d) / 10) {
                    v = std::numeric_limits<long long>::max();
                    break;
                }
                v = v * 10 + d;
            }
            out.push_back(v);
        }
        start = end + 1;
    }
    return out;
}

std::size_t run_reconstruction(const std::string& pc_list, const fs::path& save_folder, const fs::path& model_path,
                               bool force_from_disk, bool add_mean) {
    std::shared_ptr<const PcaModel> model;
    // A forced read needs a path; without one the cached model is used even when force_from_disk
    // is set. Unforced, the cache comes first and the archive serves only when the cache is empty.
    // model_path names the folder that holds pca_model.npz.
    if (force_from_disk && !model_path.empty()) {
        model = std::make_shared<PcaModel>(load_pca_model_npz(model_path));
    } else if (auto last = LAST_PCA_MODEL.get()) {
        model = std::move(last);
    } else if (!model_path.empty()) {
        model = std::make_shared<PcaModel>(load_pca_model_npz(model_path));
    } else {
        throw Error("No PCA model available (cache empty and no model_path).");
    }

    const std::vector<long long> pcs = parse_pc_list(pc_list);
    const Eigen::MatrixXd r = reconstruct_from_components(model->scores, model->loadings, model->mean_vector, pcs,
                                                          model->scaler ? &*model->scaler : nullptr, add_mean);

    // Names come from the archive, which anyone may have written: none may lead out of the folder.
    for (const auto& name : model->col_names) {
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
            name.find('\0') != std::string::npos)
            throw Error("The model holds a spectrum name that is not a file name: '" + name + "'");
    }
    // Created only after the components and all names have been accepted, so a refused request
    // leaves neither a folder nor a partial set of files.
    make_folder(save_folder);
    const std::size_t p = std::min(model->x_common.size(), static_cast<std::size_t>(r.cols()));
    for (Eigen::Index i = 0; i < r.rows(); ++i) {
        std::string text;
        text.reserve(p * 24);
        for (std::size_t j = 0; j < p; ++j) {
            text += num::fixed(model->x_common[j], 6);
            text += '\t';
            text += num::fixed(r(i, static_cast<Eigen::Index>(j)), 6);
            text += kLineEnd;
        }
        write_file_atomic(save_folder / utf8_to_path(model->col_names[static_cast<std::size_t>(i)] + "_recon.txt"), text);
    }
    const long long k = static_cast<long long>(model->components());
    // Applies the same range test as reconstruct_from_components, so the result is the number of
    // components that went into the sum: "1, 2, 9" with three components returns 2.
    return static_cast<std::size_t>(std::count_if(pcs.begin(), pcs.end(), [&](long long c) { return c >= 1 && c <= k; }));
}

PcaLoader pca_profile_loader(const std::string& profile_name) {
    // The profile name is captured by value, so the loader can outlive the string it was made
    // from.
    return [profile_name](const fs::path& path) { return Loading::load_by_profile(path, profile_name); };
}

std::string pca_done_message(const fs::path& output_folder) {
    return "PCA completed.\nResults saved in:\n" + path_to_utf8(output_folder);
}

// The list is shown as typed, including entries that were skipped, which is why the number
// actually used is given as well.
std::string reconstruction_done_message(const std::string& pc_list, const fs::path& save_folder, std::size_t n_used) {
    return "Reconstruction done using PCs: " + pc_list + "\nSaved to:\n" + path_to_utf8(save_folder) + " and " +
           std::to_string(n_used) + " actually used";
}

}  // namespace varelix
