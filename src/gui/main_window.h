#pragma once
// The application's one top-level window: menus, the left workflow panel, the spectrum figure,
// and the workspace it owns. Every menu entry, key and button calls one command method; a
// command shows its boxes through dialogs() and ends with one redraw.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "core/data/workspace.h"
#include "core/processing/baseline.h"
#include "gui/correction_window.h"
#include "gui/profile_chooser.h"

class QAction;
class QCPAxisRect;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

namespace varelix {

class Figure;
class SpanSelector;
class FitResultsPanel;
class FunctionBlock;
class PlotNavigator;
class ModelBuilderWindow;
struct BatchStep;
struct WorkspaceUpdate;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const QString& version, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- What tool windows and tests reach ---------------------------------------------
    Workspace& workspace() { return ws_; }
    const Workspace& workspace() const { return ws_; }
    // The parent of every tool window.
    QWidget* root() { return this; }
    Figure* fig() const { return fig_; }
    // The figure is its own canvas.
    Figure* canvas() const { return fig_; }
    // The figure's main plot area after the last redraw (the initial one before).
    QCPAxisRect* ax() const;
    QWidget* left_panel() const { return left_panel_; }
    QWidget* plot_panel() const { return plot_panel_; }
    QLabel* logo_label() const { return logo_; }
    QMenu* popup_menu() const { return popup_; }
    // The figure's view navigation (wheel zoom, middle-button or Shift drag, double-click).
    PlotNavigator* navigator() const { return navigator_; }
    // The status bar's permanent fields: the pointer's data coordinates while it is over a plot
    // area, and the loaded file with the processing applied.
    QLabel* pointer_label() const { return pointer_label_; }
    QLabel* state_label() const { return state_label_; }
    const QString& version() const { return version_; }

    // An entry of a menu-bar menu ("File", "Spectrum", "Model", "Advanced", "About") or of
    // the figure's pop-up menu, by its text; nullptr when there is none. Every entry's
    // objectName is its text, so later features enable their entries by name.
    QAction* menu_action(const QString& menu, const QString& entry) const;
    QAction* popup_action(const QString& entry) const;
    // A left-panel button by its caption.
    QPushButton* button(const QString& caption) const;

    // ---- Commands ----------------------------------------------------------------------
    // Load Data dialog: choose a loader profile, then run the load path with it.
    void open_load_window2();
    // The load path: ask for a file, read it with the profile and put it into the compare,
    // subtraction or main slot (by the triggers), then redraw. A failure shows the "Error"
    // box and leaves the workspace and the figure as they were.
    void load_data_with_profile(const QString& profile_name);
    // Redraws the figure from the workspace; does nothing while no spectrum is loaded.
    void update_composite_plot();
    void compare_spectrum();
    void disable_compare();
    void show_about();
    void show_help();
    void report_bug();
    // The entries that exist but do nothing yet.
    void show_message();
    // Copies the figure to the clipboard without any box.
    void copy_figure_silently();
    // Advanced > "Excel plot": a new spreadsheet plot window on each use.
    void open_excel_plot();
    // The figure follows the plot panel: w x h pixels at the figure's dpi, ignoring sizes of
    // 10 pixels or less.
    void resize_step(int w, int h);
    // Ends the event loop with status 0; tool windows go with the window.
    void on_close();
    // Home, or a double-click on the plot: the full view again; the data stay as they are.
    void reset_view();

    // ---- Zoom range ----------------------------------------------------------------------
    // The "Zoom" button: arms a one-shot span selection that cuts the displayed spectra, or
    // disarms whatever span selection is armed.
    void toggle_zoom();
    // Brings the whole spectra back (dropping subtractions and normalisations) and forgets the
    // zoom range.
    void reset_zoom();
    // Cuts the displayed main and compare spectra to [xmin, xmax] and keeps it as the zoom
    // range. A span holding no point, or no spectrum at all, warns and changes nothing.
    void _apply_zoom_and_disable(double xmin, double xmax);
    // Disarms the zoom or the normalisation pick; the button's caption returns to "Zoom".
    void _disable_zoom();
    // The one span selection armed on the figure, or nullptr.
    SpanSelector* span_selector() const;
    // Arms a span selection on the figure in place of any armed one; `on_select` receives
    // drags of non-zero width (xmin < xmax). The caller sets flag and caption.
    void _arm_span_selector(std::function<void(double, double)> on_select);
    // Disconnects and forgets the armed span selection, if any.
    void _drop_span_selector();

