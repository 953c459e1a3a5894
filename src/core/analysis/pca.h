#pragma once
// Principal component analysis of a folder of spectra that share one X axis, its output folder
// and model archive (pca_model.npz), and the reconstruction of spectra from chosen components.
//
// Layouts: the spectrum matrix is n_samples x n_features (one row per file, in file order);
// scores are n_samples x k; loadings are k x n_features, one unit-length row per component.
// Every failure throws varelix::Error whose what() is the message the user is shown.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/data/spectrum.h"
#include "core/data/table.h"
#include "core/io/loading.h"

namespace varelix {

// The per-column standardisation applied before PCA: x' = (x - mean) / scale, where scale is
// the population standard deviation (divisor n_samples), or 1 for a column that does not vary.
struct PcaStandardisation {
    std::vector<double> mean;
    std::vector<double> scale;
};

struct PcaModel {
    Column x_common;                 // first file's X, non-finite points dropped; keeps is_integer
    Eigen::MatrixXd data;            // the spectrum matrix as read (empty for a model read from disk)
    std::vector<double> mean_vector; // column means of the matrix PCA analysed (after standardisation)
    Eigen::MatrixXd scores;          // n_samples x k
    Eigen::MatrixXd loadings;        // k x n_features
    std::vector<double> explained_var;  // per component: S_j^2 / total over all singular values
    std::vector<double> cum_var;        // running sum of explained_var, in percent
    std::vector<std::string> col_names; // unique spectrum names, in file order
    std::optional<PcaStandardisation> scaler;  // set exactly when use_scaler
    bool use_scaler = false;

