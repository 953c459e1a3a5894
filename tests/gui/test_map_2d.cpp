// The 2D Map Analysis window offscreen: its widgets, Load for both kinds of source, the metric
// cache, the heat map, the pixel pop-up and what it sends to the main window, the region
// selection and Save map, with the boxes of each.
#include <filesystem>
#include <limits>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "core/io/workbook_reader.h"
#include "gui/main_window.h"
#include "gui/map_2d.h"
#include "gui/rect_selector.h"
#include "plot/colormaps.h"
#include "plot/figure.h"
#include "plot/grid_image.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Set before main() runs, when no application object exists yet, so data_file must not depend on
// one. The map has 3 columns and 2 rows, numbered from 0, and most positions used in the tests
// follow from that.
const QString kWitec = QString::fromStdString(data_file("maps/witec_3x2.txt").string());

// Holds the last spectrum the window sent. The count tells a spectrum that was not sent apart from
// one that was sent with the same content.
struct Sent {
    std::vector<double> x, y;
    QString label;
    int calls = 0;
};

}  // namespace

// Each test gets a new environment and a new window. It queues the answers to dialogs, calls the
// window's handlers and then checks the entries, the figure and the recorded boxes. The window
// reads model through one callback and delivers spectra into sent through the other. The tests
// that fit assign model themselves, since init does not reset it.
class TestMap2D : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiEnv> env;
    // The fixture is the only owner of the window, so nothing else may delete it; init turns off
    // deletion on close for this reason.
    std::unique_ptr<Map_2D> win;
    Sent sent;
    std::vector<Component> model;

    ScriptedDialogs& dlg() { return env->dlg(); }
    QString text(const char* entry) const { return win->entry(QString::fromLatin1(entry))->text(); }
    void set(const char* entry, const QString& value) { win->entry(QString::fromLatin1(entry))->setText(value); }

    // The source has to be chosen before _on_load, because it decides whether a file or a folder
    // is asked for. The helper checks nothing, so it also serves for loads that are meant to fail.
    void load_witec(const QString& path = kWitec) {
        win->source_combo()->setCurrentText(QStringLiteral("Witec file"));
        dlg().push_path(path);
        win->_on_load();
    }
    // Looks the item up at each call, so after a redraw it gives the current picture, and null
    // when none is drawn. The figure owns the item; a pointer kept by a test is good only as long
    // as that picture stays.
    GridImageItem* heatmap() const {
        return win->figure()->findChild<GridImageItem*>(QStringLiteral("heatmap"), Qt::FindDirectChildrenOnly);
    }

