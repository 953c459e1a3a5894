/*
 * Builds the 1D map window and runs its workflow: Load fills df_, Heatmap and Plot draw df_ with
 * the panel's settings, and Fit, Save, the clipboard and the main window take their results from
 * there. A successful draw records its kind in plot_type_, which later decides how a region
 * selection behaves and whether a spectrum can be sent on. Mouse and key input arrives through
 * eventFilter, which drives the press, motion and release steps. A finished drag only writes the
 * range fields, so new limits show at the next draw or fit. ax_, shape_ and config_window_ are
 * guarded pointers because the objects behind them can be deleted elsewhere, so they are tested
 * before use.
 */
#include "gui/map_1d.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <iostream>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/axis_types.h"
#include "core/io/loading.h"
#include "core/processing/processing.h"
#include "core/report/table_writers.h"
#include "gui/colormap_picker.h"
#include "gui/dialogs.h"
#include "gui/input_1d_config_window.h"
#include "gui/progress_run.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/plotting.h"
#include "plot/resample.h"

namespace varelix {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s8(const QString& s) { return s.toStdString(); }

// A range field read as a number; throws varelix::Error naming the field otherwise.
double field_number(const QLineEdit* field, const char* name)
{
    const QString text = field->text().trimmed();
    // The text is trimmed first, and the emptiness test makes a blank field an error here whatever
    // parse_double returns for it. Callers that accept blanks go through optional_number.
    if (auto v = num::parse_double(s8(text)); v && !text.isEmpty()) return *v;
    throw Error(std::string(name) + ": '" + s8(text) + "' is not a number.");
}

// The same, with an empty field as absent.
std::optional<double> optional_number(const QLineEdit* field, const char* name)
{
    // Spaces alone count as empty. Other text that does not parse still throws, so a typo is not
    // mistaken for "no limit".
    if (field->text().trimmed().isEmpty()) return std::nullopt;
    return field_number(field, name);
}

// Index of the value nearest to v; ties go to the first (columns) or the smaller (scan values,
// which ascend, so the first as well).
std::size_t nearest_index(const std::vector<double>& values, double v)
{
    // values must hold at least one element, because values[0] is read before the loop. The scan
    // is linear and does not need sorted input.
    std::size_t best = 0;
    double best_d = std::abs(values[0] - v);
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double d = std::abs(values[i] - v);
        // The strict comparison keeps the first of two equal distances: for values 1 and 2 and v =
        // 1.5 both distances are 0.5, so index 0 stays.
        if (d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// The order must match fields_[0] to fields_[3] and their accessors. The same strings serve as
// labels, object names and the field names in error messages.
const char* kFieldNames[4] = {"Left cutoff", "Right cutoff", "Lower index", "Upper index"};

// done counts finished spectra, so the one in progress is done + 1. The clamp matters at the end:
// with n = 5, done = 0 gives "1 of 5" and done = 5 gives "5 of 5" instead of 6.
QString reading_label(std::size_t done, std::size_t n)
{
    return QStringLiteral("Reading spectrum %1 of %2").arg(std::min(done + 1, n)).arg(n);
}

QString fitting_label(std::size_t done, std::size_t n)
{
    return QStringLiteral("Fitting spectrum %1 of %2").arg(std::min(done + 1, n)).arg(n);
}

}  // namespace

Map_1D::Map_1D(QWidget* root, ComponentsFn components, PlotCallback plot_callback)
    : QWidget(root, Qt::Window), components_(std::move(components)), plot_callback_(std::move(plot_callback))
{
    // Closing the window destroys the object, so it has to be created with new, and a plain
    // pointer to it goes stale on close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("1D Map Analysis"));
    resize(1000, 800);
    // Both stores must exist before _create_widgets, which reads their keys to fill the Source and
    // Index comboboxes.
    profile_store_ = std::make_unique<JsonKeyedConfig>("input_loader.json");
    axis_store_ = std::make_unique<Input1DConfigManager>();
    _create_widgets();
    // Filtering at application level lets eventFilter see keys meant for any child, text fields
    // included. It also brings in events of other windows, which is why the key branch checks
    // window().
    qApp->installEventFilter(this);
    show();
}

Map_1D::~Map_1D()
{
    // qApp is null once the application object is gone, so a late destruction must not go through
    // it.
    if (qApp) qApp->removeEventFilter(this);
}

void Map_1D::_create_widgets()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("left_panel"));
    left->setFixedWidth(250);
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    // These three helpers append to the column as they are called, so the order of the calls below
    // is the order of the panel from top to bottom.
    auto label = [&](const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), left);
        col->addWidget(l);
        return l;
    };
    auto combo = [&](const QStringList& items, const QString& initial) {
        auto* c = new QComboBox(left);
        c->setEditable(false);
        c->addItems(items);
        // On a combobox that is not editable, setCurrentText selects a matching item; a text
        // without a match leaves the selection as it was.
        if (!initial.isEmpty()) c->setCurrentText(initial);
        col->addWidget(c);
        return c;
    };
    auto push = [&](const char* text, void (Map_1D::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), left);
        // The caption doubles as the object name, which is what button() searches for. Changing a
        // caption therefore changes the lookup key too.
        b->setObjectName(QString::fromUtf8(text));
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        col->addWidget(b);
        return b;
    };

    label("Source:");
    QStringList profiles;
    for (const auto& n : profile_store_->keys()) profiles << q(n);
    // With no profiles the combobox stays blank, and _on_load answers that with its "No source
    // selected." box.
    source_ = combo(profiles, profiles.isEmpty() ? QString() : profiles.front());
    source_->setObjectName(QStringLiteral("Source"));
    col->addSpacing(8);  // grid row 2 stays empty
    label("Index:");
    index_ = combo({}, {});
    index_->setObjectName(QStringLiteral("Index"));
    _refresh_index_values();
    push("Configure indexes", &Map_1D::_open_axis_config);
    push("Load", &Map_1D::_on_load);

    auto* grid = new QGridLayout();
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < 4; ++i) {
        // Each pair of fields takes two grid rows, labels above edits: i = 1 gives row 0, column
        // 1, and i = 2 gives row 2, column 0, with the edit at r + 1.
        const int r = (i / 2) * 2, c = i % 2;
        grid->addWidget(new QLabel(QString::fromLatin1(kFieldNames[i]) + QLatin1Char(':'), left), r, c);
        fields_[i] = new QLineEdit(left);
        fields_[i]->setObjectName(QString::fromLatin1(kFieldNames[i]));
        fields_[i]->setMinimumWidth(fields_[i]->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
        grid->addWidget(fields_[i], r + 1, c);
    }
    col->addLayout(grid);

    label("Colorscale:");
    auto* cmap_row = new QHBoxLayout();
    cmap_label_ = new QLabel(q(cmap_), left);
    cmap_label_->setObjectName(QStringLiteral("cmap_name"));
    cmap_label_->setFrameShape(QFrame::Panel);
    cmap_label_->setFrameShadow(QFrame::Sunken);
    cmap_row->addWidget(cmap_label_, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose..."), left);
    choose->setObjectName(QStringLiteral("Choose..."));
    connect(choose, &QPushButton::clicked, this, &Map_1D::_open_cmap_picker);
    cmap_row->addWidget(choose);
    col->addLayout(cmap_row);
    cmap_preview_ = new QLabel(left);
    cmap_preview_->setObjectName(QStringLiteral("cmap_preview"));
    col->addWidget(cmap_preview_);
    _update_cmap_preview();

    label("Correction:");
    correction_ = combo({QStringLiteral("Linear"), QStringLiteral("Zero"), QStringLiteral("None")}, QStringLiteral("None"));
    label("Orientation:");
    orientation_ = combo({QStringLiteral("descending"), QStringLiteral("ascending")}, QStringLiteral("ascending"));
    label("Interpolation:");
    QStringList interps;
    for (const auto& n : resample::interpolation_names()) interps << q(n);
    interpolation_ = combo(interps, QStringLiteral("none"));
    push("Heatmap", &Map_1D::_on_heatmap);
    label("Threshold:");
    slider_ = new QSlider(Qt::Horizontal, left);
    slider_->setRange(0, 100);
    slider_->setValue(20);
    col->addWidget(slider_);
    // The slider got its value before the connection below exists, so this starting text must be
    // kept equal to it by hand.
    slider_value_ = new QLabel(QStringLiteral("20"), left);
    slider_value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(slider_value_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { slider_value_->setText(QString::number(v)); });
    push("Plot", &Map_1D::_on_plot);
    quality_ = new QCheckBox(QStringLiteral("Also map errors and R\u00b2"), left);
    quality_->setObjectName(QStringLiteral("with_quality"));
    col->addWidget(quality_);
    push("Fit", &Map_1D::_on_fit);
    push("Save", &Map_1D::_on_save);
    col->addStretch(1);
    layout->addWidget(left);

    canvas_frame_ = new QFrame(this);
    canvas_frame_->setFrameShape(QFrame::Panel);
    canvas_frame_->setFrameShadow(QFrame::Sunken);
    canvas_frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(canvas_frame_, 1);
    // The figure sits in no layout. eventFilter sizes it whenever canvas_frame_ is resized, which
    // is why the frame needs the filter as well as the figure.
    fig_ = new Figure(canvas_frame_);
    fig_->setObjectName(QStringLiteral("figure"));
    fig_->setFocusPolicy(Qt::StrongFocus);
    fig_->installEventFilter(this);
    canvas_frame_->installEventFilter(this);
    _ensure_plot_area();

    popup_ = new QMenu(this);
    const std::pair<const char*, void (Map_1D::*)()> entries[] = {
        {"Plot in Main", &Map_1D::plot_spectrum_to_main},   {"Select region", &Map_1D::start_region_selection},
        {"Reset region", &Map_1D::reset_region_selection},  {"Save map", &Map_1D::_on_save},
        {"Copy to Clipboard", &Map_1D::copy_to_clipboard}};
    for (const auto& [text, slot] : entries) {
        QAction* a = popup_->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(text));
        // The init-capture copies the member pointer into the lambda; C++17 does not allow a
        // structured binding to be captured by its plain name.
        connect(a, &QAction::triggered, this, [this, slot = slot] { (this->*slot)(); });
    }
}

