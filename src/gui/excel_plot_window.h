#pragma once
// "Excel Plotter": a scatter of two columns of a spreadsheet's first sheet, optionally coloured
// by a third through a colormap, with Save, Copy and the plot configuration editor; and the
// clustering of the rows by the two plotted columns, its cluster plot and its result workbook.
// The window gathers inputs and shows outcomes; reading, clustering and drawing live in
// core/io/spreadsheet.h, core/analysis/clustering.h and plot/spreadsheet_plot.h.
#include <optional>

#include <QWidget>

#include "core/data/table.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace varelix {

class Figure;

class ExcelPlotWindow : public QWidget {
    Q_OBJECT

public:
    // A top-level, modeless window owned by `parent` (the main window's top-level window).
    explicit ExcelPlotWindow(QWidget* parent);

    // The menu entry: a new, independent window, shown, deleted when closed.
    static ExcelPlotWindow* open_window(QWidget* parent);

    // ---- Commands (buttons, context menu, keys) --------------------------------------------
    void load_excel();        // "Load Excel File"
    void plot_data();         // "Plot", and the plot configuration editor's redraw
    void save_plot();         // "Save as PNG", context menu "Save plot"
    void copy_plot();         // Control-C, context menu "Copy to Clipboard"
    void update_plot();       // context menu "Update plot"
    void open_plot_config();  // context menu "Plot config file"
    void run_clustering();    // "Clustering"
    void save_clustering();   // "Save clustering"

    // The table of the last load (`df`) and the last clustering result (`df_clustered`).
    const std::optional<Table>& df() const { return df_; }
    const std::optional<Table>& df_clustered() const { return df_clustered_; }

    // Widgets, for tests.
    Figure* figure() const { return fig_; }
    QMenu* context_menu() const { return popup_; }
    QPushButton* load_button() const { return load_button_; }
    QPushButton* plot_button() const { return plot_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* cluster_button() const { return cluster_button_; }
    QPushButton* save_cluster_button() const { return save_cluster_button_; }
    QComboBox* x_combo() const { return x_combo_; }
    QComboBox* y_combo() const { return y_combo_; }
    QComboBox* color_combo() const { return color_combo_; }
    QComboBox* colormap_combo() const { return cmap_combo_; }
    QComboBox* algorithm_combo() const { return algo_combo_; }
    QLineEdit* x_label_field() const { return x_label_; }
    QLineEdit* y_label_field() const { return y_label_; }
    QLineEdit* title_field() const { return title_; }
    QLineEdit* color_label_field() const { return color_label_; }
    QLineEdit* params_field() const { return params_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _create_widgets();
    void _create_popup();
    void _set_loaded_state(bool loaded);
    void _on_algorithm_changed();
    // Draws the clusters of `result` over its columns x_col and y_col.
    void _plot_clusters(const Table& result, const QString& x_col, const QString& y_col);
    void _show_canvas();

    std::optional<Table> df_;
    std::optional<Table> df_clustered_;

    QWidget* plot_panel_ = nullptr;
    Figure* fig_ = nullptr;
    QMenu* popup_ = nullptr;
    QPushButton* load_button_ = nullptr;
    QPushButton* plot_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* cluster_button_ = nullptr;
    QPushButton* save_cluster_button_ = nullptr;
    QComboBox* x_combo_ = nullptr;
    QComboBox* y_combo_ = nullptr;
    QComboBox* color_combo_ = nullptr;
    QComboBox* cmap_combo_ = nullptr;
    QComboBox* algo_combo_ = nullptr;
    QLineEdit* x_label_ = nullptr;
    QLineEdit* y_label_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* color_label_ = nullptr;
    QLineEdit* params_ = nullptr;
};

}  // namespace varelix
