// The main window's model commands: the model file, the model builder and its guess, the fit
// and the model switch.
#include <exception>
#include <iostream>
#include <vector>

#include <QAction>
#include <QStatusBar>
#include <QTimer>

#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/fit/model_fit.h"
#include "core/model/component.h"
#include "core/model/guess.h"
#include "core/model/model_file.h"
#include "gui/dialogs.h"
#include "gui/fit_progress.h"
#include "gui/fit_results_panel.h"
#include "gui/function_block.h"
#include "gui/main_window.h"
#include "gui/model_builder_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"

namespace varelix {

namespace {

// The model lives in the workspace twice, as an ordered component list and as a dictionary keyed
// by the builder's block numbers, and the commands here keep the two in step. Loading, editing and
// fitting change the model and redraw the plot, and opening the builder renumbers the dictionary
// from the list. A guess hides the builder, borrows the plot's single span selector and hands the
// selected points back to the block that asked. A successful fit replaces the components with
// fitted ones, shows the results panel and reopens the builder on the new values.
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// The text also serves as a marker: code that clears the status bar first compares the current
// message with it, so a message from another command is left alone.
const QString kGuessPrompt = QStringLiteral("Drag across the peak to guess its parameters (Esc cancels)");

// Saving and loading share one list, so both dialogs offer the same file types.
const QStringList& model_file_filters() {
    static const QStringList filters = {QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*.*)")};
    return filters;
}

}  // namespace

ModelBuilderWindow* MainWindow::builder_window() const { return builder_window_.data(); }

// ---- Model file -----------------------------------------------------------------------------

void MainWindow::save_model() {
    const QString path = ask_save_file(FolderKind::Models, QStringLiteral("Save composite model…"), model_file_filters(),
                                       QStringLiteral("json"), _suggested_name("_model.json"));
    if (path.isEmpty()) return;
    try {
        save_model_file(utf8_to_path(path.toStdString()), ws_.components);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save error"), QStringLiteral("Could not save model:\n") + qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Model saved to:\n") + path);
}

void MainWindow::load_model() {
    const QString path = ask_open_file(FolderKind::Models, QStringLiteral("Load composite model…"), model_file_filters());
    if (path.isEmpty()) return;
    // Loading works on a copy, so a file that cannot be read or drawn leaves ws_ untouched.
    Workspace next = ws_;
    try {
        next.components = load_model_file(utf8_to_path(path.toStdString()));
        // The keys are rebuilt to match the list, counting from 1: a file with three components
        // gives keys 1, 2 and 3 for list positions 0, 1 and 2.
        next.component_dict.clear();
        for (std::size_t i = 0; i < next.components.size(); ++i)
            next.component_dict.emplace(static_cast<int>(i) + 1, next.components[i]);
        // A model that cannot be drawn is refused before it replaces the one shown.
        _draw(next);
    } catch (const std::exception& e) {
        // The failed attempt may already have drawn part of the new model, so the figure is put
        // back from the old workspace before the error box opens over it.
        _restore_figure(ws_);
        dialogs().error(QStringLiteral("Load error"), QStringLiteral("Could not load model:\n") + qstr(e.what()));
        return;
    }
    ws_ = std::move(next);
    fig_->show();
    dialogs().info(QStringLiteral("Loaded"), QStringLiteral("Model loaded from:\n") + path);
}

void MainWindow::clear_model() {
    ws_.components.clear();
    ws_.component_dict.clear();
    update_composite_plot();
}

// ---- Model builder ----------------------------------------------------------------------------

void MainWindow::open_model_builder() { _open_model_builder({}); }

// Renumbers the model before the window opens. If deletions have left keys 1, 2 and 5, the list
// still holds three components, which become 1, 2 and 3, and each block record gets the same
// number as its dictionary entry. The geometry is empty for a plain opening and set when a fit
// reopens the window.
void MainWindow::_open_model_builder(const QByteArray& geometry) {
    std::vector<BuilderRecord> records;
    ws_.component_dict.clear();
    for (std::size_t i = 0; i < ws_.components.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        records.push_back(BuilderRecord::from_component(ws_.components[i], index));
        ws_.component_dict.emplace(index, ws_.components[i]);
    }
    auto* w = new ModelBuilderWindow(
        root(),
        [this](FunctionBlock* block, int index, const QString& model_name) {
            start_span_selector_for_guess(block, index, model_name);
        },
        [this](int index, const std::optional<Component>& c) { on_component_saved(index, c); },
        [this] { clear_model(); }, records);
    // The pointer is tracked because the window can be destroyed independently; users of
    // builder_window_ test it before each use.
    builder_window_ = w;
    if (!geometry.isEmpty()) w->restoreGeometry(geometry);
    w->show();
}