    // ---- Background subtraction and normalisation -----------------------------------------
    void sub_minimum();
    void sub_linear();
    // Arms the subtraction trigger and opens the Load Data dialog for the reference.
    void sub_spectrum();
    // Arms (or disarms) the span selection whose region normalises the displayed spectra.
    void norm_spectrum();
    void _do_normalization_and_disable(double xmin, double xmax);

    // ---- Smoothing filters ---------------------------------------------------------------
    // "Baseline…" and "Remove spikes…": the correction windows on the displayed spectrum.
    // Without a spectrum they show the refusal warning and open nothing.
    void open_baseline_window();
    void open_despike_window();
    // Apply of those windows: display_data and the compare spectrum corrected, the filter
    // re-applied, the figure redrawn and the status bar told. A failure shows the error box
    // "Baseline" ("Remove spikes") and changes nothing. True when taken.
    bool apply_baseline(const std::string& method, const CorrectionValues& values);
    bool remove_spikes(const CorrectionValues& values);

    void open_filter_window();
    // Filters the displayed (and compare) spectrum, makes the pair the active filter and
    // redraws; a failure shows "Filter Error" and changes nothing.
    void apply_filter(const std::string& func_name, const Json& params);
    void disable_filter();

    // ---- Batch preprocessing ---------------------------------------------------------------
    void batch_filtering();
    void batch_sub_min();
    void batch_sub_linear();
    void batch_sub_spectrum();
    // "Batch baseline subtraction…" and "Batch spike removal…": the method and its parameters in
    // the correction window (refused there when out of range), then the profile chooser and the
    // folder runner. Nothing in the workspace changes.
    void batch_sub_baseline();
    void batch_remove_spikes();
    void _batch_norm_dialog();
    // Arms the span selection that sets batch_norm_region, then goes on with the command.
    void _enable_batch_norm_selector();
    // The profile chooser of the batch commands; `on_selected` gets the confirmed name. When the
    // profiles cannot be read, the error box {title} / {read_error}{error}.
    void _select_loader_profile(const QString& title, const std::function<void(const QString&)>& on_selected,
                                const ProfileChooserLook& look = {},
                                const QString& read_error = QStringLiteral("Cannot read loader profiles:\n"));
    // The folder runner: asks for the input and output folders, runs `step` on every file of
    // the profile's kind (cut to `limits` first, when set) and reports the end.
    void _batch_process_folder(const QString& profile_name, const BatchStep& step,
                               const std::optional<XRange>& limits, const std::string& output_format = "txt");
    // The region of batch normalisation, kept once chosen until the application ends.
    const std::optional<XRange>& batch_norm_region() const { return batch_norm_region_; }

    // ---- Loader profiles ----------------------------------------------------------------------
    // File > "Manage file types": the modal profile manager on input_loader.json.
    void open_loader_manager();
    // File > "Export file types": copies input_loader.json to a chosen file.
    void export_input_loader_config();
    // File > "Import file types": after the warning, replaces input_loader.json with a chosen
    // file that passes the profile checks (the old file is kept as input_loader.json.bak).
    void import_input_loader_config();
    // Called after the manager writes the file; the profile cache follows the file by itself.
    void _on_loaders_updated() {}

    // ---- Batch fit ---------------------------------------------------------------------------
    // Advanced > "Batch analysis": refused without a zoom range or a model; otherwise the
    // "Batch Fit" profile chooser, then the run with the chosen profile.
    void open_batch_fit_window();
    // The run: asks for the folder, fits the model to each of its files of the profile's kind
    // (cut to the zoom range, each fit from the last one) behind a progress window with Cancel,
    // writes batch_fit_results_{i} with an image per fit and the summary workbook, and leaves
    // the last file shown with the last fit's values in the model.
    void _do_batch_fit_profile(const QString& profile_name);

