// The main window's preprocessing commands: the zoom range, background subtraction and
// normalisation, the subtraction trigger of the load path, and the smoothing filters.
// Each command runs its workspace transition and takes the result only once it is drawn.
#include <QPushButton>
#include <QStatusBar>

#include "core/base/numbers.h"
#include "core/processing/despike.h"

#include "core/processing/workspace_transitions.h"
#include "gui/correction_window.h"
#include "gui/dialogs.h"
#include "gui/filter_window.h"
#include "gui/main_window.h"
#include "gui/plot_config_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "plot/plotting.h"

namespace varelix {

namespace {

// Most commands here hand a transition to a shared runner, which computes a new workspace, shows
// its warnings, draws it and only then puts it in ws_. A failure at any of these steps leaves the
// old workspace in place. Zoom and normalisation first arm a span selector on the figure and run
// their transition when a drag ends; they share one flag, one selector and one button caption. The
// correction and filter windows call back into the same runner, so their results follow the same
// path.
QString qstr(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Shared steps -----------------------------------------------------------------------------

bool MainWindow::_commit_and_redraw(Workspace next) {
    // The candidate is drawn while ws_ still holds the old state, so a drawing failure can be
    // undone by redrawing from ws_. The move comes only after the drawing has succeeded.
    try {
        _draw(next);
    } catch (const std::exception& e) {
        _restore_figure(ws_);
        dialogs().error(QStringLiteral("Error"), QStringLiteral("Failed to update plot: ") + qstr(e.what()));
        return false;
    }
    ws_ = std::move(next);
    fig_->show();
    return true;
}

void MainWindow::_set_zoom_caption(const QString& caption) {
    // The button is looked up by name and may not be found, in which case the caption is simply
    // left alone.
    if (QPushButton* b = button(QStringLiteral("Zoom"))) b->setText(caption);
}

SpanSelector* MainWindow::span_selector() const { return armed_span_.data(); }

// The figure has one selector at a time, so arming a new one first drops the old one and with it
// whatever command was waiting for a drag.
void MainWindow::_arm_span_selector(std::function<void(double, double)> on_select) {
    _drop_span_selector();
    armed_span_ = new SpanSelector(
        fig_,
        [on_select = std::move(on_select)](double xmin, double xmax) {
            // A click without dragging selects nothing.
            if (!(xmin < xmax)) return;
            // The callback is reached only with xmin below xmax: a click at 500 gives 500 to 500
            // and is ignored, while the selector stays armed for another try.
            on_select(xmin, xmax);
        },
        this);
}

void MainWindow::_drop_span_selector() {
    if (!armed_span_) return;
    SpanSelector* s = armed_span_.data();
    // The member is cleared before the selector is shut down, so code that asks for the armed
    // selector from here on finds none.
    armed_span_ = nullptr;
    // Deleted later: this may run inside the selector's own report of a drag. It stops
    // watching the figure at once, so a figure that goes first never reaches it.
    s->set_active(false);
    if (Figure* f = s->figure()) f->removeEventFilter(s);
    s->deleteLater();
}

// Returns true only when the new workspace has been drawn and stored. An exception from the
// transition shows the prefix followed by its message, and the drawing step reports its own
// errors. The transition runs before this returns, which is why callers can capture their
// arguments by reference.
bool MainWindow::_run_transition(const std::function<WorkspaceUpdate()>& transition, const QString& error_title,
                                 const QString& error_prefix) {
    WorkspaceUpdate update;
    try {
        update = transition();
    } catch (const std::exception& e) {
        dialogs().error(error_title, error_prefix + qstr(e.what()));
        return false;
    }
    // A false result means the update is refused after its messages are shown. The workspace is
    // dereferenced only past this point, so the order of the two statements matters.
    if (!_show_warnings(update)) return false;
    return _commit_and_redraw(std::move(*update.workspace));
}

// ---- Zoom range -------------------------------------------------------------------------------

void MainWindow::toggle_zoom() {
    // A second press while a selection is waiting cancels it. The flag is shared with
    // norm_spectrum, so this also cancels a waiting normalisation.
    if (ws_.zoom_enabled) {
        _disable_zoom();
        return;
    }
    ws_.zoom_enabled = true;
    _arm_span_selector([this](double xmin, double xmax) { _apply_zoom_and_disable(xmin, xmax); });
    _set_zoom_caption(QStringLiteral("Zoom (ON)"));
}

void MainWindow::_disable_zoom() {
    ws_.zoom_enabled = false;
    _drop_span_selector();
    _set_zoom_caption(QStringLiteral("Zoom"));
}

void MainWindow::_apply_zoom_and_disable(double xmin, double xmax) {
    _run_transition([&] { return transitions::zoom(ws_, xmin, xmax); }, QStringLiteral("Zoom"), {});
    // The zoom ends whether or not the transition succeeded. Doing it last also clears the flag in
    // the workspace that has just been stored, which was computed while the flag was still set.
    _disable_zoom();
}

void MainWindow::reset_zoom() {
    _run_transition([&] { return transitions::reset_zoom(ws_); }, QStringLiteral("Data error"), {});
}

// ---- Background subtraction and normalisation ------------------------------------------------

void MainWindow::sub_minimum() {
    _run_transition([&] { return transitions::subtract_minimum(ws_); }, QStringLiteral("Filter Error"),
                    QStringLiteral("Could not apply filter:\n"));
}

void MainWindow::sub_linear() {
    _run_transition([&] { return transitions::subtract_linear(ws_); }, QStringLiteral("Filter Error"),
                    QStringLiteral("Could not apply filter:\n"));
}

// Arming only prepares the slot; the subtraction itself belongs to the load path that follows.
void MainWindow::sub_spectrum() { _arm_slot_and_load(transitions::arm_subtraction(ws_)); }

// Follows the same steps as toggle_zoom but normalises on the selected range. The Zoom button
// shows the waiting state here too, since both commands use the same selector.
void MainWindow::norm_spectrum() {
    if (ws_.zoom_enabled) {
        _disable_zoom();
        return;
    }
    ws_.zoom_enabled = true;
    _arm_span_selector([this](double xmin, double xmax) { _do_normalization_and_disable(xmin, xmax); });
    _set_zoom_caption(QStringLiteral("Select region"));
}

void MainWindow::_do_normalization_and_disable(double xmin, double xmax) {
    _run_transition([&] { return transitions::normalize(ws_, xmin, xmax); }, QStringLiteral("Spectrum normalization"), {});
    // As with zooming, the selection mode ends after the transition, on success and on failure
    // alike.
    _disable_zoom();
}

// ---- Fitted baselines and spike removal ----------------------------------------------------------

namespace {

// "lam=100000, p=0.01, niter=10", in the method's parameter order, defaults filled in.
std::string values_text(const std::vector<CorrectionParam>& params, const CorrectionValues& given) {
    std::string out;
    for (const CorrectionParam& p : params) {
        // Names missing from the given values fall back to the method's default. With defaults
        // lam=100000 and p=0.01 and only p=0.05 given, the text reads "lam=100000, p=0.05". Given
        // names that the method does not list are left out.
        const auto it = given.find(p.name);
        out += (out.empty() ? "" : ", ") + p.name + "=" + num::general(it == given.end() ? p.default_value : it->second, 12);
    }
    return out;
}

}  // namespace

void MainWindow::open_baseline_window() {
    // The refusal without a spectrum is the transition's own.
    if (!ws_.display_data) {
        _show_warnings(transitions::subtract_baseline(ws_, {}, {}));
        return;
    }
    CorrectionWindow window(root(), CorrectionWindow::Kind::Baseline, *ws_.display_data,
                            [this](const std::string& method, const CorrectionValues& values) {
                                // The result goes back to the window, so it can tell an applied
                                // baseline from a refused one.
                                return apply_baseline(method, values);
                            });
    // The window lives on the stack and exec returns only when it is closed, so the callback's use
    // of this object stays within this call.
    window.exec();
}

void MainWindow::open_despike_window() {
    if (!ws_.display_data) {
        _show_warnings(transitions::remove_spikes(ws_, {}));
        return;
    }
    CorrectionWindow window(root(), CorrectionWindow::Kind::Spikes, *ws_.display_data,
                            [this](const std::string&, const CorrectionValues& values) { return remove_spikes(values); });
    window.exec();
}

bool MainWindow::apply_baseline(const std::string& method, const CorrectionValues& values) {
    if (!_run_transition([&] { return transitions::subtract_baseline(ws_, method, values); }, QStringLiteral("Baseline"),
                         QStringLiteral("Could not subtract the baseline:\n")))
        return false;
    const BaselineMethod* m = Baseline::find_method(method);
    statusBar()->showMessage(qstr("Baseline subtracted: " + method + " (" + values_text(m->params, values) + ")"));
    return true;
}

bool MainWindow::remove_spikes(const CorrectionValues& values) {
    // The values are copied first because the transition replaces the workspace, and the count of
    // changed points needs both versions.
    const std::vector<double> before = ws_.display_data ? ws_.display_data->y.values : std::vector<double>{};
    if (!_run_transition([&] { return transitions::remove_spikes(ws_, values); }, QStringLiteral("Remove spikes"),
                         QStringLiteral("Could not remove spikes:\n")))
        return false;
    std::size_t changed = 0;
    // Points are compared position by position. Going from 1, 9, 1 to 1, 2, 1 counts one change
    // and reads "1 point replaced"; no change reads "0 points replaced". The second bound keeps
    // the loop inside the new spectrum.
    for (std::size_t i = 0; i < before.size() && i < ws_.display_data->y.size(); ++i)
        if (before[i] != ws_.display_data->y[i]) ++changed;
    statusBar()->showMessage(qstr("Spikes removed: " + std::to_string(changed) + " point" + (changed == 1 ? "" : "s") +
                                  " replaced (" + values_text(Despike::params(), values) + ")"));
    return true;
}

// ---- Smoothing filters ------------------------------------------------------------------------

void MainWindow::open_filter_window() {
    // The active filter is passed in so the window can start from it. Both callbacks act on the
    // main window while the dialog is still open.
    FilterWindow window(
        root(), [this](const std::string& name, const Json& params) { apply_filter(name, params); },
        [this] { disable_filter(); }, ws_.active_filter);
    window.exec();
}

void MainWindow::apply_filter(const std::string& func_name, const Json& params) {
    _run_transition([&] { return transitions::set_filter(ws_, ActiveFilter{func_name, params}); },
                    QStringLiteral("Filter Error"), QStringLiteral("Could not apply filter:\n"));
}

// Clearing skips the shared runner: the new workspace is stored directly and the plot is then
// refreshed from it.
void MainWindow::disable_filter() {
    ws_ = transitions::clear_filter(ws_);
    update_composite_plot();
}

// ---- Plot configuration -----------------------------------------------------------------------

void MainWindow::spectrum_config() {
    // Not modal, and deleted when closed; a file that cannot be opened shows its own box.
    PlotConfigWindow::open_window(root(), Plotting::PLOT_CONFIG_FILE, [this] { update_composite_plot(); });
}

}  // namespace varelix