// A component replaces or adds the entry at its index, and an empty optional removes it. The list
// is then rebuilt from the dictionary, so removing key 2 of 1, 2 and 3 leaves two components while
// their keys stay 1 and 3. The gap keeps the open builder's block numbers valid until the next
// opening renumbers them.
void MainWindow::on_component_saved(int index, const std::optional<Component>& component) {
    if (component) ws_.component_dict.insert_or_assign(index, *component);
    else ws_.component_dict.erase(index);
    ws_.components.clear();
    for (const auto& [i, c] : ws_.component_dict) ws_.components.push_back(c);
    update_composite_plot();
}

void MainWindow::start_span_selector_for_guess(FunctionBlock* block, int /*index*/, const QString& /*model_name*/) {
    if (builder_window_) builder_window_->hide();
    // The guess takes the plot's one span selection; an armed zoom gives way to it.
    if (ws_.zoom_enabled) _disable_zoom();
    // The block may be deleted while the user is still dragging, so it is held by a guarded
    // pointer and tested before it receives the points.
    QPointer<FunctionBlock> target(block);
    _arm_span_selector([this, target](double xmin, double xmax) {
        if (builder_window_) builder_window_->show();
        SpanPoints points;
        try {
            points = select_span_points(ws_.display_data ? &*ws_.display_data : nullptr, ws_.components, xmin, xmax);
        } catch (const std::exception& e) {
            // The saved model cannot be evaluated: guess from the spectrum alone.
            std::cout << "Guess: the saved model could not be evaluated: " << e.what() << std::endl;
            points = select_span_points(ws_.display_data ? &*ws_.display_data : nullptr, {}, xmin, xmax);
        }
        // The points are computed before the selector goes. Dropping it from inside its own
        // callback works because _drop_span_selector defers the deletion.
        _drop_span_selector();
        fig_->replot();
        if (target) target->receive_span_selection(xmin, xmax, points.x, points.y, points.residual);
    });
    // Remembering which selector belongs to the guess lets guess_waiting tell it from one armed
    // later for zooming.
    guess_span_ = span_selector();
    QStatusBar* bar = statusBar();
    bar->showMessage(kGuessPrompt);
    // However the guess ends, its prompt goes with its span selection.
    if (guess_span_)
        connect(guess_span_.data(), &QObject::destroyed, bar, [bar] {
            if (bar->currentMessage() == kGuessPrompt) bar->clearMessage();
        });
    // Another command that takes the span selection away ends the guess: the builder comes back
    // rather than staying hidden with no way to finish.
    if (SpanSelector* s = span_selector(); s && builder_window_) {
        // The builder is also the context object of the connection, so Qt removes the connection
        // if the builder is destroyed first.
        QPointer<ModelBuilderWindow> builder = builder_window_;
        // From the event loop, not from inside the destruction: when the whole window goes, the
        // builder goes before the timer fires, and nothing is shown.
        connect(s, &QObject::destroyed, builder, [builder] {
            QTimer::singleShot(0, builder, [builder] {
                if (builder && builder->isHidden()) builder->show();
            });
        });
    }
}

// Both pointers must name the same selector. Once the selector is dropped armed_span_ is null, so
// this turns false at once, even though the object itself is deleted later.
bool MainWindow::guess_waiting() const { return guess_span_ && guess_span_ == armed_span_; }

void MainWindow::cancel_guess() {
    if (!guess_waiting()) return;
    _drop_span_selector();
    guess_span_ = nullptr;
    // The prompt is cleared here rather than left to the destroyed signal, which arrives only when
    // the deferred deletion runs.
    if (statusBar()->currentMessage() == kGuessPrompt) statusBar()->clearMessage();
    if (builder_window_ && builder_window_->isHidden()) {
        builder_window_->show();
        builder_window_->raise();
        builder_window_->activateWindow();
    }
}

