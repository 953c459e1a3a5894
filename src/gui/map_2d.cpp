/*
 * Builds and runs a window around one loaded map, which the heat maps, the per-pixel fit and the
 * spectra sent to the main window are all made from. Loading fills df2d_; _plot_metric and
 * _plot_fit then each pick one column of per-pixel values and hand it to _draw, which alone sets
 * map_rect_, the plot area that right clicks and region selections act on. The text entries are
 * shared input: loading and region selection write them, and each command reads them again when it
 * runs. Commands work on local results first and store them only on success, so an exception from
 * core is shown in a message box and the earlier state remains.
 */
#include "gui/map_2d.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <exception>
#include <iostream>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/loading.h"
#include "core/processing/processing.h"
#include "core/report/table_writers.h"
#include "gui/dialogs.h"
#include "gui/rect_selector.h"
#include "plot/figure.h"
#include "plot/plotting.h"
#include "plot/resample.h"

namespace varelix {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A header field that is absent is shown as the word "None" in the load message.
QString header_value(const std::optional<double>& v) {
    return v ? qs(num::shortest(*v)) : QStringLiteral("None");
}

}  // namespace

// Qt::Window makes this a separate top-level window even with a parent, while the parent still
// owns it and destroys it along with itself. Closing also deletes the object (WA_DeleteOnClose),
// so a raw pointer kept elsewhere dangles after the user closes the window.
Map_2D::Map_2D(QWidget* parent, ComponentsSource components, PlotCallback plot_callback)
    : QWidget(parent ? parent->window() : nullptr, Qt::Window),
      components_(std::move(components)),
      plot_callback_(std::move(plot_callback)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("2D Map Analysis"));
    resize(1000, 800);
    _create_widgets();
}

Map_2D::~Map_2D() {
    // The selection watches the figure, which goes first among the children.
    delete _region_selector.data();
}