// Gives nullptr when no button carries that caption.
QPushButton* Map_1D::button(const QString& caption) const { return findChild<QPushButton*>(caption); }

QCPAxisRect* Map_1D::ax() const { return ax_.data(); }

Input1DConfigWindow* Map_1D::config_window() const { return config_window_.data(); }

QCPItemRect* Map_1D::selection_shape() const { return shape_.data(); }

std::string Map_1D::plot_axis_label() const
{
    // Load sets the label together with the data, so plots keep the label of the loaded series
    // even if the Index combobox is changed afterwards.
    if (axis_label_) return *axis_label_;
    if (axis_type_loaded_) return *axis_type_loaded_;
    return s8(index_->currentText());
}

void Map_1D::_refresh_index_values()
{
    // The selection is remembered as text before clear() drops it, because positions can shift
    // when the keys change. If the text is gone, indexOf gives -1 and the first entry is chosen.
    const QString current = index_->currentText();
    QStringList values;
    const std::vector<std::string> keys = axis_store_->keys();
    // "Index" is offered even when the store has no such key, and only once when it does. The list
    // is therefore not empty, and position 0 below is valid.
    if (std::find(keys.begin(), keys.end(), "Index") == keys.end()) values << QStringLiteral("Index");
    for (const auto& k : keys) values << q(k);
    index_->clear();
    index_->addItems(values);
    const int at = values.indexOf(current);
    index_->setCurrentIndex(at >= 0 ? at : 0);
}