    // ---- Plot configuration ------------------------------------------------------------------
    // Opens the plot configuration editor on plot_config.json; saving redraws.
    void spectrum_config();

    // ---- Model ---------------------------------------------------------------------------------
    // Writes the model file to a chosen path; "Saved" or "Save error".
    void save_model();
    // Reads a model file into the model and redraws; a failure shows "Load error" and keeps the
    // model that was there.
    void load_model();
    // Empties the model (no question) and redraws; the last fit's statistics stay.
    void clear_model();
    // Fits every parameter of the model to the spectrum on screen (the filtered copy when there
    // is one) within the bounds, writes the values back, redraws, shows R² and reopens the model
    // builder with the fitted values. A failure shows "Fit Error" and changes nothing.
    void optimize_model();
    // Switches the drawing of the model on and off.
    void model_on_off();
    // Model > "Fit Results" (checked while the panel shows): shows or hides the results panel of
    // the last fit. Before the first fit there is no panel and the entry is disabled.
    void show_fit_results(bool shown);
    FitResultsPanel* fit_results_panel() const;
    // Opens a new model builder on the model (blocks numbered from 1) and holds it as the
    // newest one; an older builder stays open but is no longer referred to.
    void open_model_builder();
    // The builder's Guess: hides the builder and arms a span selection on the main plot whose
    // drag is answered with the selected points and the residual of the saved model.
    void start_span_selector_for_guess(FunctionBlock* block, int index, const QString& model_name);
    // The builder's Save (a Component) and Delete (nullopt) of block `index`.
    void on_component_saved(int index, const std::optional<Component>& component);
    // The newest model builder window while it is open, else nullptr.
    ModelBuilderWindow* builder_window() const;
    // True while a Guess waits for its span on the plot.
    bool guess_waiting() const;
    // Esc during a Guess: the span selection goes, the builder comes back, nothing is guessed.
    void cancel_guess();

    // ---- Map windows -----------------------------------------------------------------------------
    // Advanced > "1D Map analysis": opens one more independent 1D map window, which reads the
    // model when it fits and sends spectra to plot_index_spectrum.
    void map_1D();
    // A spectrum sent by a map window becomes the main spectrum (not cut to the zoom range,
    // re-filtered, named "Extracted spectrum") and is drawn.
    void plot_index_spectrum(const Spectrum& data);

    // ---- Analyses ------------------------------------------------------------------------------
    // Advanced > "PCA": a new PCA window (modal) on the main window.
    void open_pca();

    // ---- 2D maps ---------------------------------------------------------------------------------
    // Advanced > "2D Map analysis": opens a new 2D Map Analysis window, which reads the model at
    // fit time and sends spectra to plot_pixel_spectrum.
    void map_2D();
    // A spectrum from a map window becomes the main spectrum (not cut to the zoom range, the
    // active filter re-applied, filename "Extracted spectrum"; the label is not used), then the
    // figure is redrawn. Compare spectrum, zoom range and model stay.
    void plot_pixel_spectrum(const std::vector<double>& x, const std::vector<double>& y, const QString& label);

