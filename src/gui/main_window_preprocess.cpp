// The main window's preprocessing commands: the zoom range, background subtraction and
// normalisation, the subtraction reference of the load path, and the smoothing filters.
// Each command works on a copy of the workspace and takes it only once the figure is drawn.
#include <cmath>

#include <QPushButton>

#include "core/base/error.h"
#include "core/io/loading.h"
#include "core/processing/filtering.h"
#include "core/processing/processing.h"
#include "gui/dialogs.h"
#include "gui/filter_window.h"
#include "gui/main_window.h"
#include "gui/plot_config_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "plot/plotting.h"

namespace varelix {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// True when some row of `s` with xmin <= X <= xmax has a Y to take the maximum of.
bool has_point_in(const Spectrum& s, double xmin, double xmax) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i)
        if (s.x[i] >= xmin && s.x[i] <= xmax && !std::isnan(s.y[i])) return true;
    return false;
}

}  // namespace

// ---- Shared steps -----------------------------------------------------------------------------

bool MainWindow::_commit_and_redraw(Workspace next) {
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
    if (QPushButton* b = button(QStringLiteral("Zoom"))) b->setText(caption);
}

SpanSelector* MainWindow::span_selector() const { return armed_span_.data(); }

void MainWindow::_arm_span_selector(std::function<void(double, double)> on_select) {
    _drop_span_selector();
    armed_span_ = new SpanSelector(
        fig_,
        [on_select = std::move(on_select)](double xmin, double xmax) {
            // A click without dragging selects nothing.
            if (!(xmin < xmax)) return;
            on_select(xmin, xmax);
        },
        this);
}

void MainWindow::_drop_span_selector() {
    if (!armed_span_) return;
    SpanSelector* s = armed_span_.data();
    armed_span_ = nullptr;
    // Deleted later: this may run inside the selector's own report of a drag. It stops
    // watching the figure at once, so a figure that goes first never reaches it.
    s->set_active(false);
    if (Figure* f = s->figure()) f->removeEventFilter(s);
    s->deleteLater();
}

void MainWindow::_reapply_filter_on_region(Workspace& ws) {
    ws.filtered_data.reset();
    ws.filtered_compare_data.reset();
    if (!ws.active_filter || !ws.display_data) return;
    const ActiveFilter& f = *ws.active_filter;
    try {
        Spectrum filtered = Filtering::apply_filter_by_name(f.function_name, f.params, *ws.display_data);
        std::optional<Spectrum> filtered_compare;
        if (ws.compare_data) filtered_compare = Filtering::apply_filter_by_name(f.function_name, f.params, *ws.compare_data);
        ws.filtered_data = std::move(filtered);
        ws.filtered_compare_data = std::move(filtered_compare);
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Filter Warning"),
                          QStringLiteral("Could not reapply filter '") + qstr(f.function_name) +
                              QStringLiteral("' on zoomed region:\n") + qstr(e.what()) +
                              QStringLiteral("\nShowing unfiltered data instead."));
    }
}

// ---- Zoom range -------------------------------------------------------------------------------

void MainWindow::toggle_zoom() {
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
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Zoom"), QStringLiteral("No spectrum is loaded, so there is nothing to zoom."));
        _disable_zoom();
        return;
    }
    Spectrum cut = cut_to_range(*ws_.display_data, xmin, xmax);
    if (cut.empty()) {
        // An empty spectrum cannot be drawn or fitted: keep what is shown and the old range.
        dialogs().warning(QStringLiteral("Zoom"),
                          QStringLiteral("The selected region holds no point of the spectrum; nothing was changed."));
        _disable_zoom();
        return;
    }
    Workspace next = ws_;
    next.display_data = std::move(cut);
    if (next.compare_data) next.compare_data = cut_to_range(*next.compare_data, xmin, xmax);
    _reapply_filter_on_region(next);
    next.batch_xlim = XRange{xmin, xmax};
    _commit_and_redraw(std::move(next));
    _disable_zoom();
}

void MainWindow::reset_zoom() {
    if (!ws_.display_data) {
        dialogs().error(QStringLiteral("Data error"), QStringLiteral("No data to show"));
        return;
    }
    Workspace next = ws_;
    if (next.raw_data) next.display_data = *next.raw_data;
    if (next.compare_data_raw) next.compare_data = *next.compare_data_raw;
    _reapply_filter_on_region(next);
    next.batch_xlim.reset();
    _commit_and_redraw(std::move(next));
}

// ---- Background subtraction and normalisation ------------------------------------------------

namespace {

// Replaces each displayed array that is set by `op` of itself; throws what `op` throws.
template <class Op>
void replace_displayed(Workspace& ws, Op op) {
    for (std::optional<Spectrum>* s : {&ws.display_data, &ws.filtered_data, &ws.compare_data, &ws.filtered_compare_data})
        if (*s) **s = op(**s);
}

}  // namespace