// Writes the extent of the loaded series into the four fields. The shifts are searched for their
// ends, while the scan values ascend, so their front and back suffice. Both lists must be
// non-empty.
void Map_1D::_set_full_ranges()
{
    if (!df_) return;
    const auto [smin, smax] = std::minmax_element(df_->shifts.begin(), df_->shifts.end());
    left_cutoff()->setText(q(num::shortest(*smin)));
    right_cutoff()->setText(q(num::shortest(*smax)));
    lower_index()->setText(q(num::shortest(df_->keys.front())));
    upper_index()->setText(q(num::shortest(df_->keys.back())));
}

void Map_1D::_ensure_plot_area()
{
    // Two things can go wrong with the old plot area: it was deleted, which makes ax_ null, or it
    // is no longer part of this figure. When neither holds, the current plot is left untouched.
    if (ax_ && fig_->axisRects().contains(ax_.data())) return;
    fig_->clear_figure();
    QCPAxisRect* rect = draw::new_axis_rect(fig_);
    fig_->plotLayout()->addElement(0, 0, rect);
    fig_->set_main_axis_rect(rect);
    ax_ = rect;
    // A queued replot waits for the event loop, so several requests in one handler end in a single
    // repaint.
    fig_->replot(QCustomPlot::rpQueuedReplot);
}

