/*
 * Builds a window with a column of controls on the left and one figure on the right, and turns the
 * chosen spreadsheet columns into a scatter or a cluster plot. Loading fills df_ and the column
 * lists; plotting copies columns of df_ into a request and draws it on fig_; clustering derives
 * df_clustered_ from df_ and draws that on the same figure. Loading therefore has to come first,
 * and a new load drops the old clustering. Errors thrown while reading, drawing, clustering or
 * saving are caught in the command that started the work and shown as dialogs.
 */
#include "gui/excel_plot_window.h"

#include <chrono>
#include <functional>
#include <memory>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/analysis/clustering.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/io/spreadsheet.h"
#include "core/report/table_writers.h"
#include "gui/dialogs.h"
#include "gui/plot_config_window.h"
#include "plot/colormaps.h"
#include "plot/figure.h"
#include "plot/plot_config.h"
#include "plot/plotting.h"
#include "plot/spreadsheet_plot.h"

namespace varelix {

namespace {

// QString::toStdString yields UTF-8, so the path goes through utf8_to_path instead of a plain
// std::string constructor, which could misread non-ASCII names on some platforms.
std::filesystem::path fs_path(const QString& path) { return utf8_to_path(path.toStdString()); }
std::string utf8(const QString& s) { return s.toStdString(); }
QString qtext(const char* s) { return QString::fromUtf8(s); }

// Adapter with the signature that copy_figure_to_clipboard takes for its messages; it routes each
// kind to the matching dialog, so the plotting code needs no knowledge of the GUI dialogs.
void show_message(MessageKind kind, const QString& title, const QString& text) {
    switch (kind) {
        case MessageKind::Info: dialogs().info(title, text); break;
        case MessageKind::Warning: dialogs().warning(title, text); break;
        case MessageKind::Error: dialogs().error(title, text); break;
    }
}

// The label field's text, or the column's name when the field is empty.
QString label_or(const QLineEdit* field, const QString& column) {
    // Trimming comes before the test, so a field holding only spaces counts as empty: "  " with
    // column "Depth" gives "Depth", while " mm " gives "mm".
    const QString t = field->text().trimmed();
    return t.isEmpty() ? column : t;
}

// A save chooser, then `write` on the chosen path: "Saved" / "{saved}{path}" on success, "Save
// Error" / "{failed}{error}" on failure; nothing when the chooser is cancelled.
void save_through_dialog(const QString& title, const QStringList& filters, const QString& extension,
                         const std::function<void(const QString&)>& write, const QString& saved, const QString& failed) {
    const QString path = ask_save_file(FolderKind::Outputs, title, filters, extension);
    if (path.isEmpty()) return;
    // Only the write is guarded. The return in the handler keeps the "Saved" message from
    // following an error.
    try {
        write(path);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Error"), failed + QString::fromUtf8(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), saved + path);
}

bool is_copy_key(const QKeyEvent* e) {
    // Keypad and Shift are masked out before the comparison, so Ctrl+C and Ctrl+Shift+C both
    // match, while Ctrl+Alt+C does not because Alt remains in the mask.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return e->key() == Qt::Key_C && mods == Qt::ControlModifier;
}

}  // namespace

// The order matters: the popup connects to fig_, which _create_widgets makes, and the loaded state
// touches the widgets made there. The window starts with no table, so the controls that need one
// start disabled.
ExcelPlotWindow::ExcelPlotWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Excel Plotter"));
    resize(1000, 700);
    _create_widgets();
    _create_popup();
    _set_loaded_state(false);
    // Control-C copies the figure wherever the focus is, text fields included.
    installEventFilter(this);
    // findChildren searches recursively but sees only widgets that exist now, so this must stay
    // after both creation steps. A widget added later needs its own installEventFilter call for
    // the copy key to work in it.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// The window deletes itself on close, or earlier with its parent, so the returned pointer must not
// be kept beyond that.
ExcelPlotWindow* ExcelPlotWindow::open_window(QWidget* parent) {
    auto* w = new ExcelPlotWindow(parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

void ExcelPlotWindow::_create_widgets() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("left_panel"));
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(10, 10, 10, 10);
    // Layout spacing is zero because the gaps are set one by one through the `below` argument of
    // the helpers that follow.
    col->setSpacing(0);
    outer->addWidget(left);

    const auto add = [&](QWidget* w, int below) {
        col->addWidget(w);
        if (below > 0) col->addSpacing(below);
        return w;
    };
    const auto label = [&](const char* text) { add(new QLabel(qtext(text), left), 0); };
    const auto combo = [&](int below) {
        auto* c = new QComboBox(left);
        c->setEditable(false);
        add(c, below);
        return c;
    };
    const auto field = [&](const char* name) {
        auto* f = new QLineEdit(left);
        f->setObjectName(qtext(name));
        add(f, 10);
        return f;
    };
    // The lambda copies the member pointer, since it outlives this call, and drops the bool that
    // clicked() carries, because the commands take no arguments.
    const auto button = [&](const char* text, int below, void (ExcelPlotWindow::*slot)()) {
        auto* b = new QPushButton(qtext(text), left);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        add(b, below);
        return b;
    };

    load_button_ = button("Load Excel File", 10, &ExcelPlotWindow::load_excel);
    label("X Column:");
    x_combo_ = combo(5);
    x_label_ = field("x_label");
    label("Y Column:");
    y_combo_ = combo(5);
    y_label_ = field("y_label");
    label("Title (optional):");
    title_ = field("title");
    label("Color Variable (optional):");
    color_combo_ = combo(5);
    color_label_ = field("color_label");
    label("Colormap:");
    cmap_combo_ = combo(10);
    for (const std::string& name : colormaps::names()) cmap_combo_->addItem(QString::fromStdString(name));
    // On a non-editable combo this selects the entry with that text; if the list has no such
    // entry, the current one stays selected.
    cmap_combo_->setCurrentText(QStringLiteral("viridis"));
    col->addSpacing(10);
    plot_button_ = button("Plot", 10, &ExcelPlotWindow::plot_data);
    save_button_ = button("Save as PNG", 10, &ExcelPlotWindow::save_plot);
    auto* line = new QFrame(left);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    add(line, 10);
    label("Clustering algorithm:");
    algo_combo_ = combo(10);
    for (const auto& a : cluster_algorithms()) algo_combo_->addItem(QString::fromStdString(a.name));
    algo_combo_->setCurrentText(QStringLiteral("KMeans"));
    // Connected only after the list is filled and its default chosen. Both steps can emit
    // currentIndexChanged, and the handler writes to params_, which is still null until the field
    // is created below.
    connect(algo_combo_, &QComboBox::currentIndexChanged, this, [this] { _on_algorithm_changed(); });
    label("Clustering input:");
    params_ = field("cluster_params");
    col->addSpacing(0);
    cluster_button_ = button("Clustering", 10, &ExcelPlotWindow::run_clustering);
    save_cluster_button_ = button("Save clustering", 10, &ExcelPlotWindow::save_clustering);
    // The stretch takes up spare height, which keeps the controls together at the top.
    col->addStretch(1);

    plot_panel_ = new QWidget(this);
    plot_panel_->setObjectName(QStringLiteral("plot_panel"));
    plot_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch factor of 1 gives extra window width to the plot; the control column has a
    // factor of 0.
    outer->addWidget(plot_panel_, 1);
    fig_ = new Figure(plot_panel_);
    fig_->set_size_inches(kSpreadsheetFigureWidth, kSpreadsheetFigureHeight);
    fig_->setFocusPolicy(Qt::ClickFocus);  // takes the keyboard focus on a click
    fig_->setContextMenuPolicy(Qt::CustomContextMenu);
    plot_panel_->installEventFilter(this);
}

// Must run after _create_widgets, since it connects to fig_. The figure uses the custom context
// menu policy, so Qt only emits a signal on a right click and the menu has to be opened here.
void ExcelPlotWindow::_create_popup() {
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("popup"));
    const auto entry = [this](const char* text, void (ExcelPlotWindow::*slot)()) {
        QAction* a = popup_->addAction(qtext(text));
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    entry("Plot config file", &ExcelPlotWindow::open_plot_config);
    entry("Update plot", &ExcelPlotWindow::update_plot);
    popup_->addSeparator();
    entry("Save plot", &ExcelPlotWindow::save_plot);
    entry("Copy to Clipboard", &ExcelPlotWindow::copy_plot);
    connect(fig_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        fig_->setFocus(Qt::MouseFocusReason);
        // The signal delivers a position in the figure's own coordinates while popup() expects
        // screen coordinates. popup() returns at once, and the chosen entry runs later through its
        // triggered signal.
        popup_->popup(fig_->mapToGlobal(pos));
    });
}

// The load button is left out of the list so that a file can be opened from either state.
void ExcelPlotWindow::_set_loaded_state(bool loaded) {
    for (QWidget* w : std::initializer_list<QWidget*>{x_combo_, y_combo_, color_combo_, x_label_, y_label_, title_,
                                                      color_label_, plot_button_, save_button_, algo_combo_, params_,
                                                      cluster_button_})
        w->setEnabled(loaded);
    // Disabled in both states: a fresh load has no clustering yet, and run_clustering enables the
    // button once a result exists.
    save_cluster_button_->setEnabled(false);
}

bool ExcelPlotWindow::eventFilter(QObject* watched, QEvent* event) {
    // The figure follows the panel through this branch. Sizes of 10 pixels or less, as can occur
    // while a layout settles, are skipped. Inches are pixels divided by dpi, so at a dpi of 100 a
    // panel 800 pixels wide gives 8 inches.
    if (watched == plot_panel_ && event->type() == QEvent::Resize) {
        const QSize s = plot_panel_->size();
        if (s.width() > 10 && s.height() > 10) {
            fig_->set_size_inches(s.width() / fig_->dpi(), s.height() / fig_->dpi());
            fig_->replot();
        }
        // Returning false lets the panel handle its own resize as well.
        return false;
    }
    // One press of the copy key can arrive twice: first as ShortcutOverride, which is only
    // claimed, then as the KeyPress that does the copying. Copying in both branches would copy
    // twice. Returning true stops the event from reaching the focused widget.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (is_copy_key(key)) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Claim the key so that a text field's own copy does not run.
                event->accept();
                return true;
            }
            copy_plot();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Loading ----------------------------------------------------------------------------------

void ExcelPlotWindow::load_excel() {
    const QString path = ask_open_file(FolderKind::Spectra, QStringLiteral("Open Excel file"), {QStringLiteral("Excel files (*.xlsx *.xls)")});
    if (path.isEmpty()) return;
    // Read into a local first, so a failed read leaves the previous table, its column selections
    // and its clustering untouched.
    Table table;
    try {
        table = read_spreadsheet(fs_path(path));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Load Error"), QStringLiteral("Could not load Excel file:\n") + QString::fromUtf8(e.what()));
        return;
    }
    df_ = std::move(table);
    // The old result describes rows of the replaced table, so update_plot and save_clustering must
    // no longer find it.
    df_clustered_.reset();
    QStringList names;
    for (const TableColumn& c : *df_) names << QString::fromStdString(c.name);
    for (QComboBox* c : {x_combo_, y_combo_, color_combo_}) {
        c->clear();
        c->addItems(names);
        // Adding items to an empty combo selects the first one. Resetting to -1 leaves the text
        // empty, which the commands read as "not chosen", and for the colour column as "no
        // colouring".
        c->setCurrentIndex(-1);
    }
    if (algo_combo_->findText(algo_combo_->currentText()) < 0) algo_combo_->setCurrentText(QStringLiteral("KMeans"));
    _set_loaded_state(true);
    // Loading replaces whatever was typed in the parameter field with the template of the current
    // algorithm, as a change of algorithm does.
    params_->setText(QString::fromStdString(cluster_template_for_algo(utf8(algo_combo_->currentText()))));
}

// ---- Plotting -----------------------------------------------------------------------------------

void ExcelPlotWindow::plot_data() {
    if (!df_) {
        dialogs().warning(QStringLiteral("Plot"), QStringLiteral("Load Excel file first."));
        return;
    }
    // The configuration is read afresh on each plot, so edits saved to the file take effect at the
    // next draw without reopening the window.
    ScatterStyle style;
    try {
        style = scatter_style(PlotConfig(Plotting::PLOT_CONFIG_FILE));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Plot Error"),
                        QStringLiteral("Could not read the plot configuration:\n") + QString::fromUtf8(e.what()));
        return;
    }
    const QString x = x_combo_->currentText().trimmed();
    const QString y = y_combo_->currentText().trimmed();
    const QString c = color_combo_->currentText().trimmed();
    if (x.isEmpty() || y.isEmpty()) {
        dialogs().warning(QStringLiteral("Missing Selection"), QStringLiteral("Please select both X and Y columns."));
        return;
    }
    // The colour column is optional: with none chosen, request.color and its label keep their
    // defaults. A failure in any of the extractions ends the command before the figure is touched.
    ScatterRequest request;
    try {
        request.x = plot_column(*df_, utf8(x));
        request.y = plot_column(*df_, utf8(y));
        if (!c.isEmpty()) request.color = plot_column(*df_, utf8(c));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Plot Error"), QStringLiteral("Could not extract data:\n") + QString::fromUtf8(e.what()));
        return;
    }
    request.colormap = utf8(cmap_combo_->currentText().trimmed());
    request.x_label = label_or(x_label_, x);
    request.y_label = label_or(y_label_, y);
    request.title = title_->text().trimmed();
    if (!c.isEmpty()) request.color_label = label_or(color_label_, c);
    try {
        draw_scatter(fig_, request, style);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Plot Error"), QString::fromUtf8(e.what()));
        return;
    }
    _show_canvas();
}