// ---- Fit ----------------------------------------------------------------------------------------

void MainWindow::optimize_model() {
    if (!ws_.display_data || ws_.display_data->empty()) {
        dialogs().warning(QStringLiteral("Optimize"), QStringLiteral("No data to fit—please load and zoom or reset first."));
        return;
    }
    if (ws_.components.empty()) {
        dialogs().warning(QStringLiteral("Optimize"), QStringLiteral("No model components defined."));
        return;
    }

    // The fit uses the filtered spectrum when there is one. It takes a copy, so the data stay
    // fixed for the whole fit.
    const Spectrum data = ws_.filtered_data ? *ws_.filtered_data : *ws_.display_data;
    ModelFitOutcome fit;
    std::vector<Component> fitted;
    QString failure;
    {
        // The inner scope ends the progress window before any message box opens; a failure is
        // therefore only recorded inside it and shown afterwards.
        FitProgressWindow progress(this);
        try {
            fit = fit_components(data.x.values, data.y.values, ws_.components);
            fitted = fitted_components(ws_.components, fit.popt);
        } catch (const std::exception& e) {
            failure = qstr(e.what());
            // An empty string means success in the test below, so an exception without a message
            // needs a text of its own.
            if (failure.isEmpty()) failure = QStringLiteral("unknown error");
        }
        progress.finish();
    }
    if (!failure.isEmpty()) {
        dialogs().error(QStringLiteral("Fit Error"), QStringLiteral("Model optimization failed:\n") + failure);
        return;
    }

    // The panel is created on the first successful fit and reused afterwards, which is also when
    // its menu entry becomes available.
    if (!fit_results_) {
        fit_results_ = new FitResultsPanel(this);
        addDockWidget(Qt::RightDockWidgetArea, fit_results_);
        QAction* entry = menu_action(QStringLiteral("Model"), QStringLiteral("Fit Results"));
        entry->setEnabled(true);
        // The panel's own close button hides it: the entry follows.
        connect(fit_results_, &QDockWidget::visibilityChanged, entry,
                [entry, panel = fit_results_.data()] { entry->setChecked(!panel->isHidden()); });
    }
    // The panel must be filled before the errors and the fitted components are moved into the
    // workspace below.
    fit_results_->show_fit(fitted, fit);
    show_fit_results(true);

    ws_.param_uncertainties = std::move(fit.errors);
    ws_.components = std::move(fitted);
    update_composite_plot();

    // R² is read here before the statistic is moved into the workspace on the next statement.
    dialogs().info(QStringLiteral("Fit Complete"), QStringLiteral("R² = ") + qstr(num::fixed(fit.statistic.r2, 4)));
    ws_.fit_statistic = std::move(fit.statistic);

    // The builder is opened anew so that its blocks show the fitted values, where the user
    // had it. A guess waiting in the old one has no block left to fill.
    QByteArray geometry = closed_builder_geometry_;
    QPointer<ModelBuilderWindow> old = builder_window_;
    // Clearing the pointer first keeps cancel_guess from showing and raising the old builder just
    // before it is closed.
    builder_window_ = nullptr;
    cancel_guess();
    if (old) {
        // The position of an open builder takes precedence over the one remembered from an earlier
        // closing, and has to be read before the window closes.
        geometry = old->saveGeometry();
        old->close();
    }
    // This also rebuilds component_dict, which until now still held the components from before the
    // fit.
    _open_model_builder(geometry);
}

FitResultsPanel* MainWindow::fit_results_panel() const { return fit_results_.data(); }

void MainWindow::show_fit_results(bool shown) {
    QAction* entry = menu_action(QStringLiteral("Model"), QStringLiteral("Fit Results"));
    if (!fit_results_) {
        // Toggling a checkable entry changes its mark by itself, so the mark is taken back when
        // there is no panel to show.
        entry->setChecked(false);
        return;
    }
    fit_results_->setVisible(shown);
    if (shown) fit_results_->raise();
    entry->setChecked(shown);
}

void MainWindow::model_on_off() {
    ws_.model_state = !ws_.model_state;
    update_composite_plot();
}

}  // namespace varelix