// Follows the plotting code to the axis rect it returned, since mouse positions are converted
// through ax_. A null rect or one from another plot is refused, and an empty area is made only if
// the present one is unusable.
void Map_1D::_adopt(QCPAxisRect* rect)
{
    if (rect && rect->parentPlot() == fig_) {
        ax_ = rect;
        return;
    }
    _ensure_plot_area();
}

// ---- Load --------------------------------------------------------------------------------------

void Map_1D::_on_load()
{
    const QString source = source_->currentText().trimmed();
    if (source.isEmpty()) return dialogs().warning(QStringLiteral("Source"), QStringLiteral("No source selected."));
    const QString folder = ask_folder(FolderKind::Spectra, QStringLiteral("Choose directory..."));
    if (folder.isEmpty()) return;
    const std::string axis = s8(index_->currentText().trimmed());
    if (axis.empty()) return dialogs().warning(QStringLiteral("Axis"), QStringLiteral("No axis type selected."));
    try {
        // The label is worked out before any file is read and stays in a local until the table has
        // arrived, so cancelling leaves the old label with the old data.
        const std::string label = Loading::axis_label_of(axis);
        const std::filesystem::path dir = utf8_to_path(s8(folder));
        // The count is taken up front because the progress dialog needs its total before reading
        // starts.
        const std::size_t n = Loading::series_files(dir).size();
        auto progress = dialogs().progress(QStringLiteral("Load"), reading_label(0, n), static_cast<int>(n), true);
        SeriesLoadOptions options;
        options.run = progress_options(*progress, [n](std::size_t done) { return reading_label(done, n); });
        std::optional<SeriesTable> table = Loading::load_1D(dir, s8(source), axis, options);
        progress->finish();
        if (!table) return;  // cancelled: the window keeps what it had
        // The table, label and axis type change together, so they describe the same load.
        df_ = std::move(*table);
        axis_label_ = label;
        axis_type_loaded_ = axis;
    } catch (const std::exception& e) {
        // Unlike a cancel, a failure drops the earlier series as well; drawing and fitting then
        // ask for data until a load succeeds.
        df_.reset();
        axis_label_.reset();
        axis_type_loaded_.reset();
        dialogs().error(QStringLiteral("Loading failed"), QStringLiteral("Loading failed:\n\n") + QString::fromUtf8(e.what()));
        return;
    }
    _set_full_ranges();
    dialogs().info(QStringLiteral("Load"), QStringLiteral("Data were loaded successfully."));
}

// ---- Plots -------------------------------------------------------------------------------------

Series1DPlot Map_1D::_plot_settings(bool all_ranges) const
{
    // The fields are read in the order of kFieldNames, and the first bad one throws. With a bad
    // left cutoff and a bad upper index, the message names the left cutoff.
    Series1DPlot s;
    if (all_ranges) {
        s.lower_shift = field_number(left_cutoff(), kFieldNames[0]);
        s.upper_shift = field_number(right_cutoff(), kFieldNames[1]);
        s.lower_index = field_number(lower_index(), kFieldNames[2]);
        s.upper_index = field_number(upper_index(), kFieldNames[3]);
    } else {
        s.lower_shift = optional_number(left_cutoff(), kFieldNames[0]);
        s.upper_shift = optional_number(right_cutoff(), kFieldNames[1]);
        s.lower_index = optional_number(lower_index(), kFieldNames[2]);
        s.upper_index = optional_number(upper_index(), kFieldNames[3]);
    }
    s.offset_percent = slider_->value();
    s.cmap_name = cmap_;
    s.correction = s8(correction_->currentText());
    s.orientation = s8(orientation_->currentText());
    s.interpolation = s8(interpolation_->currentText());
    s.axis_label = q(plot_axis_label());
    return s;
}