    std::size_t components() const { return static_cast<std::size_t>(loadings.rows()); }
};

// The model of the last successful run in this process (null before the first). Replaced by
// each successful run, never by a failed one. Safe to use from any thread.
class LastPcaModel {
public:
    std::shared_ptr<const PcaModel> get() const;
    void set(std::shared_ptr<const PcaModel> model);
    void reset();  // back to "no run yet" (tests)
};
extern LastPcaModel LAST_PCA_MODEL;

// Reads one spectrum file: its X, Y and the file's name without folders.
using PcaLoader = std::function<LoadResult(const std::filesystem::path& path)>;

// The files directly in `input_folder` ending in .txt, .csv, .xlsx or .xls (any letter case),
// sorted by character code. Throws "No files found in {input_folder}" when there is none.
std::vector<std::filesystem::path> list_pca_inputs(const std::filesystem::path& input_folder);

// Names made unique in order: a name seen before gets "_{count of earlier occurrences}".
// {a, a, a} -> {a, a_1, a_2}.
std::vector<std::string> unique_names(const std::vector<std::string>& names);

// Decomposes the n_samples x n_features matrix `data` (at least 2 rows and 1 column), keeping
// k = min(n_components, n_samples, n_features) components. Fills every field but x_common and
// col_names. Sign rule: each loading's entry of largest magnitude (the first on a tie) is
// positive. Throws when the matrix holds too few rows or the decomposition fails.
PcaModel compute_pca(const Eigen::MatrixXd& data, std::size_t n_components, bool use_scaler);

// The text of PC{i}_loading.txt: one line per X "%.6f" TAB "%.8f", platform line ends.
std::string loading_text(const Column& x, const Eigen::RowVectorXd& loading);

// Writes and reads pca_model.npz (entries x_common, mean_vector, scores, loadings, explained_var,
// cum_var, col_names, use_scaler, scaler_mean, scaler_std). The reader never decodes an object
// entry: without standardisation it ignores scaler_mean/scaler_std, with it an object entry is
// refused. Reading throws "Cannot read {path}: {reason}" for a missing, damaged or inconsistent
// archive (an entry missing, of the wrong type or shape).
void save_pca_model_npz(const PcaModel& model, const std::filesystem::path& path);
PcaModel load_pca_model_npz(const std::filesystem::path& model_dir);

// The images of a run. The run calls them in its order of writing; the plot layer implements
// them, so the core needs no drawing code. Each writes its file or throws varelix::Error.
class PcaFigureWriter {
public:
    virtual ~PcaFigureWriter() = default;
    virtual void scree(const std::filesystem::path& path, const PcaModel& model) = 0;
    // Components i < j, from 0.
    virtual void score_pair(const std::filesystem::path& path, const PcaModel& model, std::size_t i, std::size_t j) = 0;
    virtual void loading(const std::filesystem::path& path, const PcaModel& model, std::size_t i) = 0;
};

// The table of scores/scores.xlsx: the text column "file" (the spectrum names), then the
// numeric columns "PC1" ... "PCk", one row per spectrum in file order.
Table pca_scores_table(const PcaModel& model);

struct PcaProgress {
    enum class Phase { Reading, Decomposing, Writing };
    Phase phase = Phase::Reading;
    std::string label;      // "Reading spectra", "Decomposing", "Writing plots"
    std::size_t done = 0;   // files read, decompositions, or images and files written so far
    std::size_t total = 0;
};

struct PcaRunOptions {
    PcaFigureWriter* figures = nullptr;  // nullptr: no images are written
    std::function<void(const PcaProgress&)> progress;  // optional; cannot change the run
    // Optional; checked between files and plots. A raised flag fails the run with
    // "PCA cancelled."; files already written stay and LAST_PCA_MODEL is kept.
    const std::atomic<bool>* cancel = nullptr;
};

// The whole run: reads every input through `loader_func`, keeps the finite points, checks that
// every file has the first file's X ("X mismatch in {name}"), decomposes, writes the output
// folder (created with its parents: scree_plot.png, scores/scores.xlsx, the score plots,
// loadings/, pca_model.npz, in that order) and sets LAST_PCA_MODEL. Returns `output_folder`.
// A loader's or writer's failure fails the run with its own message.
std::filesystem::path run_pca_calculation(const PcaLoader& loader_func, const std::filesystem::path& input_folder,
                                          const std::filesystem::path& output_folder, std::size_t n_components = 10,
                                          bool use_scaler = false, const PcaRunOptions& options = {});

// R = scores[:, c] * loadings[c, :] summed over the valid entries c of `comps_1based`
// (1..k, in order, repetitions counting twice), plus the mean vector when `add_mean`, then the
// standardisation undone (times scale, plus mean) when `scaler` is given, whatever `add_mean`.
// n_samples x n_features. Throws "No valid PCs selected." when no entry is valid.
Eigen::MatrixXd reconstruct_from_components(const Eigen::MatrixXd& scores, const Eigen::MatrixXd& loadings,
                                            const std::vector<double>& mean_vector,
                                            const std::vector<long long>& comps_1based,
                                            const PcaStandardisation* scaler, bool add_mean = true);

// The component numbers of a list such as "3, 1,x,1": the comma-separated pieces, trimmed, that
// are made of ASCII digits only ({3, 1, 1}); others are dropped. A number too large for the type
// becomes its largest value (it names no component).
std::vector<long long> parse_pc_list(const std::string& pc_list);

// Reconstructs every model spectrum from the listed components and writes {name}_recon.txt
// ("%.6f" TAB "%.6f" per X) into `save_folder` (created with its parents). The model: the
// archive in `model_path` when `force_from_disk`, else LAST_PCA_MODEL when set, else the archive
// in `model_path` when it is not empty, else "No PCA model available (cache empty and no
// model_path).". A name that would leave `save_folder` (a separator, "." or "..") is refused.
// Returns how many listed numbers lie within 1..k, repetitions counted.
std::size_t run_reconstruction(const std::string& pc_list, const std::filesystem::path& save_folder,
                               const std::filesystem::path& model_path = {}, bool force_from_disk = false,
                               bool add_mean = true);

// The loader a run uses in the PCA window and varelix-cli: Loading::load_by_profile(path, name).
PcaLoader pca_profile_loader(const std::string& profile_name);

// "PCA completed.\nResults saved in:\n{output_folder}"
std::string pca_done_message(const std::filesystem::path& output_folder);
// "Reconstruction done using PCs: {pc_list}\nSaved to:\n{save_folder} and {n_used} actually used"
std::string reconstruction_done_message(const std::string& pc_list, const std::filesystem::path& save_folder,
                                        std::size_t n_used);

}  // namespace varelix
