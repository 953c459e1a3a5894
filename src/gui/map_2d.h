#pragma once
// The "2D Map Analysis" window: loads one 2D map (a WITec export or a folder of split spectra),
// draws a per-pixel metric or fitted parameter as a heat map, sends a pixel's spectrum or the
// average of a pixel block to the main window, fits the main window's model to every pixel and
// saves the picture and the fit results. Not modal; several may be open, each with its own map.
// The numerical work is core's (core/processing/processing.h); the window gathers the entries,
// calls it and shows the outcome through dialogs().
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/data/map_table.h"
#include "core/model/component.h"
#include "core/processing/map_2d.h"
#include "gui/rect_selector.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace varelix {

class Figure;

class Map_2D : public QWidget {
    Q_OBJECT
public:
    // Receives a spectrum (shifts, intensities) and its label ("Pixel 3,4", "Average spectrum").
    using PlotCallback = std::function<void(const std::vector<double>& x, const std::vector<double>& y,
                                            const QString& label)>;
    // The main window's model at this moment (read once at the start of a fit).
    using ComponentsSource = std::function<std::vector<Component>()>;

    static inline const QStringList kSources = {"Witec file", "Horiba split", "Horiba file", "Default split"};
    static inline const QStringList kColormaps = {"viridis", "cividis", "plasma", "brg", "nipy_spectral",
                                                  "inferno", "YlOrBr", "YlOrBr_r"};

    // A top-level window of `parent`'s window.
    Map_2D(QWidget* parent, ComponentsSource components, PlotCallback plot_callback);
    ~Map_2D() override;

    // ---- State ------------------------------------------------------------------------------
    const std::optional<MapTable>& df2d() const { return df2d_; }
    const std::optional<MapHeader>& map_meta() const { return map_meta_; }
    const std::optional<MetricTable>& metric_df() const { return metric_df_; }
    // The shift bounds the cached MetricTable was computed with.
    const std::pair<std::optional<double>, std::optional<double>>& check_4_metric() const { return check_4_metric_; }
    const std::optional<PixelFitTable>& fit_df() const { return fit_df_; }
    const std::optional<PixelCoordinates>& last_pixel() const { return _last_pixel; }
    RectangleSelector* region_selector() const { return _region_selector.data(); }
    // The plot area of the heat map on screen (clicks and region selections act on it), or nullptr.
    QCPAxisRect* map_axis_rect() const { return map_rect_.data(); }
    // How often the MetricTable was computed (to see the cache at work).
    int metric_computations() const { return metric_computations_; }

    // ---- Widgets ------------------------------------------------------------------------------
    Figure* figure() const { return fig_; }
    QComboBox* source_combo() const { return source_; }
    QComboBox* metric_combo() const { return metric_; }
    QComboBox* cmap_combo() const { return cmap_; }
    QComboBox* interp_combo() const { return interp_; }
    QComboBox* fit_variable_combo() const { return fit_variable_; }
    // "Also map errors and R²": the next Fit adds the error columns, "R²" and "fit_status".
    QCheckBox* quality_check() const { return quality_; }
    // The entries by their label without the colon: "Shift min", "Shift max", "X min", "X max",
    // "Y min", "Y max", "Scale min", "Scale max".
    QLineEdit* entry(const QString& name) const;
    // The buttons by caption.
    QPushButton* button(const QString& caption) const;

    // ---- Commands ------------------------------------------------------------------------------
    void _on_load();
    void _plot_metric();
    // Fits the main window's model, as it is now, to every pixel; "Fitting pixel k of n" with
    // Cancel while it runs. A cancelled or failed run changes nothing. With "Also map errors
    // and R²" checked the table holds the quality columns too; its numeric ones join the fit
    // variables, while "fit_status", a text, goes only into the saved workbook.
    void _fit();
    void _plot_fit();
    void _save_fit();
    // A right click at data coordinates (x, y) of the map's plot area: remembers the pixel (x, y
    // rounded to the nearest integers, halves to even) and returns the pop-up menu of the pixel
    // commands (the caller shows it).
    QMenu* _on_right_click(double x, double y);
    void _plot_pixel_spectrum();
    void _plot_average();
    void _select_region();
    void _reset_region();
    void _save_map();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _create_widgets();
    QLineEdit* _add_entry_pair(QVBoxLayout* column, const QString& left, const QString& right);
    // Reads an entry: nullopt when empty; throws varelix::Error `message` when not a number.
    std::optional<double> _entry_value(const QString& name, const QString& message) const;
    // The shift and / or pixel bounds as entered; nullopt after the "Input error" box "Bounds must
    // be numbers" when one is not a number.
    std::optional<MapBounds> _entered_bounds(bool with_shift, bool with_pixels) const;
    // Draws the heat map of `values` with the pixel and scale entries, colormap and
    // interpolation as they stand; a failure shows "Plot error" and leaves the picture.
    void _draw(const PixelValues& values, const MapBounds& bounds);

    ComponentsSource components_;
    PlotCallback plot_callback_;

    std::optional<MapTable> df2d_;
    std::optional<MapHeader> map_meta_;
    std::optional<MetricTable> metric_df_;
    std::optional<PixelFitTable> fit_df_;
    std::pair<std::optional<double>, std::optional<double>> check_4_metric_;
    std::optional<PixelCoordinates> _last_pixel;
    QPointer<RectangleSelector> _region_selector;
    int metric_computations_ = 0;

    Figure* fig_ = nullptr;
    QPointer<QCPAxisRect> map_rect_;
    QComboBox* source_ = nullptr;
    QComboBox* metric_ = nullptr;
    QComboBox* cmap_ = nullptr;
    QComboBox* interp_ = nullptr;
    QComboBox* fit_variable_ = nullptr;
    QCheckBox* quality_ = nullptr;
    QMenu* popup_ = nullptr;
};

}  // namespace varelix