void Map_1D::_draw(bool heatmap)
{
    if (!df_) return dialogs().warning(QStringLiteral("No data"), QStringLiteral("Load data first."));
    try {
        // The heat map ends a selection first and needs every field; the overlay reads its
        // fields first and takes an empty one as the data's end.
        if (heatmap) {
            cancel_region_selection();
            _ensure_plot_area();
        }
        // A bad field throws here. For the overlay that happens before the selection is ended, so
        // an armed selection survives the error box; for the heat map it is already gone.
        const Series1DPlot s = _plot_settings(heatmap);
        // For the overlay this is where the selection ends; for the heat map it repeats the step
        // above with nothing left to remove. The plot area is checked afterwards because ax_ is
        // handed to the plotting call.
        cancel_region_selection();
        _ensure_plot_area();
        Series1DDrawn drawn = heatmap ? Plotting::plot_1D_map(ax_.data(), *df_, s)
                                      : Plotting::plot_1d_overlay(ax_.data(), *df_, s);
        _adopt(drawn.ax);
        // An overlay leaves the earlier heat map data in place. plot_spectrum_to_main looks at
        // plot_type_ first, so that data is not used while lines are shown.
        if (heatmap) heatmap_data_ = std::move(drawn.kept);
        // Set only after plotting returned, so an exception leaves the earlier kind in force.
        plot_type_ = heatmap ? QStringLiteral("Heatmap") : QStringLiteral("Lineplot");
        fig_->replot();
        fig_->setFocus();
    } catch (const std::exception& e) {
        dialogs().error(heatmap ? QStringLiteral("Heatmap error") : QStringLiteral("Plot error"),
                        QString::fromUtf8(e.what()));
    }
}

void Map_1D::_on_heatmap() { _draw(true); }

void Map_1D::_on_plot() { _draw(false); }

void Map_1D::_on_fit()
{
    if (!df_) return dialogs().warning(QStringLiteral("No data"), QStringLiteral("No 1D map data is loaded."));
    // The model is fetched on each run, so edits in the main window since the last fit count. An
    // unset function is treated as an empty model, because calling it would throw outside the try
    // block.
    const std::vector<Component> model = components_ ? components_() : std::vector<Component>{};
    if (model.empty()) return dialogs().warning(QStringLiteral("No model"), QStringLiteral("Define a model in the main window."));
    // Declared outside the try block because the result is saved further down, where a failure
    // gets its own error box.
    Table result;
    try {
        // The index fields play no part: every spectrum of the series is fitted.
        const auto [smin, smax] = std::minmax_element(df_->shifts.begin(), df_->shifts.end());
        // A blank cutoff falls back to the end of the data: with shifts from 100 to 3000, a blank
        // left field and 1800 on the right, the fit runs from 100 to 1800.
        const double lower = optional_number(left_cutoff(), kFieldNames[0]).value_or(*smin);
        const double upper = optional_number(right_cutoff(), kFieldNames[1]).value_or(*smax);
        const std::size_t n = df_->rows();
        auto progress = dialogs().progress(QStringLiteral("Fit"), fitting_label(0, n), static_cast<int>(n), true);
        auto run = progress_options(*progress, [n](std::size_t done) { return fitting_label(done, n); });
        const MapFitContent content = quality_->isChecked() ? MapFitContent::with_quality : MapFitContent::values;
        std::optional<Table> fitted = Processing::compute_1d_fit(*df_, model, lower, upper, run, content);
        progress->finish();
        if (!fitted) return;  // cancelled: nothing is asked or written
        result = std::move(*fitted);
    } catch (const std::exception& e) {
        return dialogs().error(QStringLiteral("Fit error"), QString::fromUtf8(e.what()));
    }
    if (converged_rows(result) == 0) {
        dialogs().info(QStringLiteral("No results"), QStringLiteral("Fitting failed for all spectra."));
        // With quality the table still holds every spectrum's reason, worth keeping.
        if (result.empty() || !result.find(kFitStatusColumn)) return;
    }
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save fitting results as…"),
                                             {QStringLiteral("Excel files (*.xlsx)"), QStringLiteral("All files (*.*)")},
                                             QStringLiteral("xlsx"));
    // The table lives only in this method, so leaving the file dialog without a path discards the
    // fit.
    if (path.isEmpty()) return;
    try {
        write_table_xlsx(utf8_to_path(s8(path)), result);
    } catch (const std::exception& e) {
        return dialogs().error(QStringLiteral("Save error"),
                               QStringLiteral("Could not save the fitting results:\n") + QString::fromUtf8(e.what()));
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Fitting results saved to:\n") + path);
}

// Shared by the Save button and the menu's "Save map". It writes the figure as it stands, and the
// success box is reached only if save did not throw.
void Map_1D::_on_save()
{
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save figure as…"),
                                             {QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF file (*.pdf)"),
                                              QStringLiteral("SVG vector (*.svg)"), QStringLiteral("All files (*.*)")},
                                             QStringLiteral("png"));
    if (path.isEmpty()) return;
    try {
        fig_->save(path, 300);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Error"), QStringLiteral("Could not save figure:\n") + QString::fromUtf8(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Figure saved to:\n") + path);
}

