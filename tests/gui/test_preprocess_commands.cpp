// The main window's preprocessing commands offscreen: the zoom span and Reset Zoom with the
// active filter re-applied, the zoom button's captions, background subtraction (minimum,
// linear, reference spectrum through the load path), normalisation to a picked region, and the
// plot configuration editor opened from the menus.
#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <qcustomplot.h>

#include "core/config/file_utils.h"
#include "core/processing/filtering.h"
#include "core/processing/processing.h"
#include "gui/load_data_dialog.h"
#include "gui/main_window.h"
#include "gui/plot_config_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Runs zoom, subtraction, normalisation and plot configuration commands on small spectra with
// known values, then checks the workspace, the zoom button's caption and the recorded message
// boxes. A load fills a raw copy and a displayed copy; commands change the displayed and filtered
// copies, and Reset Zoom rebuilds them from the raw ones. Zoom and normalisation share one span
// selector that exists while a selection is armed, so a test arms first and then calls select, or
// drags on the figure. Files and load dialogs are answered in advance, before the command that
// asks for them.
const QString kProfile = QStringLiteral("Generic_TXT");

// X = 100 ... 110, Y = (X - 100)^2 + 3.
const char* kMain = "100 3\n101 4\n102 7\n103 12\n104 19\n105 28\n106 39\n107 52\n108 67\n109 84\n110 103\n";
// X = 100 ... 110 by 2, falling Y.
const char* kCompare = "100 60\n102 50\n104 45\n106 30\n108 20\n110 10\n";

// Builds the parameter object used for the filters here. The width is not checked, so a test can
// ask for -3 to get a filter that fails.
Json window_params(int w) {
    Json p = Json::object();
    p.set("window_size", w);
    return p;
}

// Compares sizes first, since the loop indexes b by the length of a. The absolute tolerance is
// there for expected zeros, where a relative one would allow no rounding at all.
bool all_near(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!near_rel(a[i], b[i], 1e-12, 1e-12)) return false;
    return true;
}

}  // namespace

// The fixture base supplies the window, workspace and dialog recorder, opened and closed around
// every test, so ranges, filters and armed selections do not carry over.
class TestPreprocessCommands : public QObject, public MainWindowFixture {
    Q_OBJECT

    QString zoom_caption() { return win->button("Zoom")->text(); }

    // The flag must be set between the two loads: it sends the next load to the compare spectrum,
    // and that load uses it up. QVERIFY returns from this helper alone, so after a failure the
    // calling test still runs on.
    void load_main_and_compare() {
        load("main.txt", kMain);
        ws().compare_trigger = true;
        load("cmp.txt", kCompare);
        QVERIFY(ws().compare_data);
    }
    // Arms the zoom and drags from x0 to x1.
    void zoom(double x0, double x1) {
        // This is a toggle, so the zoom must be disarmed on entry. If it were armed, the call
        // would remove the selector and the check below would fail.
        win->toggle_zoom();
        QVERIFY(win->span_selector());
        win->span_selector()->select(x0, x1);
    }
    // Computes the expected curve by calling the filter directly, apart from the window. The name
    // is fixed, so it suits tests that applied moving_average.
    Spectrum filtered_by(const Spectrum& s, const Json& params) {
        return Filtering::apply_filter_by_name("moving_average", params, s);
    }

private slots:
    void init() { open_window(QString::fromLatin1(VERSION)); }
    void cleanup() { close_window(); }

    // ---- Zoom range ---------------------------------------------------------------------

