/*
 * Builds the main window and ties its commands to the workspace, the figure and the dialogs. The
 * constructor creates the widgets in dependency order and then listens to the application's
 * events, so that Ctrl keys can trigger the same menu actions a mouse click does. A load goes from
 * the profile dialog to the file question, then to a new Workspace and its drawing. ws_ is
 * replaced after that drawing has succeeded; on failure the figure is redrawn from the old ws_.
 * Slots that change ws_ redraw from it afterwards, and ax_ is read again from the figure after a
 * drawing.
 */
#include "gui/main_window.h"

#include <filesystem>
#include <iostream>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/processing/workspace_transitions.h"
#include "gui/app_settings.h"
#include "gui/dialogs.h"
#include "gui/excel_plot_window.h"
#include "gui/image_scaling.h"
#include "gui/load_data_dialog.h"
#include "gui/model_builder_window.h"
#include "gui/pca_setup.h"
#include "gui/plot_navigator.h"
#include "plot/figure.h"
#include "plot/plotting.h"

namespace fs = std::filesystem;

namespace varelix {

namespace {

// QString::fromStdString decodes UTF-8, so text passed here has to be UTF-8 already.
QString qstr(const std::string& s) { return QString::fromStdString(s); }
// The path goes through path_to_utf8 first because fromStdString expects UTF-8, while a path's
// native encoding depends on the platform.
QString qpath(const fs::path& p) { return QString::fromStdString(path_to_utf8(p)); }

// Caps Lock turns the bindings' lower-case letters into capitals, which the bindings do not
// answer to. A letter in the event's text shows the case directly; with Control held the text
// is often a control character, and then the platform's own modifier state tells.
bool caps_lock_on(const QKeyEvent* e) {
    // The caller has already ruled out Shift, so a capital here points to Caps Lock: "b" gives
    // false, "B" gives true. Empty text or a control character falls through to the platform
    // checks.
    const QString text = e->text();
    if (text.size() == 1 && text.at(0).isLetter()) return text.at(0).isUpper();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return (e->nativeModifiers() & 0x2) != 0;       // X11 LockMask
    if (platform == QLatin1String("windows")) return (e->nativeModifiers() & 0x100) != 0;  // Qt's CapsLock bit
    // On other platforms the state can't be told from the event, so it counts as off and the
    // binding still answers.
    return false;
}

// std::endl flushes, so a message is out at once even if the program ends abnormally afterwards.
void print_line(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

MainWindow::MainWindow(const QString& version, QWidget* parent) : QMainWindow(parent), version_(version) {
    setWindowTitle(QStringLiteral("Varelix"));
    setWindowState(windowState() | Qt::WindowMaximized);

    // The order matters: _create_figure puts the figure into plot_panel_, which _create_panels
    // makes, and _create_popup connects to a signal of fig_.
    _create_menus();
    _create_panels();
    _create_figure();
    _create_popup();
    _create_status_bar();

    // Key bindings: seen for every widget of the application, answered only for this window's.
    qApp->installEventFilter(this);

    ws_ = Workspace{};
    _show_state(ws_);

    plot_panel_->installEventFilter(this);
    // The first sizing waits until the event loop has run for a moment, so the layout can give the
    // panel its real size. With this window as the timer's context, the call is dropped if the
    // window is destroyed before the 100 ms are over.
    QTimer::singleShot(100, this, [this] { resize_step(plot_panel_->width(), plot_panel_->height()); });
}

MainWindow::~MainWindow() {
    // qApp is null once the application object is gone, which can happen before a window is
    // destroyed.
    if (qApp) qApp->removeEventFilter(this);
    // An armed span selection watches the figure's events: it must go before the figure does.
    _drop_span_selector();
}

// ---- Construction ---------------------------------------------------------------------------

QAction* MainWindow::_add_entry(QMenu* menu, const QString& text, const QString& accel, void (MainWindow::*slot)(),
                                bool enabled) {
    // The accelerator is display text only (after a tab, in the shortcut column): the key
    // bindings do the work, because they must ignore Shift and Caps Lock.
    auto* action = new QAction(accel.isEmpty() ? text : text + QLatin1Char('\t') + accel, menu);
    // The object name is the text without the accelerator, so menu_action finds "Save Model"
    // although the action shows "Save Model", a tab and "Ctrl+m". Changing an entry's text
    // therefore changes its lookup name too.
    action->setObjectName(text);
    action->setEnabled(enabled);
    // A null slot leaves the action unconnected, for a caller that connects its own handler as Fit
    // Results does. The lambda drops the checked flag that triggered carries, because the slots
    // take no argument.
    if (slot) connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    menu->addAction(action);
    return action;
}

void MainWindow::_create_menus() {
    auto add_menu = [this](const QString& title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(title);
        m->setTearOffEnabled(false);
        // The title is the key that menu_action looks up, so renaming a menu here also changes the
        // name callers must pass.
        menus_[title] = m;
        return m;
    };
    using M = MainWindow;

    QMenu* file = add_menu(QStringLiteral("File"));
    _add_entry(file, QStringLiteral("Load file"), {}, &M::open_load_window2, true);
    file->addSeparator();
    _add_entry(file, QStringLiteral("Manage file types"), {}, &M::open_loader_manager, true);
    _add_entry(file, QStringLiteral("Export file types"), {}, &M::export_input_loader_config, true);
    _add_entry(file, QStringLiteral("Import file types"), {}, &M::import_input_loader_config, true);

    QMenu* spectrum = add_menu(QStringLiteral("Spectrum"));
    _add_entry(spectrum, QStringLiteral("Update plot"), {}, &M::update_composite_plot, true);
    spectrum->addSeparator();
    _add_entry(spectrum, QStringLiteral("Compare spectrum"), {}, &M::compare_spectrum, true);
    _add_entry(spectrum, QStringLiteral("Delete compare"), {}, &M::disable_compare, true);
    spectrum->addSeparator();
    _add_entry(spectrum, QStringLiteral("Spectrum filtering"), {}, &M::open_filter_window, true);
    _add_entry(spectrum, QStringLiteral("Subtract minimum"), {}, &M::sub_minimum, true);
    _add_entry(spectrum, QStringLiteral("Subtract linear"), {}, &M::sub_linear, true);
    _add_entry(spectrum, QStringLiteral("Subtract spectrum"), {}, &M::sub_spectrum, true);
    _add_entry(spectrum, QStringLiteral("Spectrum normalization"), {}, &M::norm_spectrum, true);
    _add_entry(spectrum, QStringLiteral("Baseline\u2026"), {}, &M::open_baseline_window, true);
    _add_entry(spectrum, QStringLiteral("Remove spikes\u2026"), {}, &M::open_despike_window, true);
    spectrum->addSeparator();
    _add_entry(spectrum, QStringLiteral("Batch filtering"), {}, &M::batch_filtering, true);
    _add_entry(spectrum, QStringLiteral("Batch minimum subtraction"), {}, &M::batch_sub_min, true);
    _add_entry(spectrum, QStringLiteral("Batch linear subtraction"), {}, &M::batch_sub_linear, true);
    _add_entry(spectrum, QStringLiteral("Batch spectrum subtration"), {}, &M::batch_sub_spectrum, true);
    _add_entry(spectrum, QStringLiteral("Batch spectrum normalization"), {}, &M::_batch_norm_dialog, true);
    _add_entry(spectrum, QStringLiteral("Batch baseline subtraction\u2026"), {}, &M::batch_sub_baseline, true);
    _add_entry(spectrum, QStringLiteral("Batch spike removal\u2026"), {}, &M::batch_remove_spikes, true);
    spectrum->addSeparator();
    _add_entry(spectrum, QStringLiteral("Save spectrum"), {}, &M::save_spectrum, true);
    _add_entry(spectrum, QStringLiteral("Save plot"), {}, &M::save_plot, true);
    spectrum->addSeparator();
    _add_entry(spectrum, QStringLiteral("Modify plot config file"), {}, &M::spectrum_config, true);
    _add_entry(spectrum, QStringLiteral("Save plot config file"), {}, &M::show_message, true);
    _add_entry(spectrum, QStringLiteral("Load plot config file"), {}, &M::show_message, true);

    QMenu* model = add_menu(QStringLiteral("Model"));
    // key_actions_ is keyed by the lower-case letter that _handle_key computes. The key and the
    // displayed "Ctrl+b" are separate values, so a changed binding needs both edited.
    key_actions_['b'] = _add_entry(model, QStringLiteral("Build/Edit Model"), QStringLiteral("Ctrl+b"), &M::open_model_builder, true);
    model->addSeparator();
    key_actions_['m'] = _add_entry(model, QStringLiteral("Save Model"), QStringLiteral("Ctrl+m"), &M::save_model, true);
    key_actions_['l'] = _add_entry(model, QStringLiteral("Load Model"), QStringLiteral("Ctrl+l"), &M::load_model, true);
    _add_entry(model, QStringLiteral("Clear Model"), {}, &M::clear_model, true);
    model->addSeparator();
    key_actions_['f'] = _add_entry(model, QStringLiteral("Optimize Model"), QStringLiteral("Ctrl+f"), &M::optimize_model, true);
    _add_entry(model, QStringLiteral("Enable/Disable Model"), {}, &M::model_on_off, true);
    // The results panel can be closed; this brings it back. Disabled until the first fit makes it.
    QAction* results = _add_entry(model, QStringLiteral("Fit Results"), {}, nullptr, false);
    results->setCheckable(true);
    // This entry needs the new check state, so it has its own connection instead of a slot.
    // QAction emits triggered on user activation or trigger(), not on setChecked(), so code can
    // update the tick without calling show_fit_results again.
    connect(results, &QAction::triggered, this, [this](bool shown) { show_fit_results(shown); });
    model->addSeparator();
    key_actions_['p'] = _add_entry(model, QStringLiteral("Save Plot"), QStringLiteral("Ctrl+p"), &M::save_plot, true);
    key_actions_['r'] = _add_entry(model, QStringLiteral("Save Report"), QStringLiteral("Ctrl+r"), &M::save_report, true);
    key_actions_['e'] = _add_entry(model, QStringLiteral("Save Both"), QStringLiteral("Ctrl+e"), &M::save_both, true);
    _add_entry(model, QStringLiteral("Save data"), {}, &M::save_data, true);

    QMenu* advanced = add_menu(QStringLiteral("Advanced"));
    _add_entry(advanced, QStringLiteral("Batch analysis"), {}, &M::open_batch_fit_window, true);
    _add_entry(advanced, QStringLiteral("1D Map analysis"), {}, &M::map_1D, true);
    _add_entry(advanced, QStringLiteral("2D Map analysis"), {}, &M::map_2D, true);
    advanced->addSeparator();
    _add_entry(advanced, QStringLiteral("Excel plot"), {}, &M::open_excel_plot, true);
    _add_entry(advanced, QStringLiteral("PCA"), {}, &M::open_pca, true);

    QMenu* about = add_menu(QStringLiteral("About"));
    _add_entry(about, QStringLiteral("About"), {}, &M::show_about, true);
    _add_entry(about, QStringLiteral("Help"), {}, &M::show_help, true);
    _add_entry(about, QStringLiteral("Report bug"), {}, &M::report_bug, true);
}

// Appends to the end of the left panel's column, so the order of calls is the order on screen. The
// caption doubles as the object name by which button() finds the widget.
QPushButton* MainWindow::_add_button(const QString& caption, void (MainWindow::*slot)(), bool enabled) {
    // The cast relies on _create_panels having given left_panel_ a QVBoxLayout before the first
    // button or separator is added.
    auto* layout = static_cast<QVBoxLayout*>(left_panel_->layout());
    auto* b = new QPushButton(caption, left_panel_);
    b->setObjectName(caption);
    b->setEnabled(enabled);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (slot) connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    // The layout's own spacing is 0, so gaps come from these calls: 5 pixels below one button and
    // 5 above the next put 10 between Zoom and Reset Zoom.
    layout->addSpacing(5);
    layout->addWidget(b);
    layout->addSpacing(5);
    return b;
}

void MainWindow::_add_separator_line(int above, int below) {
    auto* layout = static_cast<QVBoxLayout*>(left_panel_->layout());
    auto* line = new QFrame(left_panel_);
    line->setObjectName(QStringLiteral("separator"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The margins add to those of the neighbouring buttons: with 5 here and the 5 below the Load
    // button, the line after it sits 10 pixels lower.
    layout->addSpacing(above);
    layout->addWidget(line);
    layout->addSpacing(below);
}

void MainWindow::_create_panels() {
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    auto* hbox = new QHBoxLayout(frame);
    // Both panels keep 10 pixels around them.
    hbox->setContentsMargins(10, 10, 10, 10);
    hbox->setSpacing(20);
    setCentralWidget(frame);

    left_panel_ = new QWidget(frame);
    left_panel_->setObjectName(QStringLiteral("left_panel"));
    // The left column keeps its width and the plot panel takes the rest. In a central area 1920
    // pixels wide that leaves 1920 - 2 * 10 - 250 - 20 = 1630 for the plot.
    left_panel_->setFixedWidth(250);
    auto* left = new QVBoxLayout(left_panel_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    hbox->addWidget(left_panel_);

    logo_ = new QLabel(left_panel_);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAlignment(Qt::AlignCenter);
    // Needs logo_ to exist, since the picture is set on that label.
    _load_logo();
    left->addWidget(logo_);
    left->addSpacing(5);

    auto* title = new QLabel(QStringLiteral("Analysis Workflow"), left_panel_);
    title->setObjectName(QStringLiteral("Analysis Workflow"));
    title->setAlignment(Qt::AlignCenter);
    left->addSpacing(10);
    left->addWidget(title);
    left->addSpacing(2);

    using M = MainWindow;
    _add_separator_line(5, 5);
    _add_button(QStringLiteral("Load"), &M::open_load_window2, true);
    _add_separator_line(5, 5);
    _add_button(QStringLiteral("Zoom"), &M::toggle_zoom, true);
    _add_button(QStringLiteral("Reset Zoom"), &M::reset_zoom, true);
    _add_separator_line(5, 5);
    _add_button(QStringLiteral("Built/Edit Model"), &M::open_model_builder, true);
    _add_button(QStringLiteral("Optimize Model"), &M::optimize_model, true);
    _add_separator_line(5, 5);
    _add_button(QStringLiteral("Save Plot"), &M::save_plot, true);
    _add_button(QStringLiteral("Save Report"), &M::save_report, true);
    // The stretch takes the spare height below the last button, so the buttons stay together at
    // the top. Buttons added after it would land at the bottom of the panel.
    left->addStretch(1);

    // The figure inside is sized by resize_step alone, so it has no layout.
    plot_panel_ = new QWidget(frame);
    plot_panel_->setObjectName(QStringLiteral("plot_panel"));
    plot_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch factor of 1 gives this panel the extra width when the window grows; its resize
    // event then leads to resize_step.
    hbox->addWidget(plot_panel_, 1);
}

void MainWindow::_load_logo() {
    const fs::path path = File_utils::resource_path(fs::path("Varelix") / "just_logo_nobcg.png");
    QImage image(qpath(path));
    // A missing or unreadable picture gives a null image. The label then stays empty and startup
    // goes on, with the path printed for diagnosis.
    if (image.isNull()) {
        print_line("Logo image could not be loaded: " + path_to_utf8(path));
        return;
    }
    logo_->setPixmap(QPixmap::fromImage(lanczos_resize(image, 100, 100)));
}

void MainWindow::_create_figure() {
    fig_ = new Figure(plot_panel_);
    fig_->setObjectName(QStringLiteral("figure"));
    try {
        // A configuration that can't be read must not keep the window from opening, so failures
        // here are printed and an empty object takes its place.
        plot_config_ = read_json_file(Plotting::PLOT_CONFIG_FILE);
    } catch (const std::exception& e) {
        // The figure still starts, with the default labels.
        print_line(std::string("Plot configuration could not be read, using defaults: ") + e.what());
        plot_config_ = Json::object();
    }
    // A file holding an array such as [1, 2] is valid JSON and raises no error when parsed, so the
    // type needs its own check.
    if (!plot_config_.is_object()) {
        print_line("Plot configuration is not a JSON object, using defaults.");
        plot_config_ = Json::object();
    }
    try {
        Plotting::draw_initial_figure(fig_, plot_config_);
    } catch (const std::exception& e) {
        print_line(std::string("Initial figure could not be drawn: ") + e.what());
        // An exception may leave the figure partly drawn, so it is cleared before the axis rect is
        // taken from it.
        fig_->clear_figure();
    }
    // Read after the drawing, not before, so that ax_ refers to the rect the figure has now. _draw
    // and _restore_figure do the same.
    ax_ = fig_->main_axis_rect();
    navigator_ = new PlotNavigator(fig_, this);
    // A click on the plot takes the keyboard from a table or field, so Home reaches the view.
    fig_->setFocusPolicy(Qt::ClickFocus);
    // With this policy a right click emits customContextMenuRequested instead of opening a default
    // menu; _create_popup connects that signal to the popup.
    fig_->setContextMenuPolicy(Qt::CustomContextMenu);
    fig_->replot();
    fig_->show();
}

void MainWindow::_create_popup() {
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("popup"));
    popup_->setTearOffEnabled(false);
    using M = MainWindow;
    _add_entry(popup_, QStringLiteral("Update plot"), {}, &M::update_composite_plot, true);
    _add_entry(popup_, QStringLiteral("Plot config file"), {}, &M::spectrum_config, true);
    popup_->addSeparator();
    // The same slot answers Ctrl+C in _handle_key, so the menu and the key copy in the same way.
    _add_entry(popup_, QStringLiteral("Copy to Clipboard"), {}, &M::copy_figure_silently, true);
    _add_entry(popup_, QStringLiteral("Save Plot"), {}, &M::save_plot, true);
    _add_entry(popup_, QStringLiteral("Save Report"), {}, &M::save_report, true);
    _add_entry(popup_, QStringLiteral("Save Both"), {}, &M::save_both, true);
    _add_entry(popup_, QStringLiteral("Save Data"), {}, &M::save_data, true);
    _add_entry(popup_, QStringLiteral("Save Spectrum"), {}, &M::save_spectrum, true);
    // The signal gives the position in the figure's own coordinates, while a menu is placed in
    // screen coordinates, hence the mapping. popup() returns at once instead of waiting for a
    // choice as exec() would.
    connect(fig_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(fig_->mapToGlobal(pos)); });
}

// ---- Lookup ---------------------------------------------------------------------------------

QCPAxisRect* MainWindow::ax() const { return ax_.data(); }

namespace {
// Matches the whole name with case, so "Save plot" in Spectrum and "Save Plot" in Model are
// different entries. The first match wins, and both a null menu and an unknown entry give nullptr.
QAction* find_entry(const QMenu* menu, const QString& entry) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->objectName() == entry) return a;
    return nullptr;
}
}  // namespace

QAction* MainWindow::menu_action(const QString& menu, const QString& entry) const {
    auto it = menus_.find(menu);
    // An unknown menu title gives nullptr, like an unknown entry, and the lookup adds nothing to
    // menus_.
    return it == menus_.end() ? nullptr : find_entry(it->second, entry);
}

QAction* MainWindow::popup_action(const QString& entry) const { return find_entry(popup_, entry); }

QPushButton* MainWindow::button(const QString& caption) const {
    // The type matters besides the name, because labels and separator lines in this panel have
    // object names too. An unknown caption gives nullptr.
    return left_panel_->findChild<QPushButton*>(caption, Qt::FindDirectChildrenOnly);
}

// ---- Load path ------------------------------------------------------------------------------

void MainWindow::open_load_window2() {
    const fs::path user_file = Loading::INPUT_LOADER_CONFIG;
    std::error_code ec;
    // symlink_status looks at the link itself, not its target. A link whose target is missing thus
    // counts as present, and the default file does not replace it.
    if (!fs::exists(fs::symlink_status(user_file, ec))) {
        try {
            const fs::path default_file = File_utils::resource_path(fs::path("Varelix") / "input_loader.json");
            // First use: the supplied file is copied byte for byte, so the user gets a file of
            // their own to edit. If that fails there are no profiles to offer, and the load ends
            // here.
            write_file_atomic(user_file, read_file_bytes(default_file));
        } catch (const std::exception& e) {
            dialogs().error(QStringLiteral("Load Data"),
                            QStringLiteral("Cannot create input_loader.json:\n") + qstr(e.what()));
            return;
        }
    }

    // Read directly: the dialog always offers what the file holds now.
    Json profiles;
    try {
        profiles = read_json_file(user_file);
        // Both [] and {} parse without error but offer nothing to choose from. Throwing here sends
        // them to the same message box as a file that can't be read.
        if (!profiles.is_object() || profiles.size() == 0)
            throw Error("input_loader.json must contain a non-empty JSON object (dict).");
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Load Data"), QStringLiteral("Cannot read input_loader.json:\n") + qstr(e.what()));
        return;
    }

    QStringList names;
    // The order matters to the user: the dialog shows the names as given and preselects the first.
    for (const auto& n : Loading::sorted_profile_names(profiles)) names << qstr(n);

    QString chosen;
    {
        // The inner block destroys the dialog before the file question opens.
        LoadDataDialog dlg(names, this);
        if (dlg.exec() != QDialog::Accepted) return;
        // chosen_profile returns a reference to a member of the dialog, so the name is copied out
        // before the dialog goes.
        chosen = dlg.chosen_profile();
    }
    load_data_with_profile(chosen);
}

void MainWindow::load_data_with_profile(const QString& profile_name) {
    const QString path = ask_spectrum_file(QStringLiteral("Load data (") + profile_name + QLatin1Char(')'));
    // An empty path means no file was chosen; the workspace and the figure stay as they are.
    if (path.isEmpty()) return;

    // The window takes the new workspace only once it is drawn.
    Workspace next;
    try {
        const LoadResult r = Loading::load_by_profile(utf8_to_path(path.toStdString()), profile_name.toStdString());
        // Works from ws_ but puts its result into the update, so the current workspace is still
        // there to go back to if a later step throws.
        WorkspaceUpdate update = transitions::load(ws_, r);
        _show_warnings(update);
        next = std::move(*update.workspace);
        _draw(next);
    } catch (const std::exception& e) {
        // The drawing may have changed the figure before it failed. The old state is put back
        // first, so the user sees it behind the error box.
        _restore_figure(ws_);
        dialogs().error(QStringLiteral("Error"),
                        QStringLiteral("Failed to load data (") + profile_name + QStringLiteral("): ") + qstr(e.what()));
        return;
    }
    // Reached after loading and drawing have both succeeded, so the stored workspace matches what
    // the figure shows.
    ws_ = std::move(next);
    fig_->show();
}

// The result tells whether there is a workspace to take, not whether there were warnings: an
// update can carry both, and then the warnings are shown and the caller goes on.
bool MainWindow::_show_warnings(const WorkspaceUpdate& update) {
    for (const WorkspaceWarning& w : update.warnings) dialogs().warning(qstr(w.title), qstr(w.text));
    return update.workspace.has_value();
}

// ---- Redraw ---------------------------------------------------------------------------------

void MainWindow::_draw(const Workspace& ws) {
    // Without data to display the figure, ax_ and the state around them are left untouched.
    if (!ws.display_data) return;
    _draw_into(fig_, ws);
    ax_ = fig_->main_axis_rect();
    _after_drawing(ws);
}

void MainWindow::_draw_into(Figure* fig, const Workspace& ws) {
    if (!ws.display_data) return;
    // Turns an absent spectrum into nullptr. The pointers refer to members of ws, not to copies,
    // so ws has to outlive their use.
    auto ptr = [](const std::optional<Spectrum>& s) { return s ? &*s : nullptr; };
    // The filtered compare copy is drawn only while the compare spectrum is there.
    const Spectrum* filtered_compare = ws.compare_data ? ptr(ws.filtered_compare_data) : nullptr;
    // A missing file name is passed as an empty string; missing optional spectra are passed as
    // null pointers.
    Plotting::update_plot(fig, *ws.display_data, ws.filename.value_or(std::string()), ws.components,
                          ptr(ws.filtered_data), ptr(ws.compare_data), ws.compare_filename.value_or(std::string()),
                          ws.model_state, filtered_compare);
}

// Runs inside load_data_with_profile's error handling, so it catches its own errors. An exception
// escaping from here would skip the message box that reports the failed load.
void MainWindow::_restore_figure(const Workspace& ws) {
    try {
        if (ws.display_data) {
            _draw(ws);
        } else {
            // Before the first successful load there is no spectrum to go back to, so the start
            // figure is drawn again from the stored configuration.
            Plotting::draw_initial_figure(fig_, plot_config_);
            ax_ = fig_->main_axis_rect();
            _after_drawing(ws);
            fig_->replot();
        }
    } catch (const std::exception& e) {
        print_line(std::string("The previous figure could not be redrawn: ") + e.what());
    }
}

void MainWindow::update_composite_plot() {
    if (!ws_.display_data) return;
    try {
        _draw(ws_);
    } catch (const std::exception& e) {
        // The drawing checks its inputs before it touches the figure, so the last one stays.
        dialogs().error(QStringLiteral("Error"), QStringLiteral("Failed to update plot: ") + qstr(e.what()));
        return;
    }
    fig_->show();
}

// ---- Commands -------------------------------------------------------------------------------

void MainWindow::compare_spectrum() { _arm_slot_and_load(transitions::arm_compare(ws_)); }

void MainWindow::_arm_slot_and_load(WorkspaceUpdate armed) {
    // Without a resulting workspace the command ends after its warnings: ws_ stays unchanged and
    // no load dialog opens.
    if (!_show_warnings(armed)) return;
    // Stored before the dialog opens, because load_data_with_profile passes ws_ to
    // transitions::load. The new workspace therefore stays in place even if the user cancels the
    // load.
    ws_ = std::move(*armed.workspace);
    open_load_window2();
}

void MainWindow::disable_compare() {
    // The workspace changes first because update_composite_plot draws from ws_. With no data
    // loaded that call returns without drawing.
    ws_ = transitions::delete_compare(ws_);
    update_composite_plot();
}

void MainWindow::show_about() {
    dialogs().info(QStringLiteral("About"),
                   QStringLiteral("Varelix\nVersion ") + version_ +
                       QStringLiteral("\n\nAnalysis of Raman and optical spectra: loading, preprocessing, "
                                      "peak models and fitting, maps and PCA."));
}

void MainWindow::show_help() {
    const fs::path help = File_utils::resource_path(fs::path("Varelix") / "help.pdf");
    std::error_code ec;
    // This check comes before the attempt to open the file, so a missing PDF is reported with its
    // absolute path and the guide is not tried.
    if (!fs::is_regular_file(help, ec)) {
        dialogs().error(QStringLiteral("Help file not found"), qpath(fs::absolute(help, ec)));
        return;
    }
    if (dialogs().open_document(qpath(help))) return;
    // No PDF viewer: the guide the PDF is made from, in a window of our own.
    const fs::path guide = File_utils::resource_path(fs::path("Varelix") / "guide.md");
    std::string markdown;
    try {
        markdown = read_file_bytes(guide);
    } catch (const std::exception&) {
        // The box below names the file instead.
    }
    // An empty string stands for both an unreadable and an empty guide, and either way the final
    // error box appears.
    if (!markdown.empty()) {
        dialogs().show_markdown(QStringLiteral("Varelix user guide"), QString::fromUtf8(markdown));
        return;
    }
    dialogs().error(QStringLiteral("Help"), QStringLiteral("The help file could not be opened:\n") + qpath(help));
}

void MainWindow::report_bug() {
    dialogs().info(QStringLiteral("Report"), QStringLiteral("If you will find error/bug, please report it to ") +
                                                 QString::fromLatin1(CONTACT_ADDRESS));
}

void MainWindow::show_message() {
    dialogs().info(QStringLiteral("Info"), QStringLiteral("This function is not ready yet"));
}

void MainWindow::open_excel_plot() { ExcelPlotWindow::open_window(window()); }

void MainWindow::copy_figure_silently() {
    // The copying code reports through this callback, so its messages appear in the same dialogs
    // as those of the other commands.
    Plotting::copy_figure_to_clipboard(fig_, false, [](MessageKind kind, const QString& title, const QString& text) {
        switch (kind) {
            case MessageKind::Info: dialogs().info(title, text); break;
            case MessageKind::Warning: dialogs().warning(title, text); break;
            case MessageKind::Error: dialogs().error(title, text); break;
        }
    });
}

void MainWindow::resize_step(int w, int h) {
    // A panel not yet laid out, or squeezed almost flat, gives no useful size; the figure then
    // keeps its last one.
    if (w <= 10 || h <= 10) return;
    const double dpi = fig_->dpi();
    // The figure is sized in inches, so pixels are divided by its resolution: at 96 dpi, a panel
    // of 960 by 480 pixels gives 10 by 5 inches.
    fig_->set_size_inches(w / dpi, h / dpi);
    fig_->replot();
}

// Ends the event loop even if other top-level windows are still open, so closing the main window
// ends the program.
void MainWindow::on_close() {
    // Tool windows are children of this window and close with it; nothing is asked or saved.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    on_close();
}

// ---- Events ---------------------------------------------------------------------------------

bool MainWindow::_handle_key(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier) return false;  // Shift, Alt or Meta: not a binding
    if (e->key() < Qt::Key_A || e->key() > Qt::Key_Z) return false;
    if (caps_lock_on(e)) return false;
    // Qt's letter keys are numbered consecutively, so the distance from Key_A gives the letter:
    // Key_F is 5 further, and 'a' + 5 is 'f', the key of Optimize Model. The letter comes from the
    // key code because with Control held the text may be a control character.
    const char letter = static_cast<char>('a' + (e->key() - Qt::Key_A));
    // Copying has no entry in key_actions_, so it is handled here. It takes Ctrl+C for the whole
    // window, including text fields and tables inside it.
    if (letter == 'c') {
        copy_figure_silently();
        return true;
    }
    auto it = key_actions_.find(letter);
    if (it == key_actions_.end()) return false;
    // The key of a disabled action does nothing but still counts as handled, so it doesn't reach
    // the focused widget with another meaning.
    if (it->second->isEnabled()) it->second->trigger();
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_panel_ && event->type() == QEvent::Resize) {
        resize_step(plot_panel_->width(), plot_panel_->height());
        // Returning false lets the panel process its own resize event as well.
        return false;
    }
    // The application-wide filter also sees events of objects that are not widgets, so the type is
    // checked before the cast.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Dialogs and tool windows are windows of their own, so their keys pass through even when
        // they are children of this one. Escape is taken while a guess is waiting; at other times
        // it goes on to the widget.
        if (w->window() == this && key->key() == Qt::Key_Escape && guess_waiting()) {
            cancel_guess();
            return true;
        }
        if (w->window() == this && _handle_key(key)) return true;
    }
    // The geometry is saved as the close event arrives, while the builder window still exists.
    // Once that window is gone the pointer is null and matches no watched object.
    if (event->type() == QEvent::Close && watched == builder_window_.data())
        closed_builder_geometry_ = builder_window_->saveGeometry();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::open_pca() { open_pca_window(root()); }

}  // namespace varelix