void Map_1D::copy_to_clipboard()
{
    if (!ax_ || !fig_->axisRects().contains(ax_.data()))
        return dialogs().warning(QStringLiteral("Clipboard"), QStringLiteral("No plot available."));
    Plotting::copy_figure_to_clipboard(fig_, false, {});
}

// Goes from the picked point to a row in two steps: the nearest scan value of the loaded series,
// then that same value in the heat map's own table. With scan values 10, 20, 30 and a pick at y =
// 18, the key is 20, and its row is sent if the heat map kept it.
void Map_1D::plot_spectrum_to_main()
{
    if (plot_type_ == QLatin1String("Lineplot"))
        return dialogs().info(QStringLiteral("Not yet"), QStringLiteral("Use plotting from the Heatmap for now."));
    // Nothing has been drawn yet, so the command ends silently.
    if (plot_type_ != QLatin1String("Heatmap")) return;
    Spectrum spectrum;
    if (df_ && heatmap_data_ && picked_ && !df_->keys.empty()) {
        const double key = df_->keys[nearest_index(df_->keys, picked_->y())];
        // The row as the heat map shows it; a scan value the heat map left out gives nothing.
        const auto it = std::find(heatmap_data_->keys.begin(), heatmap_data_->keys.end(), key);
        if (it != heatmap_data_->keys.end()) {
            const std::size_t r = static_cast<std::size_t>(it - heatmap_data_->keys.begin());
            spectrum.x.values = heatmap_data_->shifts;
            spectrum.y.values.assign(heatmap_data_->row(r), heatmap_data_->row(r) + heatmap_data_->cols());
        }
    }
    // One message covers every way to end up without a spectrum: no data, no pick, or a scan value
    // absent from the heat map.
    if (spectrum.empty())
        return dialogs().info(QStringLiteral("Selection"),
                              QStringLiteral("Right-click on the heatmap first to choose a spectrum."));
    if (plot_callback_) plot_callback_(spectrum);
}

// ---- Colormap ------------------------------------------------------------------------------

void Map_1D::_open_cmap_picker()
{
    // No pointer to the picker is kept; the choice comes back through the callback. It captures
    // this, so it must not run after the window is gone.
    new ColormapPicker(this, cmap_, [this](const std::string& name) { _set_cmap(name); });
}

// Updates the name and the preview only. The plot on screen keeps its colors until the next
// Heatmap or Plot reads cmap_.
void Map_1D::_set_cmap(const std::string& name)
{
    cmap_ = name;
    cmap_label_->setText(q(name));
    _update_cmap_preview();
}

void Map_1D::_update_cmap_preview()
{
    const QImage image = _create_cmap_preview_image(cmap_, 180, 18);
    // Without an image the label shows the colormap's name instead of a strip.
    if (image.isNull()) {
        cmap_preview_->setPixmap(QPixmap());
        cmap_preview_->setText(q(cmap_));
    } else {
        // The text has to be cleared first: a QLabel holds either text or a pixmap, and setText
        // after setPixmap would remove the picture.
        cmap_preview_->setText(QString());
        cmap_preview_->setPixmap(QPixmap::fromImage(image));
    }
}

void Map_1D::_open_axis_config()
{
    // At most one editor is open per window. The guarded pointer turns null when the editor is
    // destroyed, and the next call then opens a new one.
    if (config_window_) {
        config_window_->raise();
        return;
    }
    config_window_ = new Input1DConfigWindow(this, *axis_store_, [this] {
        // The store is reloaded before the refresh, because the refresh takes its entries from the
        // store's keys.
        axis_store_->load();
        _refresh_index_values();
    });
}

// ---- Mouse and region selection ----------------------------------------------------------------

std::optional<QPointF> Map_1D::_widget_event_to_data(const QPoint& pos) const
{
    QCPAxisRect* rect = ax_.data();
    if (!rect || !fig_->axisRects().contains(rect)) return std::nullopt;
    // Positions over tick labels and margins give nothing. Inside, the axes do the conversion: a
    // linear bottom axis showing 0 to 100 over pixels 50 to 250 turns pixel 150 into x = 50.
    if (!rect->rect().contains(pos)) return std::nullopt;
    const double x = rect->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
    const double y = rect->axis(QCPAxis::atLeft)->pixelToCoord(pos.y());
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(x, y);
}