    void zoom_cuts_both_spectra_refilters_and_cuts_later_loads() {
        load_main_and_compare();
        // Applied before the zoom, so there are filtered copies of both spectra that the cut has
        // to bring up to date.
        win->apply_filter("moving_average", window_params(3));
        QVERIFY(ws().filtered_data && ws().filtered_compare_data);

        // Dragged from right to left; both ends are kept.
        zoom(106.0, 102.0);
        QCOMPARE(xs(ws().display_data), (std::vector<double>{102, 103, 104, 105, 106}));
        QCOMPARE(ys(ws().display_data), (std::vector<double>{7, 12, 19, 28, 39}));
        QCOMPARE(xs(ws().compare_data), (std::vector<double>{102, 104, 106}));
        // The raw copies keep all 11 and 6 points; without them Reset Zoom could not restore what
        // the cut removed.
        QCOMPARE(xs(ws().raw_data).size(), size_t(11));
        QCOMPARE(xs(ws().compare_data_raw).size(), size_t(6));
        // The range is stored in ascending order although the drag went from 106 to 102.
        QVERIFY(ws().batch_xlim == (XRange{102.0, 106.0}));
        // The filter runs again on the cut spectra, not on a cut of the old filtered curve.
        QVERIFY(all_near(ys(ws().filtered_data), filtered_by(*ws().display_data, window_params(3)).y.values));
        // The cut takes away the outer neighbours of the end points, which is where a new run and
        // a cut of the old curve can differ.
        QVERIFY(all_near(ys(ws().filtered_compare_data), filtered_by(*ws().compare_data, window_params(3)).y.values));
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
        QVERIFY(!ws().zoom_enabled);
        QVERIFY(!win->span_selector());
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));

        // A second, wider span cuts the already cut spectrum, yet becomes the range in full.
        zoom(101.0, 108.0);
        // Points at 101, 107 and 108 are already gone from the displayed copy, and zooming does
        // not fetch them back from the raw one.
        QCOMPARE(xs(ws().display_data), (std::vector<double>{102, 103, 104, 105, 106}));
        QVERIFY(ws().batch_xlim == (XRange{101.0, 108.0}));

        load("main2.txt", kMain);
        // The stored range from 101 to 108 applies to a new file, giving 8 points of its 11, and
        // the active filter runs on those 8.
        QCOMPARE(xs(ws().display_data), (std::vector<double>{101, 102, 103, 104, 105, 106, 107, 108}));
        QCOMPARE(ys(ws().filtered_data).size(), size_t(8));

        // Reset restores both spectra from their raw copies, filters them again and clears the
        // range, so later loads are no longer cut.
        win->button("Reset Zoom")->click();
        QCOMPARE(xs(ws().display_data).size(), size_t(11));
        QCOMPARE(xs(ws().compare_data).size(), size_t(6));
        QVERIFY(all_near(ys(ws().filtered_data), filtered_by(*ws().raw_data, window_params(3)).y.values));
        QCOMPARE(ys(ws().filtered_compare_data).size(), size_t(6));
        QVERIFY(!ws().batch_xlim);
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
    }

    // Follows the one armed state through its three captions, using the button and the menu entry
    // in turn to arm and disarm it.
    void zoom_button_captions_and_shared_selection() {
        load("main.txt", kMain);
        QPushButton* b = win->button("Zoom");
        QVERIFY(b && b->isEnabled());

        b->click();
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom (ON)"));
        QVERIFY(ws().zoom_enabled && win->span_selector());
        // A click without dragging selects nothing and leaves the zoom armed.
        win->span_selector()->select(103.0, 103.0);
        QVERIFY(ws().zoom_enabled && win->span_selector());
        QCOMPARE(xs(ws().display_data).size(), size_t(11));
        // The second click cancels the armed zoom: the selector goes and no range is recorded.
        b->click();
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
        QVERIFY(!ws().zoom_enabled && !win->span_selector());
        QVERIFY(!ws().batch_xlim);

        // The normalisation pick shares flag, selector and caption; the zoom button disarms it
        // without arming the zoom.
        win->menu_action("Spectrum", "Spectrum normalization")->trigger();
        QCOMPARE(zoom_caption(), QStringLiteral("Select region"));
        QVERIFY(ws().zoom_enabled && win->span_selector());
        b->click();
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
        QVERIFY(!ws().zoom_enabled && !win->span_selector());

        // Choosing the normalisation again while the zoom is armed disarms the zoom.
        b->click();
        // The menu entry acts as a toggle on the shared flag, so here it does not go on to start a
        // normalisation pick.
        win->menu_action("Spectrum", "Spectrum normalization")->trigger();
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
        QVERIFY(!ws().zoom_enabled && !win->span_selector());
        // None of the arming and cancelling above may have altered the spectrum.
        QCOMPARE(ys(ws().display_data), ys(ws().raw_data));
        QVERIFY(dlg().boxes().empty());
    }

    void zoom_by_mouse_drag_on_the_figure() {
        load("main.txt", kMain);
        // The figure needs a size and a layout before coordToPixel can give positions that match
        // the mouse events below.
        win->fig()->resize(win->fig()->pixel_size());
        win->fig()->layout_at_figure_size();
        win->button("Zoom")->click();
        QCPAxisRect* rect = win->fig()->main_axis_rect();
        QVERIFY(rect);
        QCPAxis* x_axis = rect->axis(QCPAxis::atBottom);
        // Half the height of the axis rectangle, so press and release land inside the plot.
        const int y = rect->rect().center().y();
        // The ends lie halfway between samples, which leaves half a unit of room for rounding to
        // whole pixels. From 107.5 back to 103.5 the span holds 104, 105, 106 and 107.
        const QPoint from(int(std::lround(x_axis->coordToPixel(107.5))), y);
        const QPoint to(int(std::lround(x_axis->coordToPixel(103.5))), y);
        QTest::mousePress(win->fig(), Qt::LeftButton, {}, from);
        QTest::mouseMove(win->fig(), to);
        QTest::mouseRelease(win->fig(), Qt::LeftButton, {}, to);
        QCOMPARE(xs(ws().display_data), (std::vector<double>{104, 105, 106, 107}));
        // The exact limits depend on pixel rounding, so the order alone is checked.
        QVERIFY(ws().batch_xlim && ws().batch_xlim->first < ws().batch_xlim->second);
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
    }

    void zoom_span_without_points_or_spectrum_changes_nothing() {
        // No spectrum: nothing to cut.
        zoom(1.0, 2.0);
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Zoom"));
        QVERIFY(!ws().batch_xlim && !ws().display_data);
        // The selection is disarmed even though the zoom was refused.
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));

        load("main.txt", kMain);
        zoom(102.0, 104.0);
        // Drops the warning recorded above, so the checks in the loop look at new boxes.
        dlg().clear_calls();
        // Taken after the valid zoom; a refused one must leave the same number of curves in the
        // figure.
        const int graphs = win->fig()->graphCount();
        // Between two samples, and beyond the spectrum.
        for (auto [a, b] : {std::pair{102.2, 102.8}, std::pair{200.0, 300.0}}) {
            // The span from 102.2 to 102.8 holds neither 102 nor 103, and 200 to 300 starts past
            // the last sample at 110. Either cut would leave an empty spectrum, so the earlier
            // range from 102 to 104 has to survive.
            zoom(a, b);
            QCOMPARE(dlg().last().kind, Kind::Warning);
            QCOMPARE(dlg().last().title, QStringLiteral("Zoom"));
            QCOMPARE(dlg().last().text,
                     QStringLiteral("The selected region holds no point of the spectrum; nothing was changed."));
            QCOMPARE(xs(ws().display_data), (std::vector<double>{102, 103, 104}));
            QVERIFY(ws().batch_xlim == (XRange{102.0, 104.0}));
            QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
            QVERIFY(!ws().zoom_enabled);
        }
        QCOMPARE(win->fig()->graphCount(), graphs);
    }

    void zoom_and_reset_warn_when_the_filter_fails() {
        load_main_and_compare();
        // A filter that cannot run on anything: each re-application warns and clears both copies.
        Json bad = window_params(-3);
        // Set straight in the workspace, so the filter counts as active without ever having run.
        ws().active_filter = ActiveFilter{"median_filter", bad};
        QString reason;
        // Makes the same failing call to obtain its message, so the expected text follows the
        // filter's own wording.
        try {
            Filtering::apply_filter_by_name("median_filter", bad, *ws().display_data);
        } catch (const std::exception& e) {
            reason = QString::fromStdString(e.what());
        }
        // Guards the set-up: if the filter had not thrown, the warning expected below would make
        // no sense.
        QVERIFY(!reason.isEmpty());
        const QString expected = "Could not reapply filter 'median_filter' on zoomed region:\n" + reason +
                                 "\nShowing unfiltered data instead.";

        dlg().clear_calls();
        zoom(101.0, 105.0);
        // Main and compare both lose their filtered copy, yet the user sees one box, not two.
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Filter Warning"));
        QCOMPARE(dlg().last().text, expected);
        QVERIFY(!ws().filtered_data && !ws().filtered_compare_data);
        // The cut stays.
        QCOMPARE(xs(ws().display_data).size(), size_t(5));
        QVERIFY(ws().batch_xlim);

        win->reset_zoom();
        // The box from the zoom is still in the record, so a total of two means that the reset
        // added one. The filter stays active after its first failure and is tried again.
        QCOMPARE(dlg().boxes().size(), size_t(2));
        QCOMPARE(dlg().last().text, expected);
        QCOMPARE(xs(ws().display_data).size(), size_t(11));
    }

    void reset_zoom_drops_processing_and_keeps_deleted_compare_away() {
        win->reset_zoom();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Data error"));
        QCOMPARE(dlg().last().text, QStringLiteral("No data to show"));

        load_main_and_compare();
        // The smallest Y is 3 at X = 100, so the first value becomes 0 and the reset has something
        // to undo.
        win->sub_minimum();
        QCOMPARE(ys(ws().display_data).front(), 0.0);
        // Removes the compare spectrum; the reset further down must not bring it back.
        win->disable_compare();
        // Reset Zoom leaves an armed selection armed.
        win->toggle_zoom();
        win->reset_zoom();
        QCOMPARE(ys(ws().display_data), ys(ws().raw_data));
        QVERIFY(!ws().compare_data);
        QVERIFY(ws().zoom_enabled && win->span_selector());
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom (ON)"));
    }

    // ---- Subtraction and normalisation ----------------------------------------------------

    void commands_without_a_spectrum_warn_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        // Box titles are matched letter by letter, and they differ from the menu entries in the
        // first column.
        QTest::newRow("minimum") << "Subtract minimum" << "Substract minimum";
        QTest::newRow("linear") << "Subtract linear" << "Linear correction";
        QTest::newRow("spectrum") << "Subtract spectrum" << "Substract spectrum";
    }
    void commands_without_a_spectrum_warn() {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        win->menu_action("Spectrum", entry)->trigger();
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, title);
        QCOMPARE(dlg().last().text, QStringLiteral("No spectrum to substract from"));
        // The command has to refuse before it sets the trigger, or the next ordinary load would be
        // taken as a reference to subtract.
        QVERIFY(!ws().substract_trigger);
        QVERIFY(!ws().display_data);
    }

    void subtract_minimum_and_linear_work_on_each_array() {
        load_main_and_compare();
        win->apply_filter("moving_average", window_params(3));
        // A copy by value, because the command replaces the filtered curve in the workspace.
        const Spectrum filtered_before = *ws().filtered_data;

        win->menu_action("Spectrum", "Subtract minimum")->trigger();
        // The main minimum is 3 and the compare minimum is 10, so 103 becomes 100 and 60 becomes
        // 50.
        QCOMPARE(ys(ws().display_data), (std::vector<double>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}));
        QCOMPARE(ys(ws().compare_data), (std::vector<double>{50, 40, 35, 20, 10, 0}));
        // Each copy by its own minimum: the filtered curve is shifted, not filtered again.
        QVERIFY(all_near(ys(ws().filtered_data), Processing::substract_minimum(filtered_before).y.values));
        // The filter stays on record although this command did not run it again, so a later zoom
        // or reset can still re-apply it.
        QVERIFY(ws().active_filter);
        QCOMPARE(xs(ws().raw_data).size(), size_t(11));
        QCOMPARE(ws().raw_data->y.values.front(), 3.0);

        // Works on the result of the previous command, so the main line runs from Y = 0 to Y =
        // 100.
        win->menu_action("Spectrum", "Subtract linear")->trigger();
        const std::vector<double> y = ys(ws().display_data);
        QCOMPARE(y.front(), 0.0);
        QCOMPARE(y.back(), 0.0);
        // The line through (100, 0) and (110, 100) is 10 per unit: 1 - 10 at X = 101.
        QVERIFY(near_rel(y[1], -9.0, 1e-12));
        const std::vector<double> c = ys(ws().compare_data);
        // The expected value is 0, so the relative tolerance is 0 and the absolute one decides.
        QVERIFY(near_rel(c.front(), 0.0, 0, 1e-12) && near_rel(c.back(), 0.0, 0, 1e-12));
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
    }

    void failed_linear_subtraction_changes_nothing() {
        load_main_and_compare();
        // An empty displayed compare cannot have its end points joined.
        ws().compare_data = Spectrum{};
        // The main spectrum could be corrected by itself, yet it must keep these values: one copy
        // that fails stops the whole command.
        const auto before = ys(ws().display_data);
        win->sub_linear();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Filter Error"));
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("Could not apply filter:\n")));
        QCOMPARE(ys(ws().display_data), before);
    }

    void subtract_spectrum_through_the_load_path() {
        // Every 2 units from 150 to 300 against a reference every unit from 100 to 200.
        std::string main, ref, cmp;
        // Y equals X here, 76 points in all, so a value after subtraction shows which X it came
        // from.
        for (int x = 150; x <= 300; x += 2) main += std::to_string(x) + " " + std::to_string(x) + "\n";
        for (int x = 100; x <= 200; ++x) ref += std::to_string(x) + " 1\n";
        // Four points, all inside the reference range, so the compare spectrum loses none of them.
        for (int x = 160; x <= 190; x += 10) cmp += std::to_string(x) + " 5\n";
        load("main.txt", main.c_str());
        ws().compare_trigger = true;
        load("cmp.txt", cmp.c_str());
        win->apply_filter("moving_average", window_params(3));

        // The path and the press on Load are set up before trigger(), because the dialogs come up
        // while that call is still running.
        dlg().push_path(env->write_file("ref.txt", ref));
        press_load_in_dialog(kProfile);
        win->menu_action("Spectrum", "Subtract spectrum")->trigger();
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
        // A successful load uses up the trigger, so the next file is not treated as a reference.
        QVERIFY(!ws().substract_trigger);
        QCOMPARE(ws().substract_filename.value_or(""), std::string("ref.txt"));
        QCOMPARE(xs(ws().substract_data_raw).size(), size_t(101));
        // The overlap of 150 to 300 with 100 to 200 is 150 to 200; in steps of 2 that makes 26
        // points.
        QCOMPARE(xs(ws().display_data).size(), size_t(26));
        QCOMPARE(xs(ws().display_data).front(), 150.0);
        QCOMPARE(xs(ws().display_data).back(), 200.0);
        // The second point is X = 152, and 152 less the reference value 1 gives 151.
        QCOMPARE(ys(ws().display_data)[1], 151.0);
        QCOMPARE(ys(ws().compare_data), (std::vector<double>{4, 4, 4, 4}));
        QCOMPARE(ys(ws().filtered_data).size(), size_t(26));
        QCOMPARE(ys(ws().filtered_compare_data).size(), size_t(4));
        // The raw main spectrum keeps its 76 points, including those beyond the overlap.
        QCOMPARE(xs(ws().raw_data).size(), size_t(76));

        // No overlap: the load fails, nothing changes and the trigger stays set for the next load.
        const auto before = ys(ws().display_data);
        // This reference starts at 400, while the displayed spectrum now ends at 200.
        dlg().push_path(env->write_file("far.txt", "400 1\n500 2\n"));
        press_load_in_dialog(kProfile);
        win->sub_spectrum();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Error"));
        QCOMPARE(dlg().last().text,
                 QStringLiteral("Failed to load data (Generic_TXT): No overlap between the two spectra."));
        QCOMPARE(ys(ws().display_data), before);
        // The name of the last good reference stays, in step with the data that did not change.
        QCOMPARE(ws().substract_filename.value_or(""), std::string("ref.txt"));
        QVERIFY(ws().substract_trigger);
    }

    void subtraction_reference_is_cut_to_the_zoom_range() {
        load("main.txt", kMain);
        zoom(102.0, 108.0);
        dlg().push_path(env->write_file("ref.txt", kMain));
        press_load_in_dialog(kProfile);
        win->sub_spectrum();
        // The reference is cut to the stored range like any other load, while its raw copy keeps
        // the 11 points of the file.
        QCOMPARE(xs(ws().substract_data), (std::vector<double>{102, 103, 104, 105, 106, 107, 108}));
        QCOMPARE(xs(ws().substract_data_raw).size(), size_t(11));
        // Identical X: point by point, to zero.
        QCOMPARE(ys(ws().display_data), (std::vector<double>(7, 0.0)));
    }

    void normalisation_divides_each_spectrum_by_its_own_region_maximum() {
        load_main_and_compare();
        win->apply_filter("moving_average", window_params(3));
        win->norm_spectrum();
        QVERIFY(win->span_selector());
        // Given from right to left; the expected values below use the ascending region from 103 to
        // 105.
        win->span_selector()->select(105.0, 103.0);
        // Main: largest Y in [103, 105] is 28; compare: 45 at X = 104.
        QVERIFY(all_near(ys(ws().display_data), Processing::norm_spectrum(*ws().raw_data, 103, 105).y.values));
        // Index 5 is X = 105, where 28 divided by 28 is 1. In the compare spectrum index 2 is X =
        // 104, where 45 divided by 45 is 1.
        QVERIFY(near_rel(ys(ws().display_data)[5], 1.0, 1e-15));
        QVERIFY(near_rel(ys(ws().compare_data)[2], 1.0, 1e-15));
        // The expected curve comes from the normalised data, so the filter has to run after the
        // division.
        QVERIFY(all_near(ys(ws().filtered_data), filtered_by(*ws().display_data, window_params(3)).y.values));
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
        QVERIFY(!ws().zoom_enabled && !win->span_selector());
        // The region serves the division alone; although the selector is shared with the zoom, no
        // range may be stored.
        QVERIFY(!ws().batch_xlim);

        // Again with the same region: nothing changes.
        const auto once = ys(ws().display_data);
        // The largest value in the region is now 1, so dividing by it a second time changes
        // nothing.
        win->norm_spectrum();
        win->span_selector()->select(103.0, 105.0);
        QVERIFY(all_near(ys(ws().display_data), once));
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));

        // A region without a point of the compare spectrum: every value would be NaN, so
        // nothing changes.
        win->norm_spectrum();
        // The main spectrum has X = 103 in this region, but the compare spectrum has samples at
        // 102 and 104 and none between. One spectrum without a point is enough to refuse both.
        win->span_selector()->select(102.5, 103.5);
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Spectrum normalization"));
        QVERIFY(all_near(ys(ws().display_data), once));
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
    }

    void normalisation_without_a_spectrum_changes_nothing() {
        win->norm_spectrum();
        // Arming works without a spectrum; the warning comes once a region has been picked.
        win->span_selector()->select(1.0, 2.0);
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Spectrum normalization"));
        QVERIFY(!ws().display_data);
        QCOMPARE(zoom_caption(), QStringLiteral("Zoom"));
    }

    // ---- Plot configuration editor ---------------------------------------------------------

    void plot_config_entries_open_the_editor_that_redraws() {
        load("main.txt", kMain);
        // Both entries must open the same kind of editor, so the round below runs once for the
        // menu bar and once for the popup menu.
        for (QAction* entry : {win->menu_action("Spectrum", "Modify plot config file"), win->popup_action("Plot config file")}) {
            QVERIFY(entry && entry->isEnabled());
            entry->trigger();
            PlotConfigWindow* editor = nullptr;
            // Looks for the editor among all top-level widgets, because the menu entry returns no
            // pointer. The visibility test skips an editor closed in the previous round that may
            // not be deleted yet.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<PlotConfigWindow*>(w); p && p->isVisible()) editor = p;
            QVERIFY(editor);
            QCOMPARE(editor->parentWidget(), static_cast<QWidget*>(win.get()));
            QLineEdit* title = editor->field("Plot title");
            QVERIFY(title);
            // The entry's object name serves as the title, which ties the text sought in the
            // figure to this round.
            title->setText(entry->objectName());
            editor->apply_button()->click();
            QCOMPARE(dlg().last().title, QStringLiteral("Success"));
            // Saving redrew the figure under the new title.
            bool found = false;
            // The title is one of several possible text elements, so all of them are searched for
            // the new text.
            for (QCPTextElement* t : win->fig()->findChildren<QCPTextElement*>())
                if (t->text().contains(entry->objectName())) found = true;
            QVERIFY2(found, qPrintable(entry->objectName()));
            QApplication::processEvents();
        }
    }
};

QTEST_MAIN(TestPreprocessCommands)
#include "test_preprocess_commands.moc"
