// The 1D map window offscreen: its lists and fields, Load, Heatmap, Plot, Plot in Main, Save,
// the clipboard, the region selection, the colormap picker and the scan-axis type editor.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/axis_types.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "core/model/model_file.h"
#include "gui/colormap_picker.h"
#include "gui/input_1d_config_window.h"
#include "gui/map_1d.h"
#include "plot/colormaps.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Spectra at 100, 300, 500, 900 cm-1 named by potential; row value = potential / 100 + column.
void write_series(const std::filesystem::path& folder, const std::vector<int>& potentials)
{
    // Existing files stay in the folder; only the names made from the given potentials are
    // written. Init can therefore call this for the same folder before each test.
    std::filesystem::create_directories(folder);
    for (int p : potentials) {
        std::string text;
        const double xs[] = {100, 300, 500, 900};
        // For potential 400 the lines are 100 4, 300 5, 500 6 and 900 7; for -200 the values run
        // from -2 to 1. A value thus tells both its row and its column, which lets a test see from
        // the numbers alone what was cut or subtracted.
        for (int c = 0; c < 4; ++c) text += num::shortest(xs[c]) + " " + num::shortest(p / 100.0 + c) + "\n";
        // The potential stands only in the file name, as in s_-200mV.txt; the load has to take the
        // scan value from there, since the text holds nothing but x and y.
        write_bytes(folder / ("s_" + std::to_string(p) + "mV.txt"), text);
    }
}

// Canvas pixel position of data (x, y) in the window's plot area.
QPoint pixel_of(Map_1D& w, double x, double y)
{
    // The axis rect is fetched at each call, so the conversion uses the axes of the plot now
    // shown. Its result depends on the axis ranges and on the laid-out size, so a figure that was
    // just redrawn needs its layout done first.
    QCPAxisRect* r = w.ax();
    // Rounding to a whole pixel means that the window, converting back, gets a value slightly off
    // x and y. Tests that use this compare snapped values or leave a margin.
    return QPoint(static_cast<int>(std::lround(r->axis(QCPAxis::atBottom)->coordToPixel(x))),
                  static_cast<int>(std::lround(r->axis(QCPAxis::atLeft)->coordToPixel(y))));
}

}  // namespace

// Each test runs between init and cleanup with its own environment and its own window. Tests call
// the window's handlers directly, answer its dialogs in advance through dlg(), and then check the
// fields, the figure and the record of dialogs. The window reaches the test object through two
// callbacks: it reads model when it needs one and appends to sent when it passes a spectrum on.
class TestMap1DWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<GuiEnv> env;
    // This folder lives as long as the test object, so files written by one test are still there
    // for the next. Tests keep apart by using their own subfolder and file names; "missing" must
    // not be created by any of them.
    TempDir data;
    // Owned by the fixture although it is a raw pointer: open() creates the window without a
    // parent and cleanup deletes it.
    Map_1D* win = nullptr;
    // Init empties this list, whereas model keeps what a test put into it. fit_writes_the_workbook
    // expects no model at its start, which holds because it is declared, and so run, before the
    // other test that fills model.
    std::vector<Spectrum> sent;
    std::vector<Component> model;

    ScriptedDialogs& dlg() { return env->dlg(); }
    QString folder() const { return qpath(data.path() / "series"); }

    Map_1D* open()
    {
        // Both callbacks capture the test object and look at its members at the time of the call.
        // A test can therefore assign model after the window is open and the next fit sees it.
        win = new Map_1D(nullptr, [this] { return model; }, [this](const Spectrum& s) { sent.push_back(s); });
        win->fig()->layout_at_figure_size();
        return win;
    }
    void load_series()
    {
        // The answer must be queued before _on_load, because the folder chooser takes it while the
        // handler runs. With nothing queued the chooser counts as cancelled.
        dlg().push_path(folder());
        win->source_combo()->setCurrentText(kGenericProfile);
        win->index_combo()->setCurrentText("Potential");
        win->_on_load();
        // The progress window has the title "Load", so finding it as the last call means that no
        // error box came after it. A failed check returns from this helper only, not from the test
        // that called it.
        QVERIFY2(dlg().last().title == QLatin1String("Load") && win->df(), qPrintable(dlg().transcript()));
        // The calls are cleared so that tests count from zero after loading. The recorded progress
        // windows remain, and load_fills_the_ranges_or_reports reads them afterwards.
        dlg().clear_calls();
    }
    void draw_heatmap()
    {
        // Earlier calls are dropped first, so that an empty record after _on_heatmap means this
        // drawing raised no box.
        dlg().clear_calls();
        win->_on_heatmap();
        QVERIFY2(dlg().empty(), qPrintable(dlg().transcript()));
        // Drawing changes the axes, and pixel_of needs their final geometry before a test can
        // click on the map.
        win->fig()->layout_at_figure_size();
    }

    // Two copies of a Lorentzian on a line, at 10 and 20 mV.
    void load_lorentz_pair()
    {
        // Both files get the same bytes, so the two spectra differ only in the potential read from
        // their names, 10 and 20.
        const std::string spectrum = read_bytes(data_file("cli/lorentz_linear.txt"));
        for (const char* name : {"a_10mV.txt", "a_20mV.txt"}) write_bytes(data.path() / "lorentz" / name, spectrum);
        dlg().push_path(qpath(data.path() / "lorentz"));
        win->source_combo()->setCurrentText(kGenericProfile);
        win->index_combo()->setCurrentText("Potential");
        win->_on_load();
    }