void Map_1D::_on_right_click(const QPoint& pos)
{
    fig_->setFocus();
    // A click outside the plot area keeps the earlier point, so "Plot in Main" then still refers
    // to that one. The point is stored before the menu opens, as its entries read it.
    if (auto p = _widget_event_to_data(pos)) picked_ = *p;
    popup_->popup(fig_->mapToGlobal(pos));
}

void Map_1D::start_region_selection()
{
    // Clears any half-finished drag, so the mode is taken afresh from the plot now shown. With no
    // plot, the method returns before sel_active_ is set and left clicks keep their usual effect.
    cancel_region_selection();
    _ensure_plot_area();
    if (plot_type_ == QLatin1String("Heatmap")) sel_mode_ = QStringLiteral("heatmap");
    else if (plot_type_ == QLatin1String("Lineplot")) sel_mode_ = QStringLiteral("lineplot");
    else return dialogs().info(QStringLiteral("Selection"), QStringLiteral("Create a Heatmap or Lineplot first."));
    sel_active_ = true;
    fig_->setFocus();
}

void Map_1D::_remove_shape()
{
    // removeItem deletes the rectangle, so pointers to it are invalid from here on. If the figure
    // already deleted it, shape_ is null and the call is skipped.
    if (shape_) fig_->removeItem(shape_.data());
    shape_ = nullptr;
}

// The common end for a finished drag, Escape, a new draw and a reset. Calling it with nothing
// armed does no harm beyond a repaint request.
void Map_1D::cancel_region_selection()
{
    _remove_shape();
    sel_start_.reset();
    sel_mode_.clear();
    sel_active_ = false;
    fig_->replot(QCustomPlot::rpQueuedReplot);
}

void Map_1D::_on_press(const QPoint& pos)
{
    if (!sel_active_) return;
    const auto p = _widget_event_to_data(pos);
    // A press outside the plot area is ignored and the selection stays armed for another try.
    if (!p) return;
    sel_start_ = *p;
    _remove_shape();
    // The item registers itself with the figure, which owns it from then on; shape_ only watches
    // it.
    auto* rect = new QCPItemRect(fig_);
    rect->setClipAxisRect(ax_.data());
    for (QCPItemPosition* corner : {rect->topLeft, rect->bottomRight}) {
        // Ties the corners to the plot's own axes, so that _on_motion can place them in data
        // coordinates.
        corner->setAxes(ax_->axis(QCPAxis::atBottom), ax_->axis(QCPAxis::atLeft));
        corner->setAxisRect(ax_.data());
    }
    if (sel_mode_ == QLatin1String("heatmap")) {
        rect->setPen(QPen(QColor(Qt::red), 1.2));
        rect->setBrush(Qt::NoBrush);
    } else {
        QColor red(Qt::red);
        red.setAlphaF(0.25);
        rect->setPen(QPen(red));
        rect->setBrush(red);
    }
    shape_ = rect;
    // Places the rectangle at the press point at once; without this it would keep default corners
    // until the mouse moves.
    _on_motion(pos);
}

void Map_1D::_on_motion(const QPoint& pos)
{
    if (!sel_active_ || !sel_start_ || !shape_) return;
    const auto p = _widget_event_to_data(pos);
    if (!p) return;
    const double x0 = sel_start_->x(), y0 = sel_start_->y();
    // Sorting the two ends lets a drag go in any direction: from (500, 30) to (300, 10) the top
    // left corner is (300, 30) and the bottom right (500, 10).
    double top = std::max(y0, p->y()), bottom = std::min(y0, p->y());
    if (sel_mode_ == QLatin1String("lineplot")) {
        // Only the x range counts for stacked lines, so the band spans the visible height whatever
        // the mouse's y.
        const QCPRange yr = ax_->axis(QCPAxis::atLeft)->range();
        top = yr.upper;
        bottom = yr.lower;
    }
    shape_->topLeft->setCoords(std::min(x0, p->x()), top);
    shape_->bottomRight->setCoords(std::max(x0, p->x()), bottom);
    fig_->replot(QCustomPlot::rpQueuedReplot);
}