// The object names given here are lookup keys: entry() and button() find widgets by them, and the
// commands dereference the result directly. Renaming a caption or label therefore means changing
// the strings used in the commands as well.
void Map_2D::_create_widgets() {
    auto* grid = new QGridLayout(this);

    fig_ = new Figure(this);
    fig_->set_size_inches(6.0, 6.0);
    fig_->setMinimumSize(100, 100);
    fig_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A placeholder plot area. map_rect_ is not set to it, so right clicks and "Select region"
    // have no effect until _draw has succeeded once.
    fig_->plotLayout()->addElement(0, 0, new QCPAxisRect(fig_));
    // Lets eventFilter see mouse presses on the figure before the figure handles them itself.
    fig_->installEventFilter(this);
    grid->addWidget(fig_, 0, 0);
    grid->setColumnStretch(0, 1);

    auto* side = new QWidget(this);
    side->setMinimumWidth(300);
    auto* col = new QVBoxLayout(side);
    grid->addWidget(side, 0, 1, Qt::AlignTop);
    grid->setColumnStretch(1, 0);

    auto add_combo = [&](const QString& label, const QStringList& items, const QString& object) {
        col->addWidget(new QLabel(label, side));
        auto* c = new QComboBox(side);
        c->setObjectName(object);
        c->addItems(items);
        col->addWidget(c);
        return c;
    };
    // The caption doubles as the object name. The click signal's bool argument is dropped by the
    // lambda, so plain member functions without parameters can serve as slots.
    auto add_button = [&](const QString& caption, void (Map_2D::*slot)(), bool enabled) {
        auto* b = new QPushButton(caption, side);
        b->setObjectName(caption);
        b->setEnabled(enabled);
        if (slot) connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        col->addWidget(b);
        return b;
    };

    source_ = add_combo(QStringLiteral("Source:"), kSources, QStringLiteral("source"));
    add_button(QStringLiteral("Load"), &Map_2D::_on_load, true);
    _add_entry_pair(col, QStringLiteral("Shift min"), QStringLiteral("Shift max"));
    _add_entry_pair(col, QStringLiteral("X min"), QStringLiteral("X max"));
    _add_entry_pair(col, QStringLiteral("Y min"), QStringLiteral("Y max"));
    QStringList metrics;
    // The items come from the table's own name list because _plot_metric uses the selected text as
    // the column key.
    for (std::string_view m : MetricTable::kMetricNames) metrics << qs(std::string(m));
    metric_ = add_combo(QStringLiteral("Metric variable:"), metrics, QStringLiteral("metric"));
    _add_entry_pair(col, QStringLiteral("Scale min"), QStringLiteral("Scale max"));
    cmap_ = add_combo(QStringLiteral("Colormap:"), kColormaps, QStringLiteral("colormap"));
    QStringList interps;
    for (const std::string& n : resample::interpolation_names()) interps << qs(n);
    interp_ = add_combo(QStringLiteral("Interpolation:"), interps, QStringLiteral("interpolation"));
    add_button(QStringLiteral("Plot metric"), &Map_2D::_plot_metric, true);
    quality_ = new QCheckBox(QStringLiteral("Also map errors and R\u00b2"), side);
    quality_->setObjectName(QStringLiteral("with_quality"));
    col->addWidget(quality_);
    add_button(QStringLiteral("Fit"), &Map_2D::_fit, true);
    // Stays empty and disabled until _fit fills it with the column names of a result; the two
    // buttons below are enabled at the same moment.
    fit_variable_ = add_combo(QStringLiteral("Fit variable:"), {}, QStringLiteral("fit_variable"));
    fit_variable_->setEnabled(false);
    add_button(QStringLiteral("Plot fit"), &Map_2D::_plot_fit, false);
    add_button(QStringLiteral("Save fit"), &Map_2D::_save_fit, false);
    col->addStretch(1);

    popup_ = new QMenu(this);
    auto add_entry = [&](const QString& text, void (Map_2D::*slot)()) {
        QAction* a = popup_->addAction(text);
        a->setObjectName(text);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    add_entry(QStringLiteral("Plot Spectra in Main"), &Map_2D::_plot_pixel_spectrum);
    add_entry(QStringLiteral("Plot Average in Main"), &Map_2D::_plot_average);
    add_entry(QStringLiteral("Select region"), &Map_2D::_select_region);
    add_entry(QStringLiteral("Reset region"), &Map_2D::_reset_region);
    add_entry(QStringLiteral("Save map"), &Map_2D::_save_map);
}

// Puts two labelled entries side by side, labels in grid row 0 and edits in row 1. The colon is
// added to the label only, so the object name stays the bare text. The widgets are created without
// a parent; adding the row to the column's layout gives them one, and that is also what lets
// entry() find them as descendants of this window.
QLineEdit* Map_2D::_add_entry_pair(QVBoxLayout* column, const QString& left, const QString& right) {
    auto* row = new QGridLayout;
    QLineEdit* first = nullptr;
    int c = 0;
    for (const QString& name : {left, right}) {
        row->addWidget(new QLabel(name + QLatin1Char(':')), 0, c);
        auto* e = new QLineEdit;
        e->setObjectName(name);
        row->addWidget(e, 1, c);
        if (!first) first = e;
        ++c;
    }
    column->addLayout(row);
    return first;
}

// The search covers all descendants and yields nullptr for an unknown name, so callers must pass
// the exact text used in _create_widgets.
QLineEdit* Map_2D::entry(const QString& name) const { return findChild<QLineEdit*>(name); }
QPushButton* Map_2D::button(const QString& caption) const { return findChild<QPushButton*>(caption); }

std::optional<double> Map_2D::_entry_value(const QString& name, const QString& message) const {
    const QString text = entry(name)->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    const auto v = num::parse_double(text.toStdString());
    // NaN is refused like unreadable text: every comparison with a NaN bound is false, and as part
    // of the metric cache key it would never equal itself, forcing a new computation on each plot.
    if (!v || std::isnan(*v)) throw Error(message.toStdString());
    return v;
}

// Two levels of "nothing" are in play. An outer nullopt means the input was bad and the user has
// already been told, so callers just return; a nullopt inside the bounds means that entry was left
// empty and sets no limit. Reading stops at the first bad entry, so one box appears however many
// are wrong.
std::optional<MapBounds> Map_2D::_entered_bounds(bool with_shift, bool with_pixels) const {
    const QString msg = QStringLiteral("Bounds must be numbers");
    MapBounds b;
    try {
        if (with_shift) {
            b.shift_min = _entry_value(QStringLiteral("Shift min"), msg);
            b.shift_max = _entry_value(QStringLiteral("Shift max"), msg);
        }
        if (with_pixels) {
            b.x_min = _entry_value(QStringLiteral("X min"), msg);
            b.x_max = _entry_value(QStringLiteral("X max"), msg);
            b.y_min = _entry_value(QStringLiteral("Y min"), msg);
            b.y_max = _entry_value(QStringLiteral("Y max"), msg);
        }
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Input error"), qs(e.what()));
        return std::nullopt;
    }
    return b;
}

// ---- Load -----------------------------------------------------------------------------------

void Map_2D::_on_load() {
    const QString source = source_->currentText();
    if (source == QStringLiteral("Witec file")) {
        const QString path = ask_open_file(FolderKind::Spectra, QStringLiteral("Load WITec 2D map"),
                                                 {QStringLiteral("TXT files (*.txt)"), QStringLiteral("All files (*.*)")});
        if (path.isEmpty()) return;
        // Read into a local first, so that a file that fails to load leaves the current map in
        // place.
        WitecMap loaded;
        try {
            loaded = Loading::load_witec_map(utf8_to_path(path.toStdString()));
        } catch (const std::exception& e) {
            dialogs().error(QStringLiteral("Load Error"), qs(e.what()));
            return;
        }
        df2d_ = std::move(loaded.table);
        map_meta_ = loaded.header;
        // The metric cache is keyed by shift bounds alone, not by map. Without this reset, a new
        // map plotted with the same bounds would show the old map's values.
        metric_df_.reset();
        const MapTable& m = *df2d_;
        // front() and back() are undefined on an empty axis; with no rows the shift entries keep
        // their text.
        if (m.rows() > 0) {
            entry(QStringLiteral("Shift min"))->setText(qs(num::shortest(m.axis().front())));
            entry(QStringLiteral("Shift max"))->setText(qs(num::shortest(m.axis().back())));
        }
        dialogs().info(QStringLiteral("Loaded"),
                       QStringLiteral("Map loaded (%1 wavenumbers \u00d7 %2 spectra)\nSizeX=%3 SizeY=%4\nScanWidth=%5 ScanHeight=%6")
                           .arg(m.rows())
                           .arg(m.pixels())
                           .arg(header_value(map_meta_->size_x), header_value(map_meta_->size_y),
                                header_value(map_meta_->scan_width), header_value(map_meta_->scan_height)));
        return;
    }
    const QString folder = ask_folder(FolderKind::Spectra, QStringLiteral("Select folder with .txt split spectra"));
    if (folder.isEmpty()) return;
    MapTable loaded;
    try {
        loaded = Loading::load_horiba_split_2D(utf8_to_path(folder.toStdString()));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Load error"), qs(e.what()));
        return;
    }
    df2d_ = std::move(loaded);
    // A folder of spectra supplies no header, so one left from an earlier WITec map must not
    // outlive that map.
    map_meta_.reset();
    metric_df_.reset();
    const auto axis = df2d_->axis();
    if (!axis.empty()) {
        // The folder reader sorts the axis: its ends are the smallest and the largest shift.
        entry(QStringLiteral("Shift min"))->setText(qs(num::shortest(axis.front())));
        entry(QStringLiteral("Shift max"))->setText(qs(num::shortest(axis.back())));
    }
    dialogs().info(QStringLiteral("Loaded"), QStringLiteral("Map loaded (%1 wavenumbers \u00d7 %2 spectra)\n")
                                                 .arg(df2d_->rows())
                                                 .arg(df2d_->pixels()));
}

// ---- Heat maps ----------------------------------------------------------------------------------

void Map_2D::_draw(const PixelValues& values, const MapBounds& bounds) {
    // Both scale limits are read before the figure is touched, so a typing error leaves the
    // picture, map_rect_ and an armed selection as they were.
    Plotting::HeatmapStyle style;
    try {
        const QString msg = QStringLiteral("Scale bounds must be numbers");
        style.range_min = _entry_value(QStringLiteral("Scale min"), msg);
        style.range_max = _entry_value(QStringLiteral("Scale max"), msg);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Input error"), qs(e.what()));
        return;
    }
    style.cmap_name = cmap_->currentText().toStdString();
    style.interp = interp_->currentText().toStdString();
    try {
        // map_rect_ changes only if plot_2d returns. It is a QPointer, so it turns null by itself
        // if the plot area is destroyed.
        map_rect_ = Plotting::plot_2d(fig_, values, bounds, style);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Plot error"), qs(e.what()));
        return;
    }
    // A new picture: a selection armed on the old plot area has nothing left to act on.
    delete _region_selector.data();
}

void Map_2D::_plot_metric() {
    if (!df2d_) {
        dialogs().warning(QStringLiteral("No data"), QStringLiteral("Load a map first"));
        return;
    }
    const std::optional<MapBounds> entered = _entered_bounds(true, true);
    if (!entered) return;
    const MapBounds& bounds = *entered;
    const std::pair shift{bounds.shift_min, bounds.shift_max};
    // The metrics are recomputed only when there is no table or a shift bound has changed. After a
    // plot with shifts 100 to 3000, choosing another metric or editing "X min" reuses the table,
    // while changing "Shift max" to 2000 recomputes it. Pixel bounds are not part of the key
    // because the computation does not take them; they go to _draw. An empty entry and an entered
    // 0 count as different.
    if (!metric_df_ || check_4_metric_ != shift) {
        try {
            metric_df_ = Processing::compute_2d_metric(*df2d_, bounds.shift_min, bounds.shift_max);
            ++metric_computations_;
        } catch (const std::exception& e) {
            dialogs().warning(QStringLiteral("Processing error"), qs(e.what()));
            return;
        }
        // Stored only after the computation succeeded. If it throws, the old table and the old key
        // both stay and still belong together.
        check_4_metric_ = shift;
    }
    // Dereferenced without a check: this relies on the combo box holding only names from
    // kMetricNames.
    const auto values = metric_df_->column(metric_->currentText().toStdString());
    _draw(*values, bounds);
}

// ---- Per-pixel fit -----------------------------------------------------------------------------------

void Map_2D::_fit() {
    if (!df2d_) {
        dialogs().warning(QStringLiteral("No data"), QStringLiteral("Load a map first"));
        return;
    }
    // Calling an empty std::function would throw, so a missing source is treated like an empty
    // model. The returned vector is a separate copy of the list held for the whole run.
    const std::vector<Component> model = components_ ? components_() : std::vector<Component>{};
    if (model.empty()) {
        dialogs().warning(QStringLiteral("No model"), QStringLiteral("Define a composite model in the main window before fitting"));
        return;
    }
    // Only the shift range restricts a fit; the pixel entries are not read, and the whole map is
    // fitted.
    const std::optional<MapBounds> shift = _entered_bounds(true, false);
    if (!shift) return;
    // The pixels run on every core behind the progress window, which the GUI thread keeps
    // painted and whose Cancel stops the run; the table does not depend on either.
    const std::size_t n = df2d_->coordinate_pixels();
    // k is the pixel in progress, counted from 1, and is capped at n. With n = 100 the label
    // starts at "1 of 100" and reads "100 of 100" once 99 are done; with n = 0 the first label
    // reads "0 of 0" instead of "1 of 0".
    auto label = [n](std::size_t k) { return QStringLiteral("Fitting pixel %1 of %2").arg(std::min(k, n)).arg(n); };
    std::unique_ptr<ProgressHandle> progress =
        dialogs().progress(QStringLiteral("Fitting\u2026"), label(1), static_cast<int>(std::min<std::size_t>(n, INT_MAX)), true);
    MapRunOptions run;
    // A handle that wants single steps gets one thread and a zero reporting interval in place of
    // the default options.
    if (progress->step_by_step()) {
        run.threads = 1;
        run.progress_interval = std::chrono::milliseconds(0);
    }
    // Returning false is how a cancel reaches the running fit. The lambda holds progress and label
    // by reference, which works because both outlive the compute_2d_fit call. Counts are capped at
    // INT_MAX because the handle takes an int, as with the total above.
    run.progress = [&](std::size_t done, std::size_t) {
        progress->set_value(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
        if (done < n) progress->set_label(label(done + 1));
        return !progress->cancelled();
    };
    std::optional<PixelFitTable> table;
    try {
        const MapFitContent content = quality_->isChecked() ? MapFitContent::with_quality : MapFitContent::values;
        // A cancel that arrives before the start skips the run altogether; table then stays empty
        // and is handled like a cancel midway.
        if (!progress->cancelled())
            table = Processing::compute_2d_fit(*df2d_, model, shift->shift_min, shift->shift_max, run, content);
    } catch (const std::exception& e) {
        // The progress window is finished before the error box opens, and likewise on the normal
        // path below before the closing message.
        progress->finish();
        dialogs().error(QStringLiteral("Fit Error"), QStringLiteral("2D fitting failed:\n") + qs(e.what()));
        return;
    }
    progress->finish();
    if (!table) return;  // cancelled: the earlier results stay
    // Must come before the next statement, which moves the table's contents away.
    std::cout << "Fit df:\n" << describe_fit(*table) << std::endl;
    fit_df_ = std::move(*table);
    // The names belong to the previous result. The new one may have other columns, since both the
    // model and the quality option can differ.
    fit_variable_->clear();
    for (const std::string& c : fit_df_->columns) fit_variable_->addItem(qs(c));
    // With quality a run without one fitted pixel still has rows: their statuses say why.
    const bool any = !fit_df_->empty();
    fit_variable_->setEnabled(any);
    button(QStringLiteral("Plot fit"))->setEnabled(any);
    button(QStringLiteral("Save fit"))->setEnabled(any);
    // The result has already been stored by now, so even a run without a fitted pixel replaces the
    // earlier table; only the closing message differs.
    if (fit_df_->fitted_count() == 0) {
        dialogs().warning(QStringLiteral("Done"), QStringLiteral("2D batch fitting finished, but no pixel could be fitted."));
        return;
    }
    dialogs().info(QStringLiteral("Done"), QStringLiteral("2D batch fitting finished."));
}

void Map_2D::_plot_fit() {
    // The button is disabled without results, but the command is public and can be called
    // directly, so it checks for itself.
    if (!fit_df_ || fit_df_->empty()) {
        dialogs().warning(QStringLiteral("No data"), QStringLiteral("Fit map first"));
        return;
    }
    // The shift entries play no part in a fitted parameter's map.
    const std::optional<MapBounds> bounds = _entered_bounds(false, true);
    if (!bounds) return;
    // The selected text is the column key. If the table has no such column, the command ends
    // without a message and the picture stays.
    const auto values = fit_df_->column(fit_variable_->currentText().toStdString());
    if (!values) return;
    _draw(*values, *bounds);
}

void Map_2D::_save_fit() {
    if (!fit_df_ || fit_df_->empty()) {
        dialogs().warning(QStringLiteral("No data"), QStringLiteral("Fit map first"));
        return;
    }
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save fit results as\u2026"),
                                             {QStringLiteral("Excel file (*.xlsx)"), QStringLiteral("All files (*.*)")},
                                             QStringLiteral("xlsx"));
    // An empty path means the user dismissed the dialog, which is not an error; the load and
    // map-saving commands treat it the same way.
    if (path.isEmpty()) return;
    try {
        write_table_xlsx(utf8_to_path(path.toStdString()), fit_df_->to_table());
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Error"), QStringLiteral("Could not save fit results:\n") + qs(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Fit results saved to:\n%1").arg(path));
}