private slots:
    void init() {
        env = std::make_unique<GuiEnv>();
        sent = Sent{};
        win = std::make_unique<Map_2D>(
            nullptr, [this] { return model; },
            [this](const std::vector<double>& x, const std::vector<double>& y, const QString& label) {
                sent.x = x;
                sent.y = y;
                sent.label = label;
                ++sent.calls;
            });
        // A window that deleted itself on closing would be deleted a second time by the
        // unique_ptr.
        win->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The window is destroyed before the environment, the reverse of the order in init.
    void cleanup() {
        win.reset();
        env.reset();
    }

    void widgetsAndTheirFirstState() {
        QCOMPARE(win->windowTitle(), QStringLiteral("2D Map Analysis"));
        QCOMPARE(combo_items(win->source_combo()), Map_2D::kSources);
        QCOMPARE(win->source_combo()->currentText(), QStringLiteral("Witec file"));
        QCOMPARE(combo_items(win->metric_combo()), (QStringList{"area", "maximum", "max_position"}));
        QCOMPARE(combo_items(win->cmap_combo()), Map_2D::kColormaps);
        // The window keeps its own list of names, so each one is checked to exist among the
        // colormaps it is drawn with.
        for (const QString& name : Map_2D::kColormaps) QVERIFY2(colormaps::has(name.toStdString()), qPrintable(name));
        QCOMPARE(win->interp_combo()->count(), 17);
        QCOMPARE(win->interp_combo()->currentText(), QStringLiteral("none"));
        QCOMPARE(win->interp_combo()->itemText(16), QStringLiteral("lanczos"));
        // These controls need fit results. They are off until a fit delivers some, and go off
        // again after a fit that delivers none.
        QVERIFY(!win->fit_variable_combo()->isEnabled());
        QVERIFY(!win->button("Plot fit")->isEnabled());
        QVERIFY(!win->button("Save fit")->isEnabled());
        for (const char* e : {"Shift min", "Shift max", "X min", "X max", "Y min", "Y max", "Scale min", "Scale max"})
            QVERIFY2(win->entry(QString::fromLatin1(e)) && text(e).isEmpty(), e);
        QCOMPARE(win->figure()->size_inches(), QSizeF(6.0, 6.0));
    }

    void loadWitecFillsTheShiftEntriesAndReports() {
        // An empty path stands for a cancelled chooser. No map is loaded and no box appears.
        dlg().push_path({});  // cancelled: nothing happens
        win->_on_load();
        QVERIFY(!win->df2d());
        QCOMPARE(dlg().count(Kind::Info), size_t(0));

        load_witec();
        QVERIFY(win->df2d());
        const auto open = dlg().calls(Kind::OpenFile).back();
        QCOMPARE(open.title, QStringLiteral("Load WITec 2D map"));
        QCOMPARE(open.filters, (QStringList{"TXT files (*.txt)", "All files (*.*)"}));
        QCOMPARE(dlg().last().title, QStringLiteral("Loaded"));
        QCOMPARE(dlg().last().text, QStringLiteral("Map loaded (11 wavenumbers \u00d7 6 spectra)\nSizeX=3.0 SizeY=2.0\n"
                                                   "ScanWidth=3.0 ScanHeight=2.0"));
        // The shift entries are filled with the first and last wavenumber of the map, so a plot
        // made right after loading uses the whole range.
        QCOMPARE(text("Shift min"), QStringLiteral("1218.56"));
        QCOMPARE(text("Shift max"), QStringLiteral("1260.52"));

        // A failed load keeps the map that was there.
        const QString bad = env->write_file("bad.txt", "no data section\n");
        load_witec(bad);
        QCOMPARE(dlg().last().title, QStringLiteral("Load Error"));
        QVERIFY(dlg().last().text.endsWith("is not a WITec map export: it has no [Data] line"));
        // The 6 pixels are the 3 x 2 of the earlier map: the new file is refused before anything
        // of the old map is replaced, its size data included.
        QCOMPARE(win->df2d()->pixels(), size_t(6));
        QVERIFY(win->map_meta());
    }

    void loadFolderOfSplitSpectra() {
        win->source_combo()->setCurrentText(QStringLiteral("Horiba split"));
        // The folder is empty at first, which gives the error. The two files are written only
        // after that.
        const TempDir folder;
        dlg().push_path(QString::fromStdString(folder.path().string()));
        win->_on_load();
        QCOMPARE(dlg().last().title, QStringLiteral("Load error"));
        QVERIFY(dlg().last().text.startsWith("No .txt files in "));

        // The wavenumbers of this file are out of order and those of the next are not. Both hold
        // the same three values, so the map has 3 wavenumbers and the entries read 100.0 and
        // 102.0, not the first and last line of this file.
        write_bytes(folder / "s_Y0_X0.txt", "101 1\n100 2\n102 3\n");
        write_bytes(folder / "s_Y1_X0.txt", "100 4\n101 5\n102 6\n");
        dlg().push_path(QString::fromStdString(folder.path().string()));
        win->_on_load();
        QCOMPARE(dlg().calls(Kind::Folder).back().title, QStringLiteral("Select folder with .txt split spectra"));
        QCOMPARE(dlg().last().text, QStringLiteral("Map loaded (3 wavenumbers \u00d7 2 spectra)\n"));
        // Split files carry no scan sizes, so there is no size data and the message ends after its
        // first line.
        QVERIFY(!win->map_meta());
        QCOMPARE(text("Shift min"), QStringLiteral("100.0"));
        QCOMPARE(text("Shift max"), QStringLiteral("102.0"));
    }

    void plotMetricDrawsTheHeatMapAndCachesTheTable() {
        win->_plot_metric();
        QCOMPARE(dlg().last().title, QStringLiteral("No data"));
        QCOMPARE(dlg().last().text, QStringLiteral("Load a map first"));

        load_witec();
        win->_plot_metric();
        // The counter goes up when the metric table is really computed, which makes the use of the
        // cache visible to the test.
        QCOMPARE(win->metric_computations(), 1);
        GridImageItem* item = heatmap();
        QVERIFY(item);
        QCOMPARE(item->grid().cols, 3);
        QCOMPARE(item->grid().rows, 2);
        // Pixels are centred on whole coordinates, so the image reaches half a pixel beyond them:
        // columns 0 to 2 cover -0.5 to 2.5 and rows 0 and 1 cover -0.5 to 1.5.
        QCOMPARE(item->first_corner->coords(), QPointF(-0.5, -0.5));
        QCOMPARE(item->last_corner->coords(), QPointF(2.5, 1.5));
        QVERIFY(win->figure()->findChild<QCPColorScale*>(QStringLiteral("colorbar")));
        QCOMPARE(win->map_axis_rect()->axis(QCPAxis::atBottom)->label(), QStringLiteral("X"));

        // Metric, colormap, pixel and scale bounds do not recompute; the shift bounds do.
        win->metric_combo()->setCurrentText(QStringLiteral("maximum"));
        win->cmap_combo()->setCurrentText(QStringLiteral("YlOrBr_r"));
        set("Scale min", "1000");
        set("Scale max", "1500");
        set("X min", "1");
        win->_plot_metric();
        // One table holds all the metrics for all pixels, and the other settings only choose what
        // of it is drawn and how. X min 1 leaves columns 1 and 2, and Scale max becomes the upper
        // end of the colours.
        QCOMPARE(win->metric_computations(), 1);
        QCOMPARE(heatmap()->grid().cols, 2);
        QCOMPARE(heatmap()->vmax(), 1500.0);
        set("Shift min", "1230");
        win->_plot_metric();
        // The shift bounds decide which part of each spectrum enters the metrics, so the cached
        // table no longer fits when one of them moves from 1218.56 to 1230.
        QCOMPARE(win->metric_computations(), 2);
        QCOMPARE(win->check_4_metric().first, std::optional<double>(1230.0));
        // Another map with the same shift range: the cache went with the old map.
        load_witec();
        set("Shift min", "1230");
        // The shift range is the same as for the last table, so a cache that compared only the
        // bounds would be used here. The count of 3 shows that loading discards it, even for the
        // same file.
        win->_plot_metric();
        QCOMPARE(win->metric_computations(), 3);
        QVERIFY(dlg().boxes().back().kind == Kind::Info);  // no failure box so far
    }

    void badEntriesAndEmptyRegionsKeepThePicture() {
        load_witec();
        win->_plot_metric();
        // The pointer is compared after each error. It stays the same only if the picture was
        // neither removed nor drawn anew.
        GridImageItem* before = heatmap();
        const std::vector<std::tuple<const char*, QString, QString, QString>> cases = {
            {"X min", "two", "Input error", "Bounds must be numbers"},
            {"Scale max", "lots", "Input error", "Scale bounds must be numbers"},
            {"Y min", "7", "Plot error", "No data in that X/Y region"},
        };
        // Each round sets one bad entry and clears it at the end, so that only one error is
        // present at a time. Y min 7 is a valid number but lies above the map's rows 0 and 1,
        // hence a plot error and not an input error.
        for (const auto& [e, value, title, message] : cases) {
            set(e, value);
            win->_plot_metric();
            QCOMPARE(dlg().last().title, title);
            QCOMPARE(dlg().last().text, message);
            QCOMPARE(heatmap(), before);
            set(e, {});
        }
    }

    void pixelPopUpSendsSpectraToTheMainWindow() {
        load_witec();
        win->_plot_metric();
        // A click goes to the nearest whole pixel, and an exact half goes to the even one: 2.5
        // gives 2 and 3.5 gives 4, while 0.5 gives 0. The -0.4 also belongs to pixel 0, whose area
        // begins at -0.5.
        const std::vector<std::tuple<double, double, std::int64_t, std::int64_t>> clicks = {
            {2.5, 3.4, 2, 3}, {3.5, 3.6, 4, 4}, {-0.4, 0.5, 0, 0}};
        for (const auto& [x, y, px, py] : clicks) {
            QMenu* menu = win->_on_right_click(x, y);
            QCOMPARE(*win->last_pixel(), (PixelCoordinates{px, py}));
            QStringList entries;
            for (QAction* a : menu->actions()) entries << a->text();
            QCOMPARE(entries, (QStringList{"Plot Spectra in Main", "Plot Average in Main", "Select region",
                                           "Reset region", "Save map"}));
        }
        // The click is rounded to (2,3) without regard to the size of the map, which has only rows
        // 0 and 1. The missing pixel is noticed when its spectrum is asked for, and nothing is
        // sent.
        win->_on_right_click(2.5, 3.4);
        win->_plot_pixel_spectrum();
        QCOMPARE(dlg().last().title, QStringLiteral("Not found"));
        QCOMPARE(dlg().last().text, QStringLiteral("No spectrum at (2,3)"));
        QCOMPARE(sent.calls, 0);

        set("Shift max", "1240");
        win->_on_right_click(1.2, 0.8);
        win->_plot_pixel_spectrum();
        QCOMPARE(sent.label, QStringLiteral("Pixel 1,1"));
        // Shift max 1240 applies to the spectrum that is sent as well: 6 of the 11 points remain.
        QCOMPARE(sent.x.size(), size_t(6));  // 1218.56 ... 1239.57
        // Pixels are numbered row by row, so (1,1) in a map with 3 columns is 1 x 3 + 1 = 4.
        QCOMPARE(sent.y[0], win->df2d()->pixel(4)[0]);

        set("X min", "1");
        set("X max", "2");
        set("Y max", "0");
        // Y min is blank and sets no limit. Columns 1 and 2 in row 0 are left, which are pixels 1
        // and 2, and the average is taken point by point over these two.
        win->_plot_average();
        QCOMPARE(sent.label, QStringLiteral("Average spectrum"));
        QCOMPARE(sent.y[0], (win->df2d()->pixel(1)[0] + win->df2d()->pixel(2)[0]) / 2);
        set("Y max", "x");
        win->_plot_average();
        QCOMPARE(dlg().last().title, QStringLiteral("Input error"));
        set("Y max", "0");
        set("Y min", "1");
        // Y min 1 is above Y max 0. The bounds are not swapped, so no pixel matches, and the
        // message repeats them in the order they were entered.
        win->_plot_average();
        QCOMPARE(dlg().last().title, QStringLiteral("Average failed"));
        QVERIFY(dlg().last().text.startsWith("No pixels in X\u00d7Y ranges [1.0,2.0]\u00d7[1.0,0.0]"));

        win->_reset_region();
        for (const char* e : {"X min", "X max", "Y min", "Y max"}) QVERIFY(text(e).isEmpty());
    }

    void regionSelectionWritesTheBounds() {
        load_witec();
        win->_plot_metric();
        win->_select_region();
        QVERIFY(win->region_selector());
        // The corners are (4.8, 1.2) and (2.3, 3.9), in no particular order. X runs from 2.3 to
        // 4.8 and is written as 2 and 4; Y runs from 1.2 to 3.9 and is written as 1 and 3. The
        // fraction is cut off, not rounded.
        win->region_selector()->select(4.8, 1.2, 2.3, 3.9);
        QCOMPARE(text("X min"), QStringLiteral("2"));
        QCOMPARE(text("X max"), QStringLiteral("4"));
        QCOMPARE(text("Y min"), QStringLiteral("1"));
        QCOMPARE(text("Y max"), QStringLiteral("3"));
        QVERIFY(!win->region_selector());  // disarmed and discarded
        // A selector serves for one region only, so it has to be armed again for the next.
        win->_select_region();
        // Cutting toward zero turns -0.7 into 0, where rounding down would give -1, a column that
        // does not exist. The 0.9 becomes 0 as well.
        win->region_selector()->select(-0.7, -0.2, 1.6, 0.9);  // toward zero
        QCOMPARE(text("X min"), QStringLiteral("0"));
        QCOMPARE(text("Y max"), QStringLiteral("0"));
    }

    void saveMap() {
        load_witec();
        win->_plot_metric();
        const TempDir out;
        dlg().push_path(QString::fromStdString((out / "map.png").string()));
        win->_save_map();
        const auto chooser = dlg().calls(Kind::SaveFile).back();
        QCOMPARE(chooser.title, QStringLiteral("Save plot as\u2026"));
        QCOMPARE(chooser.default_extension, QStringLiteral("png"));
        QCOMPARE(dlg().last().title, QStringLiteral("Saved"));
        QCOMPARE(dlg().last().text, QStringLiteral("Plot saved to:\n") + QString::fromStdString((out / "map.png").string()));
        QImage img(QString::fromStdString((out / "map.png").string()));
        // The figure is 6 inches wide, which at 300 dots per inch makes 1800 pixels; the limit of
        // 600 is what 100 dots per inch would give.
        QVERIFY(img.width() > 600);  // 300 dpi
        // The extension selects the format, and .bmp is not one the window can write. The failure
        // is reported in a box and does not leave the handler as an exception.
        dlg().push_path(QString::fromStdString((out / "map.bmp").string()));
        win->_save_map();
        QCOMPARE(dlg().last().title, QStringLiteral("Save Plot Error"));
    }

    void fitPlotFitAndSaveFit() {
        const double inf = std::numeric_limits<double>::infinity();
        // The peak starts at 525 inside its bounds of 500 to 550, and the empty pairs leave the
        // line's slope and intercept free. Later steps move the centre out of these bounds to make
        // the fit fail.
        model = {Component::make("Lorentzian", "Si", std::vector<double>{60000, 525, 8},
                                 std::vector<BoundPair>{{0.0, inf}, {500.0, 550.0}, {1.0, 40.0}}),
                 Component::make("Linear", "Base", std::vector<double>{0, 1000}, std::vector<BoundPair>{{}, {}})};
        // A model is set but no map is loaded, so it is the map that is asked for. With a map and
        // no model, further down, the message is about the model.
        win->_fit();
        QCOMPARE(dlg().last().text, QStringLiteral("Load a map first"));
        load_witec(QString::fromStdString(data_file("maps/witec_5x5_si.txt").string()));
        win->_plot_fit();
        QCOMPARE(dlg().last().text, QStringLiteral("Fit map first"));

        const auto kept = model;
        model.clear();
        win->_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("No model"));
        QCOMPARE(dlg().last().text, QStringLiteral("Define a composite model in the main window before fitting"));

        model = kept;
        win->_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("Done"));
        QCOMPARE(dlg().last().text, QStringLiteral("2D batch fitting finished."));
        // One row for each pixel of the 5 x 5 map.
        QCOMPARE(win->fit_df()->size(), size_t(25));
        // The names are made of the component's label and the parameter's name, in the order of
        // the model.
        QCOMPARE(combo_items(win->fit_variable_combo()),
                 (QStringList{"Si_intensity", "Si_center", "Si_fwhm", "Base_slope", "Base_intercept"}));
        QVERIFY(win->fit_variable_combo()->isEnabled());
        QVERIFY(win->button("Plot fit")->isEnabled() && win->button("Save fit")->isEnabled());
        const double center = win->fit_df()->column("Si_center")->values[0];
        QVERIFY2(center > 524 && center < 528, qPrintable(QString::number(center)));

        const auto windows = dlg().progress_windows();
        QCOMPARE(windows.size(), size_t(1));
        QCOMPARE(windows[0].title, QStringLiteral("Fitting\u2026"));
        QVERIFY(windows[0].cancellable && windows[0].finished);
        QCOMPARE(windows[0].maximum, 25);
        QCOMPARE(windows[0].labels.front(), QStringLiteral("Fitting pixel 1 of 25"));
        QCOMPARE(windows[0].labels.back(), QStringLiteral("Fitting pixel 25 of 25"));
        QCOMPARE(windows[0].values.back(), 25);

        // Cancel part-way: the results of the earlier fit stay as they were.
        const PixelFitTable before = *win->fit_df();
        // The start value is changed before the second fit, so that it is not simply a repeat of
        // the first.
        model[0].set_param("fwhm", 12);
        dlg().press_cancel_at(3);
        win->_fit();
        QVERIFY(dlg().progress_windows().back().cancel_pressed);
        QVERIFY(dlg().progress_windows().back().finished);
        QCOMPARE(win->fit_df()->values, before.values);
        QCOMPARE(dlg().boxes().back().text, QStringLiteral("2D batch fitting finished."));  // no new box
        QCOMPARE(dlg().count(Kind::Info), size_t(2));  // Loaded, Done

        win->fit_variable_combo()->setCurrentText(QStringLiteral("Si_fwhm"));
        set("Shift min", "oops");  // the shift entries play no part in Plot fit
        win->_plot_fit();
        QVERIFY(heatmap());
        QCOMPARE(heatmap()->grid().cols, 5);

        const TempDir out;
        const QString xlsx = QString::fromStdString((out / "fit.xlsx").string());
        dlg().push_path(xlsx);
        win->_save_fit();
        QCOMPARE(dlg().calls(Kind::SaveFile).back().title, QStringLiteral("Save fit results as\u2026"));
        QCOMPARE(dlg().calls(Kind::SaveFile).back().filters, (QStringList{"Excel file (*.xlsx)", "All files (*.*)"}));
        QCOMPARE(dlg().last().text, QStringLiteral("Fit results saved to:\n") + xlsx);
        QVERIFY(std::filesystem::file_size(out / "fit.xlsx") > 1000);
        // The folder "absent" was not created, so writing the workbook fails and the window has to
        // report it.
        dlg().push_path(QString::fromStdString((out / "absent" / "fit.xlsx").string()));
        win->_save_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("Error"));
        QVERIFY(dlg().last().text.startsWith("Could not save fit results:\n"));

        // A fit in which no pixel could be fitted: told so, nothing to plot or save.
        set("Shift min", {});
        // 600 lies outside the bounds of 500 to 550, which makes the fit of each pixel fail.
        model[0].set_param("center", 600);
        win->_fit();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        // Unlike a cancelled fit, one that ran to its end replaces the earlier table, here with an
        // empty one, and the controls that need results go off.
        QVERIFY(win->fit_df()->empty());
        QVERIFY(!win->fit_variable_combo()->isEnabled());
        QVERIFY(!win->button("Plot fit")->isEnabled());

        // Here the bounds are missing altogether, which is not the same as the empty pairs above
        // that mean no limit. This stops the whole fit with an error box instead of counting as a
        // failure of single pixels.
        model[1].bounds.reset();
        win->_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Error"));
        QVERIFY(dlg().last().text.startsWith("2D fitting failed:\n"));
    }

    void qualityColumnsJoinTheFitVariables() {
        const double inf = std::numeric_limits<double>::infinity();
        model = {Component::make("Lorentzian", "Si", std::vector<double>{60000, 525, 8},
                                 std::vector<BoundPair>{{0.0, inf}, {500.0, 550.0}, {1.0, 40.0}}),
                 Component::make("Linear", "Base", std::vector<double>{0, 1000}, std::vector<BoundPair>{{}, {}})};
        load_witec(QString::fromStdString(data_file("maps/witec_5x5_si.txt").string()));
        QCOMPARE(win->quality_check()->text(), QStringLiteral("Also map errors and R\u00b2"));
        QVERIFY(!win->quality_check()->isChecked());
        win->quality_check()->setChecked(true);
        win->_fit();
        QCOMPARE(dlg().last().text, QStringLiteral("2D batch fitting finished."));
        // The numeric quality columns are variables; the status, a text, is not drawable.
        QCOMPARE(combo_items(win->fit_variable_combo()),
                 (QStringList{"Si_intensity", "Si_center", "Si_fwhm", "Base_slope", "Base_intercept",
                              "Si_intensity_err", "Si_center_err", "Si_fwhm_err", "Base_slope_err",
                              "Base_intercept_err", "R\u00b2"}));
        win->fit_variable_combo()->setCurrentText(QStringLiteral("R\u00b2"));
        win->_plot_fit();
        QVERIFY(heatmap());
        QCOMPARE(heatmap()->grid().cols, 5);
        // The best possible R² is 1, so values just below it are expected for a peak that the
        // model describes well.
        const double r2 = win->fit_df()->column("R²")->values[0];
        QVERIFY2(r2 > 0.9 && r2 <= 1.0, qPrintable(QString::number(r2)));

        // A model that fails at every pixel: told so, yet the statuses can be saved.
        model[0].set_param("center", 600);
        win->_fit();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        // With the quality box checked the table keeps a row for each failed pixel to hold its
        // status. Without it, the same failure leaves an empty table and nothing to save.
        QCOMPARE(win->fit_df()->size(), size_t(25));
        QVERIFY(win->button("Save fit")->isEnabled());
        win->_plot_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("Plot error"));
        // The list was refilled by the fit and its first variable is current again, not the R²
        // chosen before. A column with no value at all cannot be drawn and is reported.
        QCOMPARE(dlg().last().text, QStringLiteral("The Si_intensity values in that X/Y region are all missing"));
        const TempDir out;
        dlg().push_path(QString::fromStdString((out / "fit.xlsx").string()));
        win->_save_fit();
        QCOMPARE(dlg().last().title, QStringLiteral("Saved"));
        const SheetTable sheet = read_workbook_sheet(out / "fit.xlsx", SheetSelector::at(0));
        // The 5 parameters, their 5 errors, R² and the status make 12; the other 2 columns stand
        // in front of the values, so column 2 is the first fitted value and 13 the status. The 26
        // rows are the heading and 25 pixels.
        QCOMPARE(sheet.column_count, 14u);
        QCOMPARE(sheet.row_count, 26u);
        QCOMPARE(sheet.rows[0].find(13)->text, std::string("fit_status"));
        QVERIFY(sheet.rows[1].find(13)->text.starts_with("failed: "));
        QVERIFY(!sheet.rows[1].find(2));  // the values of a failed pixel are empty cells

        // Unchecked again, the next fit is as before.
        win->quality_check()->setChecked(false);
        // The centre goes back inside its bounds, so that the pixels can be fitted again and only
        // the checkbox differs from the run before.
        model[0].set_param("center", 525);
        win->_fit();
        QCOMPARE(win->fit_df()->columns.size(), size_t(5));
        QVERIFY(win->fit_df()->statuses.empty());
    }

    void mainWindowOpensTheWindowAndTakesItsSpectra() {
        // This test does not use the fixture's window. The main window opens a map window of its
        // own, while the dialogs are still answered by the same script.
        MainWindow main(QStringLiteral("test"));
        QAction* entry = main.menu_action(QStringLiteral("Advanced"), QStringLiteral("2D Map analysis"));
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        auto* map = main.findChild<Map_2D*>();
        QVERIFY(map);
        // The map is a child of the main window, which is how findChild reaches it, and yet a
        // window of its own.
        QVERIFY(map->isWindow());

        map->source_combo()->setCurrentText(QStringLiteral("Witec file"));
        dlg().push_path(kWitec);
        map->_on_load();
        map->_plot_metric();
        map->_on_right_click(2, 1);
        map->_plot_pixel_spectrum();
        const Workspace& ws = main.workspace();
        QCOMPARE(ws.filename, std::optional<std::string>("Extracted spectrum"));
        QCOMPARE(xs(ws.display_data).size(), size_t(11));
        // (2,1) is pixel 1 x 3 + 2 = 5. Comparing one raw value with the map shows that the right
        // spectrum arrived, and arrived unchanged.
        QCOMPARE(ys(ws.raw_data)[3], map->df2d()->pixel(5)[3]);
        // Filtered data of an earlier spectrum would not belong to the new one, so none may be
        // present after the transfer.
        QVERIFY(!ws.filtered_data);
        QCOMPARE(dlg().last().title, QStringLiteral("Loaded"));  // nothing to warn about
        // Deleting a child removes it from its parent, so the main window does not delete it again
        // when it goes out of scope.
        delete map;
    }
};

QTEST_MAIN(TestMap2D)
#include "test_map_2d.moc"
