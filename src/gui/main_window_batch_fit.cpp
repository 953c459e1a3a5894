// The main window's batch fit (Advanced > "Batch analysis"): the model fitted to every spectrum
// file of a folder through the chain of core/processing/batch_fit, behind a progress window,
// with the images drawn offscreen from the main window's figure code.
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>


#include "core/base/files.h"
#include "core/processing/batch.h"
#include "core/processing/batch_fit.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/profile_chooser.h"
#include "plot/figure.h"

namespace varelix {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

const QString kTitle = QStringLiteral("Batch Fit");

// The main figure follows the run at most this often: the images are drawn offscreen, so the
// run does not wait for the window to repaint each file.
constexpr std::chrono::milliseconds kMainFigureInterval{400};

}  // namespace

void MainWindow::open_batch_fit_window() {
    // Refused before anything is asked or created: every file is cut to the zoom range, and
    // without a model there is nothing to fit.
    if (!ws_.batch_xlim) {
        dialogs().warning(kTitle, QStringLiteral("The batch fit needs a zoom range: every spectrum of the folder is "
                                                 "cut to it before the fit.\n\nPress Zoom and drag over the region "
                                                 "to fit, then start the batch fit again."));
        return;
    }
    if (ws_.components.empty()) {
        dialogs().warning(kTitle, QStringLiteral("No model components defined."));
        return;
    }
    ProfileChooserLook look;
    look.prompt = QStringLiteral("Select input format:");
    look.confirm = QStringLiteral("Run Batch Fit");
    look.size = QSize(190, 120);
    _select_loader_profile(
        kTitle, [this](const QString& profile) { _do_batch_fit_profile(profile); }, look,
        QStringLiteral("Cannot read input loader profiles:\n"));
}

void MainWindow::_do_batch_fit_profile(const QString& profile_name) {
    if (!ws_.batch_xlim || ws_.components.empty()) {
        open_batch_fit_window();  // says why it cannot run
        return;
    }
    const std::string name = profile_name.toStdString();
    BatchFitInputs in;
    try {
        in.profile = batch_fit_resolve_profile(name);
    } catch (const std::exception& e) {
        dialogs().error(kTitle, qstr(e.what()));
        return;
    }
    in.profile_name = name;
    const QString folder =
        ask_folder(FolderKind::Spectra, QStringLiteral("Select folder for batch fit (") + profile_name + QLatin1Char(')'));
    if (folder.isEmpty()) return;
    const std::filesystem::path folder_path = utf8_to_path(folder.toStdString());
    try {
        in.folder = create_batch_fit_folder(folder_path);
        in.files = list_batch_inputs(folder_path, in.profile);
    } catch (const std::exception& e) {
        dialogs().error(kTitle, qstr(e.what()));
        return;
    }
    if (in.files.empty()) {
        dialogs().info(kTitle, qstr(batch_fit_no_files_message(in.profile)));
        return;
    }
    in.workspace = ws_;

    // The images come from a figure of the main figure's size that is never shown.
    Figure image(nullptr);
    image.set_size_inches(fig_->size_inches().width(), fig_->size_inches().height());
    image.set_fast_png(true);

    std::unique_ptr<ProgressHandle> progress = dialogs().progress(
        QStringLiteral("Batch fitting…"), QStringLiteral("Starting batch fit…"), static_cast<int>(in.files.size()), true);
    std::atomic<bool> cancel{false};
    auto last_shown = std::chrono::steady_clock::now() - kMainFigureInterval;
    in.cancel = &cancel;
    in.starting = [&](std::size_t k, std::size_t n, const std::string& file) {
        progress->set_label(QStringLiteral("Fitting %1 (%2/%3)").arg(qstr(file)).arg(k).arg(n));
    };
    in.warn = [](const WorkspaceWarning& w) { dialogs().warning(qstr(w.title), qstr(w.text)); };
    in.save_image = [&](const Workspace& ws, const std::filesystem::path& path) {
        _draw_into(&image, ws);
        image.save(qstr(path_to_utf8(path)), kBatchFitImageDpi);
        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown >= kMainFigureInterval) {
            last_shown = now;
            _draw(ws);  // repainted with the progress window
        }
    };
    in.progress = [&](const BatchProgress& p) {
        progress->set_value(static_cast<int>(p.done));
        if (progress->cancelled()) cancel = true;
    };

    BatchFitRun run;
    try {
        run = batch_fit_files(in);
    } catch (const std::exception& e) {
        progress->finish();
        _restore_figure(ws_);
        dialogs().error(kTitle, qstr(e.what()));
        return;
    }
    progress->finish();
    progress.reset();

    // The last file shown, with the last fit's values in the model; an open builder keeps its
    // blocks, but saving one of them must not bring back the values from before the run.
    ws_ = std::move(run.workspace);
    if (ws_.component_dict.size() == ws_.components.size()) {
        std::size_t i = 0;
        for (auto& entry : ws_.component_dict) entry.second = ws_.components[i++];
    }
    update_composite_plot();

    const QString skipped = qstr(batch_skip_details(run.skipped, run.found));
    if (run.fitted.empty()) {
        dialogs().warning(kTitle, qstr(batch_fit_nothing_message(run)), skipped);
        return;
    }
    std::filesystem::path workbook;
    try {
        workbook = save_batch_fit_summary(run);
    } catch (const std::exception& e) {
        dialogs().error(kTitle, QStringLiteral("Could not save the summary workbook:\n") + qstr(e.what()), skipped);
        return;
    }
    dialogs().info(run.cancelled ? kTitle : QStringLiteral("Batch Fit Complete"),
                   qstr(batch_fit_done_message(run, workbook)), skipped);
}

}  // namespace varelix