private slots:
    // The environment has to exist before the window is built, because the window fills its source
    // list from the profiles and its dialogs are answered by the environment's script.
    void init()
    {
        env = std::make_unique<GuiEnv>();
        write_series(data.path() / "series", {-200, 0, 400, 800});
        sent.clear();
        open();
    }
    // Takes things down in the reverse order of init: the window goes first, while the environment
    // it works with still exists. Qt Test calls this after a failed test too.
    void cleanup()
    {
        delete win;
        win = nullptr;
        env.reset();
    }

    void starts_with_its_lists_and_defaults()
    {
        const QStringList sources = combo_items(win->source_combo());
        QVERIFY(!sources.isEmpty());
        QCOMPARE(win->source_combo()->currentIndex(), 0);
        QStringList sorted = sources;
        // The order ignores case, and a stable sort leaves names that differ only in case as they
        // stood. Sorting a copy of the list and comparing it with the list thus accepts either
        // order of such names.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        QCOMPARE(sources, sorted);
        const QStringList index = combo_items(win->index_combo());
        // "Index" is checked separately because it is the fixed first entry and not one of the
        // axis types that can be edited.
        QCOMPARE(index.front(), QString("Index"));
        QVERIFY(index.contains("Potential") && index.contains("Time"));
        QCOMPARE(win->correction_combo()->currentText(), QString("None"));
        QCOMPARE(win->orientation_combo()->currentText(), QString("ascending"));
        QCOMPARE(win->interpolation_combo()->count(), 17);
        QCOMPARE(win->interpolation_combo()->currentText(), QString("none"));
        QCOMPARE(win->cmap_label()->text(), QString("viridis"));
        QCOMPARE(win->cmap_preview()->pixmap().size(), QSize(180, 18));
        QCOMPARE(win->slider()->value(), 20);
        QCOMPARE(win->slider_value()->text(), QString("20"));
        // Setting the value from code emits the slider's change signal just as dragging does,
        // which is what brings the label from 20 to 55.
        win->slider()->setValue(55);
        QCOMPARE(win->slider_value()->text(), QString("55"));
        QVERIFY(win->ax() && win->fig()->axisRects().contains(win->ax()));
    }

    void load_fills_the_ranges_or_reports()
    {
        // No source profile at all: warned before any folder is asked.
        const std::string profiles = read_bytes(Loading::INPUT_LOADER_CONFIG);
        // The window opened by init has read its sources already and keeps them. Only a window
        // built from here on sees the empty profile object.
        env->write_profiles("{}");
        {
            // Both callbacks are empty functions, and calling one would throw. The test therefore
            // also shows that building the window and a refused load use neither of them.
            Map_1D empty(nullptr, {}, {});
            QCOMPARE(empty.source_combo()->count(), 0);
            empty._on_load();
            QCOMPARE(dlg().calls().size(), std::size_t{1});
            QCOMPARE(dlg().last().title, QString("Source"));
            QCOMPARE(dlg().last().text, QString("No source selected."));
        }
        // The real profiles are put back before the main window of the test is used for loading
        // again.
        env->write_profiles(profiles);
        dlg().clear_calls();
        win->_on_load();  // folder chooser cancelled: nothing happens
        // The single call is the folder chooser itself; cancelling it adds no box and no progress
        // window.
        QCOMPARE(dlg().calls().size(), std::size_t{1});
        QCOMPARE(dlg().last().title, QString("Choose directory..."));
        QVERIFY(!win->df());

        load_series();
        // The check inside load_series only leaves the helper. Without this return the test would
        // go on and dereference the result of df() although nothing was loaded.
        if (QTest::currentTestFailed()) return;
        const auto windows = dlg().progress_windows();
        QCOMPARE(windows.size(), std::size_t{1});
        QCOMPARE(windows[0].title, QString("Load"));
        // The maximum is the number of files. Labels count from 1 and the values must end at the
        // maximum, so the bar is full when the window closes.
        QCOMPARE(windows[0].maximum, 4);
        QCOMPARE(windows[0].labels.front(), QString("Reading spectrum 1 of 4"));
        QCOMPARE(windows[0].values.back(), 4);
        QVERIFY(windows[0].cancellable && windows[0].finished);
        QCOMPARE(win->df()->keys, (std::vector<double>{-200, 0, 400, 800}));

        // Cancel during a load of another folder keeps the series and the fields.
        write_series(data.path() / "other", {1, 2, 3});
        // The cancel is armed before the load starts, since the handler does not return until the
        // load is over. The folder has three files, so a load that ignored the cancel would leave
        // the keys 1, 2 and 3.
        dlg().press_cancel_at(1);
        dlg().push_path(qpath(data.path() / "other"));
        win->_on_load();
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
        QCOMPARE(win->df()->keys, (std::vector<double>{-200, 0, 400, 800}));
        QCOMPARE(win->upper_index()->text(), QString("800.0"));
        // Load writes the limits of the data into the four fields, 100 to 900 for the shift and
        // -200 to 800 for the scan, with one decimal. The region selection writes two decimals, so
        // the text also tells which of the two filled a field.
        QCOMPARE(win->left_cutoff()->text(), QString("100.0"));
        QCOMPARE(win->right_cutoff()->text(), QString("900.0"));
        QCOMPARE(win->lower_index()->text(), QString("-200.0"));
        QCOMPARE(win->upper_index()->text(), QString("800.0"));
        QCOMPARE(*win->axis_label(), std::string("Potential (mV)"));
        draw_heatmap();
        if (QTest::currentTestFailed()) return;

        // A failed load drops the series but leaves the figure; Heatmap then asks for data.
        const int items = win->fig()->itemCount();
        // The item count was taken before this load, so an equal count afterwards shows that the
        // failure did not clear the heat map.
        dlg().push_path(qpath(data.path() / "missing"));
        win->_on_load();
        QCOMPARE(dlg().last().title, QString("Loading failed"));
        QVERIFY(dlg().last().text.startsWith("Loading failed:\n\nInvalid directory_path: '"));
        // Series, axis label and loaded axis type are dropped together, so that no label of the
        // old series can be paired with a later one.
        QVERIFY(!win->df() && !win->axis_label() && !win->axis_type_loaded());
        QCOMPARE(win->fig()->itemCount(), items);
        QCOMPARE(win->plot_type(), QString("Heatmap"));
        win->_on_heatmap();
        QCOMPARE(dlg().last().text, QString("Load data first."));

        // An axis type that is not in the file.
        dlg().clear_calls();
        // The name is added to the list only and not to the store of axis types, so it can be
        // chosen but is not found when the load looks it up.
        win->index_combo()->addItem("Ghost");
        win->index_combo()->setCurrentText("Ghost");
        dlg().push_path(folder());
        win->_on_load();
        QVERIFY2(dlg().last().text.startsWith("Loading failed:\n\nUnknown axis type 'Ghost'. Available: Energy, "), qPrintable(dlg().last().text));
    }

    void heatmap_and_plot_read_their_fields()
    {
        load_series();
        if (QTest::currentTestFailed()) return;
        // An empty cutoff means different things to the two drawings: Heatmap refuses it as not a
        // number, while Plot below takes an empty field as no limit on that side.
        win->left_cutoff()->setText("");
        win->_on_heatmap();
        QCOMPARE(dlg().last().title, QString("Heatmap error"));
        QCOMPARE(dlg().last().text, QString("Left cutoff: '' is not a number."));
        // The plot type is still empty, so the field was refused before any drawing began.
        QVERIFY(win->plot_type().isEmpty());

        // Plot with every field empty draws the whole series.
        for (QLineEdit* f : {win->left_cutoff(), win->right_cutoff(), win->lower_index(), win->upper_index()}) f->clear();
        dlg().clear_calls();
        win->_on_plot();
        QVERIFY2(dlg().empty(), qPrintable(dlg().transcript()));
        QCOMPARE(win->plot_type(), QString("Lineplot"));
        // One graph is drawn for each spectrum, hence four for the four potentials.
        QCOMPARE(win->fig()->graphCount(), 4);
        QVERIFY(win->fig()->axisRects().contains(win->ax()));
        win->upper_index()->setText("abc");
        win->_on_plot();
        QCOMPARE(dlg().last().title, QString("Plot error"));
        QCOMPARE(dlg().last().text, QString("Upper index: 'abc' is not a number."));
        QCOMPARE(win->fig()->graphCount(), 4);  // the plot stays
    }

    void plot_in_main_sends_the_row_as_shown()
    {
        load_series();
        if (QTest::currentTestFailed()) return;
        win->plot_spectrum_to_main();  // nothing drawn yet: nothing happens
        QVERIFY(dlg().empty());
        win->_on_plot();
        win->plot_spectrum_to_main();
        // After Plot there is a line plot but no heat map to pick a row from, and the window says
        // so. Before any plot the same call ends silently.
        QCOMPARE(dlg().last().title, QString("Not yet"));
        win->correction_combo()->setCurrentText("Zero");
        win->left_cutoff()->setText("100");  // the lower end is left out of the heat map
        draw_heatmap();
        if (QTest::currentTestFailed()) return;
        win->plot_spectrum_to_main();
        QCOMPARE(dlg().last().text, QString("Right-click on the heatmap first to choose a spectrum."));
        // The scan value decides which row is sent: 380 is 20 away from 400 and 380 away from 0.
        // The whole row goes out, so the 600 only has to lie inside the plot.
        win->_on_right_click(pixel_of(*win, 600, 380));  // nearest scan value 400
        // The handler returns while its menu is still open, so the test closes the menu itself.
        win->popup_menu()->hide();
        win->plot_spectrum_to_main();
        QCOMPARE(sent.size(), std::size_t{1});
        QCOMPARE(sent[0].x.values, (std::vector<double>{300, 500, 900}));
        // The row at 400 is 4, 5, 6, 7. The cutoff removes the 4, and the correction takes 5, the
        // lowest value left, from 5, 6, 7. Had the correction come before the cut, the result
        // would be 1, 2, 3.
        QCOMPARE(sent[0].y.values, (std::vector<double>{0, 1, 2}));
        // A right-click outside the plot area keeps the point picked before.
        const QPointF before = *win->picked_point();
        win->_on_right_click(QPoint(1, 1));
        win->popup_menu()->hide();
        QCOMPARE(*win->picked_point(), before);
    }

    void region_selection_snaps_into_the_fields()
    {
        // A selection needs a drawing to take coordinates from. Without one the call shows a box
        // and leaves the mode off.
        win->start_region_selection();
        QCOMPARE(dlg().last().text, QString("Create a Heatmap or Lineplot first."));
        QVERIFY(!win->selection_active());
        load_series();
        if (QTest::currentTestFailed()) return;
        draw_heatmap();
        if (QTest::currentTestFailed()) return;

        // A drag from right to left, snapped to the nearest column and scan value.
        win->start_region_selection();
        QVERIFY(win->selection_active());
        // The drag starts at (850, 700) and ends at (320, 90). Each coordinate goes to its nearest
        // neighbour: 850 to 900, 700 to 800, 320 to 300 and 90 to 0. The pairs are then put in
        // ascending order, so a drag in any direction gives a lower and an upper end.
        win->_on_press(pixel_of(*win, 850, 700));
        QVERIFY(win->selection_shape());
        QCOMPARE(win->selection_shape()->pen().color(), QColor(Qt::red));
        win->_on_motion(pixel_of(*win, 350, 90));
        // The shape has followed the pointer from 850 to about 350. The comparison with 400 leaves
        // room for the rounding to whole pixels.
        QVERIFY(win->selection_shape()->topLeft->coords().x() < 400);
        win->_on_release(pixel_of(*win, 320, 90));
        QVERIFY(!win->selection_active() && !win->selection_shape());
        QCOMPARE(win->left_cutoff()->text(), QString("300.00"));
        QCOMPARE(win->right_cutoff()->text(), QString("900.00"));
        QCOMPARE(win->lower_index()->text(), QString("0.00"));
        QCOMPARE(win->upper_index()->text(), QString("800.00"));

        // Press and release at one point: equal ends. Releasing outside changes nothing.
        win->start_region_selection();
        win->_on_press(pixel_of(*win, 480, 390));
        // 480 snaps to 500 and 390 to 400. A region of no width is accepted and written with both
        // ends equal, not treated as a cancelled drag.
        win->_on_release(pixel_of(*win, 480, 390));
        QCOMPARE(win->left_cutoff()->text(), QString("500.00"));
        QCOMPARE(win->right_cutoff()->text(), QString("500.00"));
        QCOMPARE(win->lower_index()->text(), QString("400.00"));
        QCOMPARE(win->upper_index()->text(), QString("400.00"));
        win->start_region_selection();
        win->_on_press(pixel_of(*win, 480, 390));
        // A release outside the map's axes has no data position. The fields keep 500.00, yet the
        // selection mode still ends.
        win->_on_release(QPoint(win->fig()->width() - 2, 2));  // over the colour bar
        QCOMPARE(win->left_cutoff()->text(), QString("500.00"));
        QVERIFY(!win->selection_active());

        // Escape during a drag ends it; the release after does nothing.
        win->start_region_selection();
        win->_on_press(pixel_of(*win, 300, 0));
        // The key is sent to a line edit and not to the figure, so Escape has to work wherever the
        // focus is in the window.
        QTest::keyClick(win->left_cutoff(), Qt::Key_Escape);
        QVERIFY(!win->selection_active() && !win->selection_shape());
        // Were the drag still alive, this release would write 900.00 as the right cutoff; the
        // field stays at 500.00.
        win->_on_release(pixel_of(*win, 900, 800));
        QCOMPARE(win->right_cutoff()->text(), QString("500.00"));

        // Band mode on the overlay: only the cutoffs, the band spans the y limits.
        win->reset_region_selection();
        // The reset puts the limits of the loaded data back, in the one-decimal form that Load
        // uses, in place of the 400.00 from the selection.
        QCOMPARE(win->lower_index()->text(), QString("-200.0"));
        // Neither Load nor the selection writes the plain text "0". Finding it unchanged at the
        // end shows that the band selection left the index field alone.
        win->lower_index()->setText("0");
        win->_on_plot();
        win->fig()->layout_at_figure_size();
        win->start_region_selection();
        win->_on_press(pixel_of(*win, 120, 1));
        // On the overlay the vertical axis is intensity and not the scan value, so the band takes
        // its height from the axis range and not from the pointer. The top corner is at the upper
        // limit because this axis points up.
        const QCPRange yr = win->ax()->axis(QCPAxis::atLeft)->range();
        QCOMPARE(win->selection_shape()->topLeft->coords().y(), yr.upper);
        QCOMPARE(win->selection_shape()->bottomRight->coords().y(), yr.lower);
        QCOMPARE(win->selection_shape()->brush().color().alpha(), 64);
        win->_on_release(pixel_of(*win, 880, 1));
        QCOMPARE(win->left_cutoff()->text(), QString("100.00"));
        QCOMPARE(win->right_cutoff()->text(), QString("900.00"));
        QCOMPARE(win->lower_index()->text(), QString("0"));
    }

    void fit_writes_the_workbook()
    {
        // Neither data nor a model exists here and the box speaks of the data, so the data is
        // checked first. The model is asked for only once a series is loaded.
        win->_on_fit();
        QCOMPARE(dlg().last().text, QString("No 1D map data is loaded."));
        load_lorentz_pair();
        dlg().clear_calls();
        win->_on_fit();
        QCOMPARE(dlg().last().title, QString("No model"));
        QCOMPARE(dlg().last().text, QString("Define a model in the main window."));

        model = load_model_file(data_file("cli/lorentz_linear_model.json"));
        // 15 lies between the two potentials and as a lower limit would leave only the spectrum at
        // 20 mV. The fit must run over both.
        win->lower_index()->setText("15");  // the index fields play no part
        win->_on_fit();  // the save dialog is cancelled: nothing written, no box
        QCOMPARE(dlg().last().kind, Kind::SaveFile);
        QCOMPARE(dlg().last().title, QString("Save fitting results as…"));
        QCOMPARE(dlg().last().filters, (QStringList{"Excel files (*.xlsx)", "All files (*.*)"}));
        // Cancel: nothing is asked or written.
        dlg().clear_calls();
        // A cancelled fit ends at the progress window. Its being the only call shows that the save
        // dialog, which otherwise follows the fit, was not opened.
        dlg().press_cancel_at(1);
        win->_on_fit();
        QCOMPARE(dlg().calls().size(), std::size_t{1});
        QCOMPARE(dlg().last().kind, Kind::Progress);
        QCOMPARE(dlg().progress_windows().back().title, QString("Fit"));
        const QString book = qpath(data.path() / "fit.xlsx");
        dlg().push_path(book);
        win->_on_fit();
        QCOMPARE(dlg().last().text, "Fitting results saved to:\n" + book);
        // An .xlsx workbook is a zip archive, and such files begin with the letters PK.
        QVERIFY(read_bytes(data.path() / "fit.xlsx").starts_with("PK"));

        win->right_cutoff()->setText("402");  // too few points for the model
        win->_on_fit();
        QCOMPARE(dlg().last().title, QString("No results"));
        QCOMPARE(dlg().last().text, QString("Fitting failed for all spectra."));
        // A cutoff that cannot be read stops the fit before it begins and is reported as "Fit
        // error". That is kept apart from "No results", where the fit ran and no spectrum
        // succeeded.
        win->right_cutoff()->setText("x");
        win->_on_fit();
        QCOMPARE(dlg().last().title, QString("Fit error"));
    }

    void fit_with_quality_keeps_every_spectrum()
    {
        load_lorentz_pair();
        model = load_model_file(data_file("cli/lorentz_linear_model.json"));
        QCOMPARE(win->quality_check()->text(), QString("Also map errors and R\u00b2"));
        win->quality_check()->setChecked(true);
        const std::filesystem::path book = data.path() / "quality.xlsx";
        dlg().push_path(qpath(book));
        win->_on_fit();
        QCOMPARE(dlg().last().title, QString("Saved"));
        SheetTable sheet = read_workbook_sheet(book, SheetSelector::at(0));
        // Columns are counted from 0, so 11 and 12 are the last two of the 13: R² and the status
        // follow all values and errors.
        QCOMPARE(sheet.column_count, 13u);
        QCOMPARE(sheet.rows[0].find(11)->text, std::string("R\u00b2"));
        QCOMPARE(sheet.rows[0].find(12)->text, std::string("fit_status"));
        QVERIFY(sheet.rows[1].find(12)->text.starts_with("converged: "));

        // Nothing fitted: told so, and the reasons can still be saved.
        win->right_cutoff()->setText("402");
        // With the quality box checked a path is needed even when no spectrum can be fitted,
        // because the workbook is still offered for saving. The warning comes first and "Saved"
        // second, so the warning is the last box but one.
        dlg().push_path(qpath(book));
        win->_on_fit();
        QCOMPARE(dlg().boxes().back().title, QString("Saved"));
        QCOMPARE(dlg().boxes()[dlg().boxes().size() - 2].text, QString("Fitting failed for all spectra."));
        sheet = read_workbook_sheet(book, SheetSelector::at(0));
        // Three rows are the heading and one for each of the two spectra. The failed spectrum has
        // its status text but no cell for the fitted value.
        QCOMPARE(sheet.row_count, 3u);
        QVERIFY(sheet.rows[2].find(12)->text.starts_with("failed: The spectral range holds"));
        QVERIFY(!sheet.rows[2].find(1));
    }

    void save_and_clipboard()
    {
        load_series();
        if (QTest::currentTestFailed()) return;
        draw_heatmap();
        if (QTest::currentTestFailed()) return;
        const QString png = qpath(data.path() / "map.png");
        dlg().push_path(png);
        win->_on_save();
        QCOMPARE(dlg().calls(Kind::SaveFile).front().title, QString("Save figure as…"));
        QCOMPARE(dlg().calls(Kind::SaveFile).front().default_extension, QString("png"));
        QCOMPARE(dlg().last().text, "Figure saved to:\n" + png);
        QVERIFY(!QImage(png).isNull());
        // The file's extension decides whether the figure can be written: .png succeeds, while
        // .bmp ends in an error box.
        dlg().push_path(qpath(data.path() / "map.bmp"));
        win->_on_save();
        QCOMPARE(dlg().last().title, QString("Save Error"));
        QVERIFY(dlg().last().text.startsWith("Could not save figure:\n"));

        // Control-C in a range field copies the figure, not the field's text.
        QApplication::clipboard()->clear();
        // A focused line edit with selected text would by itself answer Control-C by copying
        // "100.0". An image on the clipboard, emptied just before, shows that the window takes the
        // key first.
        win->left_cutoff()->setFocus();
        win->left_cutoff()->selectAll();
        QTest::keyClick(win->left_cutoff(), Qt::Key_C, Qt::ControlModifier);
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime && mime->hasImage());
    }

    void colormap_picker_chooses_and_scrolls()
    {
        win->_open_cmap_picker();
        auto* picker = win->findChild<ColormapPicker*>();
        QVERIFY(picker && picker->isModal());
        QCOMPARE(picker->windowTitle(), QString("Choose colorscale"));
        QCOMPARE(picker->header()->text(), QString("Current: viridis"));
        QCOMPARE(picker->names(), colormaps::names());
        QCOMPARE(picker->list()->verticalScrollBar()->value(), 0);
        // Qt counts 120 for one notch of the wheel, and turning down is negative. So -240 moves
        // two steps down, 60 is less than a notch and moves nothing, and 120 then goes back up one
        // step.
        picker->wheel_scroll(-240);
        QCOMPARE(picker->list()->verticalScrollBar()->value(), 2 * ColormapPicker::kStep);
        picker->wheel_scroll(60);
        QCOMPARE(picker->list()->verticalScrollBar()->value(), 2 * ColormapPicker::kStep);
        picker->wheel_scroll(120);
        QCOMPARE(picker->list()->verticalScrollBar()->value(), ColormapPicker::kStep);
        // Closing by the close box chooses nothing.
        picker->close();
        // findChild returns the first match, so a closed picker still among the window's children
        // could be found instead of the next one. Pending events are handled before it is opened.
        QApplication::processEvents();
        QCOMPARE(win->cmap_name(), std::string("viridis"));

        win->_open_cmap_picker();
        picker = win->findChild<ColormapPicker*>();
        // Each colormap's button carries the map's name as its object name, which is how the test
        // finds it without knowing its place in the list.
        auto* button = picker->findChild<QPushButton*>("YlOrBr_r");
        QVERIFY(button);
        button->click();
        QCOMPARE(win->cmap_name(), std::string("YlOrBr_r"));
        QCOMPARE(win->cmap_label()->text(), QString("YlOrBr_r"));
        // The preview runs from the low end of the map at its left edge, so its first pixel must
        // have the colour for 0.0. An unknown name gives a null image and not a default map.
        QCOMPARE(win->cmap_preview()->pixmap().toImage().pixel(0, 0), colormaps::get("YlOrBr_r").color(0.0));
        QVERIFY(_create_cmap_preview_image("nope").isNull());
    }

    void axis_type_editor_edits_the_store()
    {
        win->_open_axis_config();
        Input1DConfigWindow* ed = win->config_window();
        QVERIFY(ed);
        QCOMPARE(ed->windowTitle(), QString("1D Axis Types Configuration"));
        // The first column does not show the name, so rows are looked up through row_names() in
        // the rest of the test.
        QCOMPARE(ed->table()->topLevelItem(0)->text(0), QString("eV"));  // Energy sorts first
        const int rows = ed->table()->topLevelItemCount();

        // Add through the real entry dialog, with blanks around the values.
        when_modal_opens([](QWidget* w) {
            // This handler is registered before _on_add, because the modal dialog keeps that call
            // from returning until the handler has closed it.
            auto* d = qobject_cast<AxisTypeEntryDialog*>(w);
            QCOMPARE(d->windowTitle(), QString("Add axis type"));
            QCOMPARE(d->scaling_field()->text(), QString("1"));
            d->name_field()->setText("  Angle ");
            d->units_field()->setText(" deg");
            d->label_field()->setText("Angle (deg)");
            // A decimal comma is not accepted, so the first _on_ok shows a box and stores nothing.
            // "1e-3" is a valid number and is stored as 0.001; only this second try adds a row.
            d->scaling_field()->setText("0,5");
            d->_on_ok();  // refused, the dialog stays
            d->scaling_field()->setText("1e-3");
            d->_on_ok();
        });
        ed->_on_add();
        QCOMPARE(dlg().boxes().size(), std::size_t{1});
        QCOMPARE(dlg().boxes()[0].text, QString("Scaling must be a number."));
        QCOMPARE(ed->table()->topLevelItemCount(), rows + 1);
        const Json* angle = win->axis_store().data.find("Angle");
        QVERIFY(angle);
        // The units were typed as " deg" and the name as "  Angle ": both are stored without the
        // outer blanks.
        QCOMPARE(QString::fromStdString(angle->find("units")->as_string()), QString("deg"));
        QCOMPARE(angle->find("scaling")->as_double(), 0.001);

        // Edit without a selection, then rename Angle to the existing Time.
        dlg().clear_calls();
        ed->_on_edit();
        QCOMPARE(dlg().last().text, QString("Select an axis type first."));
        ed->table()->topLevelItem(ed->row_names().indexOf("Angle"))->setSelected(true);
        // This function stands in for the entry dialog and returns what a user would have entered.
        // If it is called with an unexpected title or name it returns an empty entry, which the
        // editor refuses, so the checks after _on_edit fail.
        ed->set_entry_dialog([](QWidget*, const QString& title, const std::string& name, const Json* entry) {
            Json e = *entry;
            if (title != QLatin1String("Edit axis type") || name != "Angle") e = Json::object();  // refused below
            return std::optional<AxisTypeEntry>(AxisTypeEntry{"Time", e});
        });
        ed->_on_edit();
        QVERIFY(!win->axis_store().data.find("Angle"));
        QCOMPARE(win->axis_store().data.find("Time")->find("units")->as_string(), std::string("deg"));
        // The rename replaces the existing Time instead of adding a second one: rows + 1 entries
        // become rows, and Time now has the units of Angle.
        QCOMPARE(ed->table()->topLevelItemCount(), rows);

        // Delete asks; No keeps it.
        ed->table()->clearSelection();
        ed->table()->topLevelItem(ed->row_names().indexOf("Power"))->setSelected(true);
        ed->_on_delete();
        QCOMPARE(dlg().last().text, QString("Delete axis type:\n\nPower ?"));
        QVERIFY(win->axis_store().data.find("Power"));
        dlg().push_answer(true);
        ed->_on_delete();
        QVERIFY(!win->axis_store().data.find("Power"));

        // Closing without saving: the window's store reloads and the list follows the file.
        win->index_combo()->setCurrentText("Power");
        ed->_on_close();
        QApplication::processEvents();
        QVERIFY(win->axis_store().data.find("Power"));
        QVERIFY(combo_items(win->index_combo()).contains("Power"));
        QCOMPARE(win->index_combo()->currentText(), QString("Power"));

        // Save writes the file; Reload drops unsaved edits.
        win->_open_axis_config();
        ed = win->config_window();
        ed->table()->topLevelItem(ed->row_names().indexOf("Power"))->setSelected(true);
        dlg().push_answer(true);
        ed->_on_delete();
        ed->_on_save();
        QCOMPARE(dlg().last().title, QString("Saved"));
        QCOMPARE(dlg().last().text, "Saved to:\n" + qpath(Loading::INPUT_1D_LOADER_CONFIG));
        // The file itself is read, since the store in memory would lack Power even if nothing had
        // been written.
        QVERIFY(read_bytes(Loading::INPUT_1D_LOADER_CONFIG).find("Power") == std::string::npos);
        // The entry is put straight into the store, bypassing the editor, with the value of an
        // existing type so that it is well formed. It is in memory only, so reading the file again
        // must remove it.
        win->axis_store().data.set("Extra", win->axis_store().data.as_object().front().second);
        ed->_on_reload();
        QVERIFY(!ed->row_names().contains("Extra"));
        // Power is about to leave the list, so an entry that is still in the file is made current
        // before the editor closes and the list is refilled.
        win->index_combo()->setCurrentText("Potential");
        ed->close();
        QApplication::processEvents();
        QVERIFY(!combo_items(win->index_combo()).contains("Power"));
    }
};

// Creates the application object and runs the private slots in the order they are declared. The
// class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included below it.
QTEST_MAIN(TestMap1DWindow)
#include "test_map_1d_window.moc"