void ExcelPlotWindow::_show_canvas() {
    fig_->replot();
    fig_->setFocus(Qt::OtherFocusReason);
}

// Redraws the cluster plot when a result is held and both columns are chosen, and the plain
// scatter otherwise. It uses the current selections, which may differ from those clustered on; a
// column absent from the result ends in the error dialog. It does not cluster again.
void ExcelPlotWindow::update_plot() {
    const QString x = x_combo_->currentText().trimmed();
    const QString y = y_combo_->currentText().trimmed();
    if (df_clustered_ && !x.isEmpty() && !y.isEmpty() && df_clustered_->find("cluster_id")) {
        try {
            _plot_clusters(*df_clustered_, x, y);
        } catch (const std::exception& e) {
            dialogs().error(QStringLiteral("Plot Error"), QString::fromUtf8(e.what()));
        }
        return;
    }
    plot_data();
}

void ExcelPlotWindow::open_plot_config() {
    // The editor's callback is plot_data, not update_plot, so a redraw from there shows the
    // scatter even when a clustering is held.
    PlotConfigWindow::open_window(this, Plotting::PLOT_CONFIG_FILE, [this] { plot_data(); });
}

void ExcelPlotWindow::save_plot() {
    if (!fig_) {
        dialogs().warning(QStringLiteral("Save"), QStringLiteral("No plot available."));
        return;
    }
    // The image is written at Figure::kDefaultDpi rather than at the dpi the figure reports for
    // the screen.
    save_through_dialog(QStringLiteral("Save plot"), {QStringLiteral("PNG files (*.png)"), QStringLiteral("All files (*.*)")},
                        QStringLiteral("png"), [this](const QString& path) { fig_->save(path, Figure::kDefaultDpi); },
                        QStringLiteral("Plot saved to:\n"), QStringLiteral("Could not save image:\n"));
}

