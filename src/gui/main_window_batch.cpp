// The main window's batch preprocessing commands: one step applied to every spectrum file of
// a folder, through the shared profile chooser and the folder runner of core/processing/batch.
#include <QStringList>

#include "core/base/files.h"
#include "core/io/loading.h"
#include "core/processing/batch.h"
#include "gui/correction_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/profile_chooser.h"
#include "gui/span_selector.h"

namespace varelix {

namespace {
QString qstr(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The names are read inside the try, but on_selected runs after it, so an exception from the
// command itself is never reported as a failure to read profiles. Cancelling the chooser returns
// without calling on_selected.
void MainWindow::_select_loader_profile(const QString& title, const std::function<void(const QString&)>& on_selected,
                                        const ProfileChooserLook& look, const QString& read_error) {
    QStringList names;
    try {
        // Afresh: the chooser offers what the file holds now.
        const Json profiles = Loading::get_loader_profiles(true);
        for (const std::string& n : Loading::sorted_profile_names(profiles)) names << qstr(n);
    } catch (const std::exception& e) {
        dialogs().error(title, read_error + qstr(e.what()));
        return;
    }
    // The inner scope destroys the chooser before on_selected runs, so the folder boxes and the
    // run that follow never have it behind them. Only the chosen name outlives it.
    QString chosen;
    {
        ProfileChooser chooser(title, names, root(), look);
        if (chooser.exec() != QDialog::Accepted) return;
        chosen = chooser.chosen_profile();
    }
    on_selected(chosen);
}

// Each stage can end the command before the next one starts: profile, input folder, output folder,
// file list, run. The workspace is not touched; the range and the step arrive as arguments.
void MainWindow::_batch_process_folder(const QString& profile_name, const BatchStep& step,
                                       const std::optional<XRange>& limits, const std::string& output_format) {
    const std::string name = profile_name.toStdString();
    Json profile;
    try {
        // Resolved before the folders are asked for, so a profile that cannot be used is reported
        // before the user picks anything.
        profile = batch_resolve_profile(name);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Batch"), qstr(e.what()));
        return;
    }
    const QString in_dir = ask_folder(FolderKind::Spectra, QStringLiteral("Select Input Directory with Spectra (") +
                                                               profile_name + QLatin1Char(')'));
    // An empty string means the folder box was cancelled; the command then ends without a message,
    // here and for the output folder.
    if (in_dir.isEmpty()) return;
    const QString out_dir = ask_folder(FolderKind::Outputs, QStringLiteral("Select Output Directory for Processed Spectra"));
    if (out_dir.isEmpty()) return;

    // The paths travel as UTF-8 and are converted explicitly, because building a filesystem path
    // straight from a std::string would use the narrow system encoding on Windows and break
    // non-ASCII folder names.
    const std::filesystem::path in_path = utf8_to_path(in_dir.toStdString());
    const std::filesystem::path out_path = utf8_to_path(out_dir.toStdString());
    BatchSummary summary;
    try {
        const std::vector<std::filesystem::path> inputs = list_batch_inputs(in_path, profile);
        // With no matching file the run is never started, so the user gets this message instead of
        // a "Batch Done" box.
        if (inputs.empty()) {
            dialogs().info(QStringLiteral("Batch"), qstr(batch_no_files_message(profile, in_path)));
            return;
        }
        BatchOptions options;
        options.limits = limits;
        options.output_format = output_format;
        summary = batch_process_folder(profile, name, inputs, out_path, step, options);
    } catch (const std::exception& e) {
        // Files that fail are skipped inside the run; this is the folder itself failing.
        dialogs().error(QStringLiteral("Batch"), qstr(e.what()));
        return;
    }
    // Also reached when single files failed: the skipped ones and the number found go into the
    // box's details.
    dialogs().info(QStringLiteral("Batch Done"), qstr(batch_done_message(out_path)),
                   qstr(batch_skip_details(summary.skipped, summary.found)));
}

// Unlike the subtraction commands, this one leaves the active filter on, since that filter is what
// it applies to the files.
void MainWindow::batch_filtering() {
    if (!ws_.active_filter) {
        dialogs().warning(QStringLiteral("No active filter"),
                          QStringLiteral("No filter defined, please select the filter and its parameters"));
        return;
    }
    // The filter as it is now, whatever happens to the active one while the chooser is open.
    const ActiveFilter filter = *ws_.active_filter;
    disable_compare();
    _select_loader_profile(QStringLiteral("Batch Filtering"), [this, filter](const QString& profile) {
        // The filter was copied when the command started, but the zoom range is read here, once a
        // profile is confirmed. It may be unset, in which case the files are not cut.
        _batch_process_folder(profile, batch_filter_step(filter.function_name, filter.params), ws_.batch_xlim);
    });
}

// With a zoom range of 200 to 800, each file is first cut to those limits and the minimum step
// then works on the cut spectrum. Cancelling the chooser does not undo the two disable calls.
void MainWindow::batch_sub_min() {
    disable_compare();
    disable_filter();
    _select_loader_profile(QStringLiteral("Batch Subtract Minimum"), [this](const QString& profile) {
        _batch_process_folder(profile, batch_minimum_step(), ws_.batch_xlim);
    });
}

void MainWindow::batch_sub_linear() {
    disable_compare();
    disable_filter();
    _select_loader_profile(QStringLiteral("Batch Subtract Linear"), [this](const QString& profile) {
        _batch_process_folder(profile, batch_linear_step(), ws_.batch_xlim);
    });
}

void MainWindow::batch_sub_spectrum() {
    if (!ws_.display_data || ws_.display_data->empty()) {
        dialogs().warning(QStringLiteral("No data to subtract"),
                          QStringLiteral("Please open the spectrum you want to batch subtract (and zoom to the "
                                         "region of interest)."));
        return;
    }
    // The spectrum as cut and processed on screen, unfiltered.
    ws_.substract_data = *ws_.display_data;
    // A copy of its own for the step, taken before the disable calls below, so later changes to
    // the workspace cannot alter what is subtracted.
    const Spectrum reference = *ws_.substract_data;
    disable_compare();
    disable_filter();
    _select_loader_profile(QStringLiteral("Batch Subtract Spectrum"), [this, reference](const QString& profile) {
        _batch_process_folder(profile, batch_subtract_step(reference), ws_.batch_xlim);
    });
}

void MainWindow::batch_sub_baseline() {
    _batch_correction(CorrectionWindow::Kind::Baseline, [](const std::string& method, const CorrectionValues& values) {
        return batch_baseline_step(method, values);
    });
}

void MainWindow::batch_remove_spikes() {
    // The spike step has no choice of method, so the method name the window passes is ignored.
    _batch_correction(CorrectionWindow::Kind::Spikes,
                      [](const std::string&, const CorrectionValues& values) { return batch_despike_step(values); });
}

void MainWindow::_batch_correction(CorrectionWindow::Kind kind,
                                   const std::function<BatchStep(const std::string&, const CorrectionValues&)>& make_step) {
    // Filled by the window's callback and read after the window closes. Both variables are
    // declared outside the scope because the callback holds references to them and the chooser
    // below still needs them.
    std::optional<BatchStep> step;
    QString title;
    {
        // The preview shows the displayed spectrum, as cut and processed on screen, when there is one.
        CorrectionWindow window(
            root(), kind, ws_.display_data,
            [&](const std::string& method, const CorrectionValues& values) {
                // An exception must not leave this callback: it becomes an error box and a false
                // result, which tells the window that the values were refused.
                try {
                    // Checks the values, so a wrong one is refused here rather than skipping every file.
                    step = make_step(method, values);
                } catch (const std::exception& e) {
                    dialogs().error(title, qstr(e.what()));
                    return false;
                }
                return true;
            },
            CorrectionWindow::Purpose::Batch);
        // Set after construction because the window supplies its own title; the callback reads it
        // by reference, so an error box raised during exec() carries the same title.
        title = window.windowTitle();
        if (window.exec() != QDialog::Accepted || !step) return;
    }
    _select_loader_profile(title, [this, step = *step](const QString& profile) {
        _batch_process_folder(profile, step, ws_.batch_xlim);
    });
}

// Runs in two passes when no region is kept: the first arms the selection and returns, and the
// drag calls this method again. A later use finds the region and goes straight to the chooser.
void MainWindow::_batch_norm_dialog() {
    if (!batch_norm_region_) {
        dialogs().info(QStringLiteral("Batch Normalize"), QStringLiteral("Select normalization region by dragging on the plot."));
        _enable_batch_norm_selector();
        return;
    }
    const XRange region = *batch_norm_region_;
    _select_loader_profile(QStringLiteral("Batch Normalize Spectra"), [this, region](const QString& profile) {
        _batch_process_folder(profile, batch_normalize_step(region.first, region.second), ws_.batch_xlim);
    });
}

void MainWindow::_enable_batch_norm_selector() {
    // Cleared before arming, so if the selection is disarmed without a drag, the next use of the
    // command asks for a region again.
    batch_norm_region_.reset();
    // Only one span selection is armed at a time: the zoom or normalisation pick goes, with its
    // caption.
    _disable_zoom();
    _arm_span_selector([this](double xmin, double xmax) {
        // The region must be stored before the dialog method is called again, or that call would
        // find none and arm another selection. A drag from 500 to 600 stores {500, 600}, and the
        // second pass builds the normalise step from those two values.
        batch_norm_region_ = XRange{xmin, xmax};
        _drop_span_selector();
        _batch_norm_dialog();
    });
}

}  // namespace varelix
