#pragma once
// "1D Map Analysis": loads a folder of spectra along a scan axis into a SeriesTable, draws it
// as a heat map or as stacked lines, selects ranges with the mouse, sends one spectrum of the
// heat map to the main window and fits the main window's model to every spectrum. The window
// reaches its opener only through the two functions it is handed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "core/data/series_table.h"
#include "core/data/spectrum.h"
#include "core/model/component.h"
#include "plot/plotting.h"

class QCPAxisRect;
class QCPItemRect;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QPushButton;
class QSlider;

namespace varelix {

class Figure;
class Input1DConfigManager;
class Input1DConfigWindow;
class JsonKeyedConfig;

class Map_1D : public QWidget {
    Q_OBJECT
public:
    // The main window's model, read when Fit runs.
    using ComponentsFn = std::function<std::vector<Component>()>;
    // Receives the spectrum of "Plot in Main" (columns X and Y).
    using PlotCallback = std::function<void(const Spectrum&)>;

    // A top-level window whose parent is `root`; shown at once, deleted when closed.
    Map_1D(QWidget* root, ComponentsFn components, PlotCallback plot_callback);
    ~Map_1D() override;

    // ---- State ---------------------------------------------------------------------------
    const std::optional<SeriesTable>& df() const { return df_; }
    const std::optional<std::string>& axis_label() const { return axis_label_; }
    const std::optional<std::string>& axis_type_loaded() const { return axis_type_loaded_; }
    // "Heatmap", "Lineplot" or empty.
    const QString& plot_type() const { return plot_type_; }
    const std::optional<SeriesTable>& heatmap_data() const { return heatmap_data_; }
    const std::optional<QPointF>& picked_point() const { return picked_; }
    const std::string& cmap_name() const { return cmap_; }
    // The axis label the plots use: the loaded one, else the loaded axis type, else the
    // "Index" combobox's text.
    std::string plot_axis_label() const;
    Input1DConfigManager& axis_store() { return *axis_store_; }

    // ---- Widgets -------------------------------------------------------------------------
    Figure* fig() const { return fig_; }
    QCPAxisRect* ax() const;
    QComboBox* source_combo() const { return source_; }
    QComboBox* index_combo() const { return index_; }
    QComboBox* correction_combo() const { return correction_; }
    QComboBox* orientation_combo() const { return orientation_; }
    QComboBox* interpolation_combo() const { return interpolation_; }
    QLineEdit* left_cutoff() const { return fields_[0]; }
    QLineEdit* right_cutoff() const { return fields_[1]; }
    QLineEdit* lower_index() const { return fields_[2]; }
    QLineEdit* upper_index() const { return fields_[3]; }
    QLabel* cmap_label() const { return cmap_label_; }
    QLabel* cmap_preview() const { return cmap_preview_; }
    QSlider* slider() const { return slider_; }
    QLabel* slider_value() const { return slider_value_; }
    QPushButton* button(const QString& caption) const;
    // "Also map errors and R²": Fit adds the error columns, "R²" and "fit_status" to the workbook.
    QCheckBox* quality_check() const { return quality_; }
    QMenu* popup_menu() const { return popup_; }
    Input1DConfigWindow* config_window() const;
    // The shape of the selection being dragged, or nullptr.
    QCPItemRect* selection_shape() const;
    bool selection_active() const { return sel_active_; }

    // ---- Commands ------------------------------------------------------------------------
    void _on_load();
    void _on_heatmap();
    void _on_plot();
    void _on_fit();
    void _on_save();
    void copy_to_clipboard();
    void plot_spectrum_to_main();
    void reset_region_selection();
    // "Configure indexes": the scan-axis type editor on this window's store.
    void _open_axis_config();
    void _open_cmap_picker();
    void _set_cmap(const std::string& name);
    void _update_cmap_preview();

    // ---- Mouse -----------------------------------------------------------------------------
    // A canvas pixel position (y downward) in data coordinates of the plot area, or nullopt
    // outside it.
    std::optional<QPointF> _widget_event_to_data(const QPoint& pos) const;
    // The right button at a canvas position: remembers the point inside the plot area and pops
    // up the menu (without waiting for it).
    void _on_right_click(const QPoint& pos);
    void start_region_selection();
    void cancel_region_selection();
    // Left button press, motion and release at canvas positions, while a selection is armed.
    void _on_press(const QPoint& pos);
    void _on_motion(const QPoint& pos);
    void _on_release(const QPoint& pos);
    void _apply_heatmap_selection(double x0, double y0, double x1, double y1);
    void _apply_lineplot_selection(double x0, double x1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _create_widgets();
    void _refresh_index_values();
    void _set_full_ranges();
    // Makes sure the figure has the window's plot area (a fresh empty one when it went).
    void _ensure_plot_area();
    void _adopt(QCPAxisRect* rect);
    // The drawing settings from the panel; the range fields as required numbers (heat map) or
    // with an empty field as absent (overlay). Throws varelix::Error naming a bad field.
    Series1DPlot _plot_settings(bool all_ranges) const;
    // Heatmap (true) or Plot (false), with their boxes.
    void _draw(bool heatmap);
    void _remove_shape();

    ComponentsFn components_;
    PlotCallback plot_callback_;
    std::unique_ptr<JsonKeyedConfig> profile_store_;
    std::unique_ptr<Input1DConfigManager> axis_store_;

    std::optional<SeriesTable> df_;
    std::optional<std::string> axis_label_;
    std::optional<std::string> axis_type_loaded_;
    QString plot_type_;
    std::optional<SeriesTable> heatmap_data_;
    std::optional<QPointF> picked_;
    std::string cmap_ = "viridis";

    // Region selection.
    QString sel_mode_;  // "heatmap", "lineplot" or empty
    bool sel_active_ = false;
    std::optional<QPointF> sel_start_;
    QPointer<QCPItemRect> shape_;

    QComboBox* source_ = nullptr;
    QComboBox* index_ = nullptr;
    QLineEdit* fields_[4] = {};
    QLabel* cmap_label_ = nullptr;
    QLabel* cmap_preview_ = nullptr;
    QComboBox* correction_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QComboBox* interpolation_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* slider_value_ = nullptr;
    QCheckBox* quality_ = nullptr;
    QFrame* canvas_frame_ = nullptr;
    Figure* fig_ = nullptr;
    QPointer<QCPAxisRect> ax_;
    QMenu* popup_ = nullptr;
    QPointer<Input1DConfigWindow> config_window_;
};

}  // namespace varelix