void ExcelPlotWindow::copy_plot() {
    if (!fig_) {
        dialogs().warning(QStringLiteral("Clipboard"), QStringLiteral("No plot available."));
        return;
    }
    Plotting::copy_figure_to_clipboard(fig_, true, show_message);
}

// ---- Clustering ---------------------------------------------------------------------------------

void ExcelPlotWindow::_on_algorithm_changed() {
    // Parameters differ between algorithms, so the new template overwrites the field, including
    // values typed for the previous one.
    params_->setText(QString::fromStdString(cluster_template_for_algo(utf8(algo_combo_->currentText()))));
}

void ExcelPlotWindow::run_clustering() {
    if (!df_) {
        dialogs().warning(QStringLiteral("Clustering"), QStringLiteral("No file loaded."));
        return;
    }
    const QString x = x_combo_->currentText().trimmed();
    const QString y = y_combo_->currentText().trimmed();
    if (x.isEmpty() || y.isEmpty()) {
        dialogs().warning(QStringLiteral("Clustering"), QStringLiteral("Select X and Y columns first."));
        return;
    }
    // The work runs on the pool behind a progress window; Cancel keeps the previous result.
    std::unique_ptr<ProgressHandle> progress =
        dialogs().progress(QStringLiteral("Clustering"), QStringLiteral("Clustering the rows..."), 100, true);
    ClusterRun run;
    // For a step-by-step handle the run uses a single thread and a zero reporting interval.
    if (progress->step_by_step()) {
        run.threads = 1;
        run.progress_interval = std::chrono::milliseconds(0);
    }
    // Reports a percentage and answers whether to go on: 50 of 200 rows gives 100 * 50 / 200 = 25.
    // A total of zero reports 100 rather than dividing by it. Multiplying first matters, because
    // 50 / 200 in integers would be 0.
    run.progress = [&progress](std::size_t done, std::size_t total) {
        progress->set_value(total ? static_cast<int>(100 * done / total) : 100);
        return !progress->cancelled();
    };
    // Kept apart from df_clustered_ until the run succeeds, so an error, like a cancel, leaves the
    // earlier result in place.
    std::optional<Table> result;
    try {
        // The namespace qualifier is required: inside the class the plain name finds the member
        // function with no parameters.
        result = varelix::run_clustering(*df_, utf8(x), utf8(y), utf8(algo_combo_->currentText().trimmed()),
                                         utf8(params_->text().trimmed()), true, run);
    } catch (const ClusterCancelled&) {
        progress->finish();
        return;
    } catch (const std::exception& e) {
        progress->finish();
        dialogs().error(QStringLiteral("Clustering error"), QString::fromUtf8(e.what()));
        return;
    }
    progress->finish();
    // The result is stored and its button enabled before drawing, so it can still be saved when
    // the plot fails.
    df_clustered_ = std::move(result);
    save_cluster_button_->setEnabled(true);
    try {
        _plot_clusters(*df_clustered_, x, y);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Clustering error"), QString::fromUtf8(e.what()));
    }
}