// ---- Pixel commands ---------------------------------------------------------------------------------

QMenu* Map_2D::_on_right_click(double x, double y) {
    // nearbyint rounds halves to even in the default rounding mode.
    _last_pixel = PixelCoordinates{static_cast<std::int64_t>(std::nearbyint(x)),
                                   static_cast<std::int64_t>(std::nearbyint(y))};
    // A click at (2.5, 3.5) is remembered as pixel (2, 4). The pixel need not exist in the map;
    // _plot_pixel_spectrum checks that when its menu entry is chosen.
    return popup_;
}

// Turns a right press on the drawn map into the pixel menu. Other events, and presses outside the
// plot area or before the first map, pass on untouched.
bool Map_2D::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fig_ && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        QCPAxisRect* rect = map_rect_.data();
        if (e->button() == Qt::RightButton && rect && rect->rect().contains(e->position().toPoint())) {
            // The event position and the plot area are both in the figure's widget pixels;
            // pixelToCoord converts through the current axis ranges, so the result stays correct
            // for any size or visible part of the map.
            const double x = rect->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x());
            const double y = rect->axis(QCPAxis::atLeft)->pixelToCoord(e->position().y());
            // popup() returns at once instead of waiting for a choice, so the chosen command runs
            // later and depends on _last_pixel having been set here. Returning true then keeps the
            // press from the figure.
            _on_right_click(x, y)->popup(e->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Map_2D::_plot_pixel_spectrum() {
    if (!df2d_ || !_last_pixel) return;
    // The lookup is by coordinates and gives the column of that spectrum. It can fail for a click
    // on a gap or at the edge of the map, where the rounded position matches no stored pixel.
    const auto column = df2d_->find_pixel(_last_pixel->x, _last_pixel->y);
    if (!column) {
        dialogs().error(QStringLiteral("Not found"), QStringLiteral("No spectrum at (%1,%2)")
                                                         .arg(_last_pixel->x)
                                                         .arg(_last_pixel->y));
        return;
    }
    const std::optional<MapBounds> shift = _entered_bounds(true, false);
    if (!shift) return;
    const std::optional<double>& lo = shift->shift_min;
    const std::optional<double>& hi = shift->shift_max;
    // An empty shift entry is no limit, as everywhere in this window.
    std::vector<double> x, y;
    const auto axis = df2d_->axis();
    const auto values = df2d_->pixel(*column);
    for (std::size_t r = 0; r < axis.size(); ++r) {
        // Both limits are inclusive: with 500 and 600 entered, points at exactly 500 and 600 are
        // kept and 499.9 is dropped. The negated form also drops a NaN shift as soon as either
        // limit is set.
        if ((lo && !(*lo <= axis[r])) || (hi && !(axis[r] <= *hi))) continue;
        x.push_back(axis[r]);
        y.push_back(values[r]);
    }
    if (x.empty()) {
        dialogs().warning(QStringLiteral("No data"), QStringLiteral("No point of that spectrum lies within the shift range"));
        return;
    }
    // The callback is called without a test for emptiness, unlike components_, so the window must
    // be constructed with a callable one.
    plot_callback_(x, y, QStringLiteral("Pixel %1,%2").arg(_last_pixel->x).arg(_last_pixel->y));
}

void Map_2D::_plot_average() {
    if (!df2d_) {
        dialogs().warning(QStringLiteral("No map"), QStringLiteral("Load a map first"));
        return;
    }
    // The average uses both sets of entries: the pixel bounds choose the spectra and the shift
    // bounds the range of the axis.
    const std::optional<MapBounds> bounds = _entered_bounds(true, true);
    if (!bounds) return;
    std::pair<std::vector<double>, std::vector<double>> average;
    try {
        average = Processing::compute_average(*df2d_, *bounds);
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Average failed"), qs(e.what()));
        return;
    }
    plot_callback_(average.first, average.second, QStringLiteral("Average spectrum"));
}

void Map_2D::_select_region() {
    // At most one selector is current. If one is still waiting, it is armed again instead of a
    // second being stacked on the same plot area.
    if (_region_selector) {
        _region_selector->set_active(true);
        return;
    }
    if (!map_rect_) return;
    _region_selector = new RectangleSelector(fig_, map_rect_.data(), [this](double x0, double y0, double x1, double y1) {
        // Corners sorted, each cut toward zero to an integer.
        auto cut = [](double v) { return qs(num::integer(static_cast<std::int64_t>(std::trunc(v)))); };
        // A drag from (7.8, 2.3) to (3.6, 5.9) gives X 3 to 7 and Y 2 to 5, whichever corner came
        // first. Cutting toward zero turns -0.7 into 0. Only the entries change; the picture keeps
        // its extent until the next plot command reads them.
        entry(QStringLiteral("X min"))->setText(cut(std::min(x0, x1)));
        entry(QStringLiteral("X max"))->setText(cut(std::max(x0, x1)));
        entry(QStringLiteral("Y min"))->setText(cut(std::min(y0, y1)));
        entry(QStringLiteral("Y max"))->setText(cut(std::max(y0, y1)));
        // This code runs inside the selector's own callback, so deleting it directly would destroy
        // the object and the function being executed. Deletion is left to the event loop, the
        // selector is switched off at once, and the pointer is cleared last so that the next
        // "Select region" builds a new one.
        _region_selector->deleteLater();
        _region_selector->set_active(false);
        _region_selector = nullptr;
    }, this);
}

void Map_2D::_reset_region() {
    // Empty entries mean no limit, so the next plot or average covers the whole map again. The
    // shift and scale entries are left alone.
    for (const char* name : {"X min", "X max", "Y min", "Y max"}) entry(QString::fromLatin1(name))->clear();
}

void Map_2D::_save_map() {
    const QString path = ask_save_file(
        FolderKind::Outputs, QStringLiteral("Save plot as\u2026"),
        {QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF (*.pdf)"), QStringLiteral("All files (*.*)")},
        QStringLiteral("png"));
    if (path.isEmpty()) return;
    try {
        // Writes the figure as it is on screen, so entries edited since the last plot have no
        // influence on the saved picture.
        fig_->save(path, 300.0);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Plot Error"), qs(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Plot saved to:\n%1").arg(path));
}

}  // namespace varelix