void MainWindow::sub_minimum() {
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Substract minimum"), QStringLiteral("No spectrum to substract from"));
        return;
    }
    Workspace next = ws_;
    try {
        replace_displayed(next, [](const Spectrum& s) { return Processing::substract_minimum(s); });
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Filter Error"), QStringLiteral("Could not apply filter:\n") + qstr(e.what()));
        return;
    }
    _commit_and_redraw(std::move(next));
}

void MainWindow::sub_linear() {
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Linear correction"), QStringLiteral("No spectrum to substract from"));
        return;
    }
    Workspace next = ws_;
    try {
        replace_displayed(next, [](const Spectrum& s) { return Processing::substract_linear(s); });
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Filter Error"), QStringLiteral("Could not apply filter:\n") + qstr(e.what()));
        return;
    }
    _commit_and_redraw(std::move(next));
}

void MainWindow::sub_spectrum() {
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Substract spectrum"), QStringLiteral("No spectrum to substract from"));
        return;
    }
    ws_.substract_trigger = true;
    open_load_window2();
}

void MainWindow::_fill_subtract_slot(Workspace& ws, const LoadResult& r) {
    // The trigger is only armed with a spectrum shown; a workspace without one has nothing to
    // correct, and the load fails rather than store a reference that was never used.
    if (!ws.display_data) throw Error("No spectrum to substract from");
    ws.substract_data_raw = r.data;
    ws.substract_data = ws.batch_xlim ? cut_to_range(r.data, ws.batch_xlim->first, ws.batch_xlim->second) : r.data;
    ws.substract_filename = r.base_name;
    const Spectrum& ref = *ws.substract_data;

    auto [x, y] = Processing::substract_spectrum(ws.display_data->x, ws.display_data->y, ref.x, ref.y);
    ws.display_data = Spectrum{std::move(x), std::move(y)};
    ws.filtered_data.reset();
    ws.filtered_data = reapply_filter(ws, *ws.display_data);

    if (ws.compare_data) {
        auto [cx, cy] = Processing::substract_spectrum(ws.compare_data->x, ws.compare_data->y, ref.x, ref.y);
        ws.compare_data = Spectrum{std::move(cx), std::move(cy)};
        ws.filtered_compare_data.reset();
        ws.filtered_compare_data = reapply_filter(ws, *ws.compare_data);
    }
    ws.substract_trigger = false;
}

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
    const QString title = QStringLiteral("Spectrum normalization");
    if (!ws_.display_data) {
        dialogs().warning(title, QStringLiteral("No spectrum is loaded, so there is nothing to normalize."));
        _disable_zoom();
        return;
    }
    // Without a point in the region there is no maximum to divide by, and every value would
    // become not-a-number: keep the spectra as they are.
    if (!has_point_in(*ws_.display_data, xmin, xmax) || (ws_.compare_data && !has_point_in(*ws_.compare_data, xmin, xmax))) {
        dialogs().warning(title, ws_.compare_data && has_point_in(*ws_.display_data, xmin, xmax)
                                     ? QStringLiteral("The selected region holds no point of the compare spectrum; "
                                                      "nothing was changed.")
                                     : QStringLiteral("The selected region holds no point of the spectrum; "
                                                      "nothing was changed."));
        _disable_zoom();
        return;
    }
    Workspace next = ws_;
    next.display_data = Processing::norm_spectrum(*next.display_data, xmin, xmax);
    if (next.compare_data) next.compare_data = Processing::norm_spectrum(*next.compare_data, xmin, xmax);
    _reapply_filter_on_region(next);
    _commit_and_redraw(std::move(next));
    _disable_zoom();
}

// ---- Smoothing filters ------------------------------------------------------------------------

void MainWindow::open_filter_window() {
    FilterWindow window(
        root(), [this](const std::string& name, const Json& params) { apply_filter(name, params); },
        [this] { disable_filter(); }, ws_.active_filter);
    window.exec();
}

void MainWindow::apply_filter(const std::string& func_name, const Json& params) {
    Workspace next = ws_;
    try {
        if (!next.display_data) throw Error("No spectrum is loaded.");
        Spectrum filtered = Filtering::apply_filter_by_name(func_name, params, *next.display_data);
        std::optional<Spectrum> filtered_compare;
        if (next.compare_data) filtered_compare = Filtering::apply_filter_by_name(func_name, params, *next.compare_data);
        next.filtered_data = std::move(filtered);
        next.filtered_compare_data = std::move(filtered_compare);
        next.active_filter = ActiveFilter{func_name, params};
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Filter Error"), QStringLiteral("Could not apply filter:\n") + qstr(e.what()));
        return;
    }
    _commit_and_redraw(std::move(next));
}

void MainWindow::disable_filter() {
    ws_.filtered_data.reset();
    ws_.filtered_compare_data.reset();
    ws_.active_filter.reset();
    update_composite_plot();
}

// ---- Plot configuration -----------------------------------------------------------------------

void MainWindow::spectrum_config() {
    // Not modal, and deleted when closed; a file that cannot be opened shows its own box.
    PlotConfigWindow::open_window(root(), Plotting::PLOT_CONFIG_FILE, [this] { update_composite_plot(); });
}

}  // namespace varelix