void Map_1D::_on_release(const QPoint& pos)
{
    if (!sel_active_ || !sel_start_) return;
    const auto p = _widget_event_to_data(pos);
    // A release outside the plot area leaves the fields unchanged but still ends the selection
    // below, so each arming serves one drag.
    if (p) {
        if (sel_mode_ == QLatin1String("heatmap")) _apply_heatmap_selection(sel_start_->x(), sel_start_->y(), p->x(), p->y());
        else _apply_lineplot_selection(sel_start_->x(), p->x());
    }
    cancel_region_selection();
}

void Map_1D::_apply_heatmap_selection(double x0, double y0, double x1, double y1)
{
    if (!df_ || df_->empty()) return;
    _apply_lineplot_selection(x0, x1);
    // The drag snaps to real scan values: with keys 0, 0.5 and 1, a drag between y = 0.8 and y =
    // 0.2 gives 0 and 1, since each end is 0.2 from those and 0.3 from 0.5.
    const double lo = df_->keys[nearest_index(df_->keys, std::min(y0, y1))];
    const double hi = df_->keys[nearest_index(df_->keys, std::max(y0, y1))];
    lower_index()->setText(q(num::fixed(lo, 2)));
    upper_index()->setText(q(num::fixed(hi, 2)));
}

// Writes the two cutoffs and leaves the index fields alone. The heat map selection uses it for its
// x part.
void Map_1D::_apply_lineplot_selection(double x0, double x1)
{
    if (!df_ || df_->empty()) return;
    const double lo = df_->shifts[nearest_index(df_->shifts, std::min(x0, x1))];
    const double hi = df_->shifts[nearest_index(df_->shifts, std::max(x0, x1))];
    left_cutoff()->setText(q(num::fixed(lo, 2)));
    right_cutoff()->setText(q(num::fixed(hi, 2)));
}

void Map_1D::reset_region_selection()
{
    if (!df_) return;
    _set_full_ranges();
    cancel_region_selection();
}

// Returning true consumes an event; false or the base call lets it go on to its target. The casts
// rely on the event type having been tested first.
bool Map_1D::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == canvas_frame_ && type == QEvent::Resize) {
        const QRect r = canvas_frame_->contentsRect();
        // A frame of 10 pixels or less in either direction, as during layout, keeps the figure's
        // previous size.
        if (r.width() > 10 && r.height() > 10) {
            fig_->setGeometry(r);
            // The figure's size in inches is pixels over dpi, so 800 pixels at 100 dpi make 8. The
            // move afterwards puts it at the frame's inner corner.
            fig_->set_size_inches(r.width() / fig_->dpi(), r.height() / fig_->dpi());
            fig_->move(r.topLeft());
            fig_->replot(QCustomPlot::rpQueuedReplot);
        }
        return false;
    }
    if (watched == fig_) {
        if (type == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            // The right button opens the menu even while a selection is armed. The left one is
            // taken only when armed; otherwise it reaches the figure's own handling.
            if (e->button() == Qt::RightButton) {
                _on_right_click(e->position().toPoint());
                return true;
            }
            if (e->button() == Qt::LeftButton && sel_active_) {
                _on_press(e->position().toPoint());
                return true;
            }
        } else if (type == QEvent::MouseMove && sel_active_) {
            auto* e = static_cast<QMouseEvent*>(event);
            // A move event reports no single button, so the held buttons are tested instead. While
            // armed, moves are consumed even with no button down.
            if (e->buttons() & Qt::LeftButton) _on_motion(e->position().toPoint());
            return true;
        } else if (type == QEvent::MouseButtonRelease && sel_active_) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) _on_release(e->position().toPoint());
            return true;
        }
    }
    // Keys anywhere in this window: Control+C copies the figure (also from a text field, whose
    // own copy gives way), Escape ends a region selection.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        // Menus and dialogs are windows of their own, so their keys do not get this far.
        auto* k = static_cast<QKeyEvent*>(event);
        // Shift and keypad flags are ignored, so Control+Shift+C copies too, while adding Alt does
        // not match.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (k->key() == Qt::Key_C && mods == Qt::ControlModifier) {
            // Accepting the override tells Qt not to treat the key as a shortcut. It then comes
            // back as an ordinary KeyPress, and that one does the copying.
            if (type == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            copy_to_clipboard();
            return true;
        }
        // Escape is consumed here even when no selection is armed.
        if (k->key() == Qt::Key_Escape && type == QEvent::KeyPress) {
            cancel_region_selection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace varelix