void ExcelPlotWindow::_plot_clusters(const Table& result, const QString& x_col, const QString& y_col) {
    const TableColumn* xc = result.find(utf8(x_col));
    const TableColumn* yc = result.find(utf8(y_col));
    const TableColumn* ids = result.find("cluster_id");
    // Names the first missing column in the order x, y, cluster_id. The callers catch the error
    // and show it.
    if (!xc || !yc || !ids) throw Error("Column not found: " + utf8(!xc ? x_col : !yc ? y_col : QStringLiteral("cluster_id")));
    const std::size_t rows = result.row_count();
    ClusterPlotRequest request;
    // The three columns are converted with the same row count, so that entry i of x, y and labels
    // refers to the same table row.
    request.x = column_numbers(*xc, rows);
    request.y = column_numbers(*yc, rows);
    request.labels = column_numbers(*ids, rows);
    request.x_label = label_or(x_label_, x_col);
    request.y_label = label_or(y_label_, y_col);
    request.title = title_->text().trimmed();
    draw_cluster_plot(fig_, request);
    _show_canvas();
}

void ExcelPlotWindow::save_clustering() {
    // The lambda below dereferences df_clustered_, so an empty result has to be turned away here.
    if (!df_clustered_) {
        dialogs().warning(QStringLiteral("Save clustering"), QStringLiteral("Run clustering first."));
        return;
    }
    save_through_dialog(QStringLiteral("Save clustering"),
                        {QStringLiteral("Excel files (*.xlsx)"), QStringLiteral("All files (*.*)")}, QStringLiteral("xlsx"),
                        [this](const QString& path) { write_table_xlsx(fs_path(path), *df_clustered_); },
                        QStringLiteral("Clustering saved to:\n"), QStringLiteral("Could not save Excel file:\n"));
}

}  // namespace varelix
