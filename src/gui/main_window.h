#pragma once
// The application's one top-level window: menus, the left workflow panel, the spectrum figure,
// and the workspace it owns. Every menu entry, key and button calls one command method; a
// command shows its boxes through dialogs() and ends with one redraw.
#include <map>
#include <optional>

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "gui/workspace.h"

class QAction;
class QCPAxisRect;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

namespace varelix {

class Figure;
struct LoadResult;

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
    // The figure follows the plot panel: w x h pixels at the figure's dpi, ignoring sizes of
    // 10 pixels or less.
    void resize_step(int w, int h);
    // Ends the event loop with status 0; tool windows go with the window.
    void on_close();

    // The filtered copy of `data` under the active filter, or nullopt without one. A filter
    // that fails shows the "Filter Warning" box and gives nullopt.
    std::optional<Spectrum> reapply_filter(const Workspace& ws, const Spectrum& data);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // Answers the main window's key bindings; true when the key was one of them.
    bool _handle_key(QKeyEvent* event);

    // Draws `ws` into the figure; throws on failure. Does nothing without display_data.
    void _draw(const Workspace& ws);
    // Puts the figure back to what `ws` shows after a failed drawing.
    void _restore_figure(const Workspace& ws);
    void _fill_main_slot(Workspace& ws, const LoadResult& r);
    void _fill_compare_slot(Workspace& ws, const LoadResult& r);
    void _fill_subtract_slot(Workspace& ws, const LoadResult& r);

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
};

}  // namespace varelix