    // ---- Result export -------------------------------------------------------------------------
    // Each asks for a path (cancel ends the command silently), writes the file, replacing any
    // file there, and confirms with "Saved"; none of them changes the workspace.
    // The figure as shown, by the path's extension (PNG at 300 dpi, PDF, SVG), cropped tight.
    void save_plot();
    // The last fit's report: text, JSON or CSV by the path's ending. Refused before any fit.
    void save_report();
    // Save Plot, then Save Report, each with its own dialog and boxes.
    void save_both();
    // The displayed spectrum (not its filtered copy) as text, CSV or a workbook.
    void save_spectrum();
    // The displayed spectrum, filtered copy, residual and the model on a fine grid, as a workbook.
    void save_data();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _create_menus();
    void _create_panels();
    void _create_figure();
    void _create_popup();
    QAction* _add_entry(QMenu* menu, const QString& text, const QString& accel, void (MainWindow::*slot)(),
                        bool enabled);
    QPushButton* _add_button(const QString& caption, void (MainWindow::*slot)(), bool enabled);
    void _add_separator_line(int above, int below);
    void _load_logo();
    void _create_status_bar();
    // The window title and the status bar's state field for the workspace `ws` now drawn.
    void _show_state(const Workspace& ws);
    // After a drawing of `ws`: the view the user chose stays where it still fits the spectrum.
    void _after_drawing(const Workspace& ws);
    // A new builder on the model; `geometry` (saveGeometry form), when given, places it.
    void _open_model_builder(const QByteArray& geometry);
    // Answers the main window's key bindings; true when the key was one of them.
    bool _handle_key(QKeyEvent* event);

    // Draws `ws` into the figure; throws on failure. Does nothing without display_data.
    void _draw(const Workspace& ws);
    // The same drawing into any figure (the batch fit's offscreen images).
    static void _draw_into(Figure* fig, const Workspace& ws);
    // Puts the figure back to what `ws` shows after a failed drawing.
    void _restore_figure(const Workspace& ws);
    // Draws `next` and, once that worked, makes it the workspace; a failed drawing shows the
    // "Error" box and keeps the workspace and the figure as they were. True when taken.
    bool _commit_and_redraw(Workspace next);
    // Shows the update's warnings; true when it brought a new workspace.
    bool _show_warnings(const WorkspaceUpdate& update);
    // Takes a workspace whose compare or subtraction trigger is armed and opens the Load Data
    // dialog; a refused arming only shows its warning.
    void _arm_slot_and_load(WorkspaceUpdate armed);
    // Runs a workspace transition: a failure shows the error box `error_title` with
    // `error_prefix` and the failure's text; otherwise the warnings are shown and the new
    // workspace, if any, is drawn and taken (_commit_and_redraw). True when taken.
    bool _run_transition(const std::function<WorkspaceUpdate()>& transition, const QString& error_title,
                         const QString& error_prefix);
    // The zoom button's caption.
    void _set_zoom_caption(const QString& caption);
    // The parameters window of a batch correction, then the run with the step `make_step` builds
    // from its values (make_step throws for values it refuses).
    void _batch_correction(CorrectionWindow::Kind kind,
                           const std::function<BatchStep(const std::string&, const CorrectionValues&)>& make_step);
    // The name the save choosers propose for a result of the loaded file ({stem}{suffix}),
    // empty while none is loaded.
    QString _suggested_name(const char* suffix) const;

    QString version_;
    Workspace ws_;
    Json plot_config_ = Json::object();

    Figure* fig_ = nullptr;
    QPointer<QCPAxisRect> ax_;
    QWidget* left_panel_ = nullptr;
    QWidget* plot_panel_ = nullptr;
    QLabel* logo_ = nullptr;
    QMenu* popup_ = nullptr;
    std::map<QString, QMenu*> menus_;
    // Key letter -> the entry it triggers (while that entry is enabled).
    std::map<char, QAction*> key_actions_;
    // The one armed span selection (zoom, normalisation pick, batch normalisation region).
    QPointer<SpanSelector> armed_span_;
    std::optional<XRange> batch_norm_region_;
    QPointer<ModelBuilderWindow> builder_window_;
    // Where the user left the newest builder when closing it: the fit reopens it there.
    QByteArray closed_builder_geometry_;
    // The span selection a Guess waits on.
    QPointer<SpanSelector> guess_span_;
    PlotNavigator* navigator_ = nullptr;
    QLabel* pointer_label_ = nullptr;
    QLabel* state_label_ = nullptr;
    // The spectrum of the last drawing, to tell whether the next one shows the same.
    std::vector<double> drawn_x_, drawn_y_;
    bool drawn_ = false;
    QPointer<FitResultsPanel> fit_results_;  // made at the first fit
};

}  // namespace varelix
