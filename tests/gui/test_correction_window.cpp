// The "Baseline" and "Remove spikes" windows offscreen: their methods and parameter rows with
// defaults, the live preview and its problems, Apply through the main window (both spectra
// corrected, the filter re-applied, the status bar) and Cancel.
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <qcustomplot.h>

#include "core/processing/baseline.h"
#include "core/processing/despike.h"
#include "core/processing/filtering.h"
#include "gui/correction_window.h"
#include "gui/main_window.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// A bump on a sloping background, with one spike at X = 110.
const char* kMain =
    "100 10\n101 11\n102 12.5\n103 13\n104 14.2\n105 15\n106 16.1\n107 17\n108 18\n109 19.2\n110 220\n"
    "111 21\n112 22.1\n113 23\n114 24\n115 25.3\n116 26\n117 27\n118 28.2\n119 29\n120 30\n";
// A straight line rising 0.5 per unit of X, on a coarser grid than the main spectrum, so a
// baseline computed for the main points would not fit it.
const char* kCompare = "100 5\n104 7\n108 9\n112 11\n116 13\n120 15\n";

// Gives each row as name=value in window order, so one comparison checks which parameters exist,
// their order and their current text.
QStringList entry_names(const CorrectionWindow& w) {
    QStringList out;
    for (QLineEdit* e : w.param_entries()) out << e->objectName() + "=" + e->text();
    return out;
}

}  // namespace

// The tests open the correction windows through the menu and work on them while they are modal,
// then compare the workspace with what the core functions return for the same input. Expected
// values are therefore computed from a copy of the spectrum taken before the correction, not
// written out as numbers. The exceptions are texts, defaults and the bound on the removed spike.
class TestCorrectionWindow : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Opens the window from its menu entry and runs `drive` on it.
    void drive_window(const QString& entry, const std::function<void(CorrectionWindow&)>& drive) {
        // The handler is registered before the trigger, because the menu action blocks until the
        // modal window closes. The flag catches the case where no correction window appeared and
        // `drive` never ran.
        bool seen = false;
        when_modal_opens([&](QWidget* w) {
            auto* cw = qobject_cast<CorrectionWindow*>(w);
            if (!cw) return;
            seen = true;
            drive(*cw);
            // A window left open, also after a failed check inside `drive`, is closed here, as
            // otherwise the trigger would not return.
            if (cw->isVisible()) cw->reject();
        });
        win->menu_action("Spectrum", entry)->trigger();
        QVERIFY(seen);
    }

private slots:
    void init() { open_window("test"); }
    void cleanup() {
        // Drops a wait that a failed test left pending before the window is closed, so it cannot
        // act on a later modal.
        cancel_modal_waits();
        close_window(true);
    }

    void methods_defaults_and_live_preview() {
        load("main.txt", kMain);
        drive_window("Baseline\u2026", [&](CorrectionWindow& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("Baseline"));
            QCOMPARE(w.method_combo()->count(), 4);
            QCOMPARE(w.chosen_method(), std::string("als"));
            QCOMPARE(entry_names(w), (QStringList{"lam=100000", "p=0.01", "niter=10"}));
            // The preview draws the spectrum and the baseline the core computes.
            QCPGraph* base = w.preview_plot()->graph(1);
            // Graph 1 is the baseline and graph 0 the spectrum. The pointer to graph 1 is kept
            // through the changes of method and value below, so the preview must refill its graphs
            // and not replace them.
            const Spectrum s = *ws().display_data;
            QCOMPARE(base->dataCount(), int(s.size()));
            // Changing the method replaces the parameter rows: the three of als give way to the
            // single one of rubberband.
            w.method_combo()->setCurrentIndex(3);
            QCOMPARE(w.chosen_method(), std::string("rubberband"));
            QCOMPARE(entry_names(w), QStringList{"parabola=0"});
            const std::vector<double> hull = Baseline::rubberband(s.x.values, s.y.values, 0);
            QCOMPARE(base->data()->at(0)->value, hull[0]);
            QCOMPARE(base->data()->at(5)->value, hull[5]);
            // A bad value empties the baseline and says why; the spectrum stays drawn.
            w.method_combo()->setCurrentIndex(0);
            w.param_entries()[1]->setText("1.5");
            QCOMPARE(w.preview_problem(), QStringLiteral("p must lie strictly between 0 and 1, got 1.5."));
            QCOMPARE(base->dataCount(), 0);
            QCOMPARE(w.preview_plot()->graph(0)->dataCount(), int(s.size()));
            // A decimal comma is refused as text that is no number, a different message from the
            // range error for 1.5.
            w.param_entries()[1]->setText("0,5");
            QCOMPARE(w.preview_problem(), QStringLiteral("Invalid number for 'p': 0,5"));
            // Apply with it shows the error and changes nothing; the window stays open.
            w.apply_button()->click();
            QVERIFY(w.isVisible());
            QCOMPARE(dlg().last().kind, Kind::Error);
            QCOMPARE(dlg().last().title, QStringLiteral("Baseline"));
            QCOMPARE(ys(ws().display_data), s.y.values);
            // Scientific notation is accepted, and a valid value clears the earlier problem.
            w.param_entries()[1]->setText("1e-3");
            QVERIFY(w.preview_problem().isEmpty());
        });
    }

    void apply_corrects_both_spectra_refilters_and_tells_the_status_bar() {
        load("main.txt", kMain);
        // With the trigger set, the next load fills the comparison spectrum and leaves the main
        // one in place.
        ws().compare_trigger = true;
        load("cmp.txt", kCompare);
        QVERIFY(ws().compare_data);
        Json p = Json::object();
        p.set("window_size", 3);
        win->apply_filter("moving_average", p);
        // Taken after the filter is applied and before the correction, so it holds the input of
        // both subtractions.
        const Workspace before = ws();
        drive_window("Baseline\u2026", [&](CorrectionWindow& w) {
            w.method_combo()->setCurrentIndex(2);  // polynomial
            // Sets the degree to 1. The second row is left alone, so iterations keeps its default,
            // the 100 expected below.
            w.param_entries()[0]->setText("1");
            w.apply_button()->click();
            QVERIFY(!w.isVisible());
        });
        const CorrectionValues values = {{"degree", 1}, {"iterations", 100}};
        QCOMPARE(ys(ws().display_data), Baseline::subtract("polynomial", values, *before.display_data).y.values);
        // The comparison spectrum gets a baseline computed from its own points with the same
        // method and values.
        QCOMPARE(ys(ws().compare_data), Baseline::subtract("polynomial", values, *before.compare_data).y.values);
        // The filter is run again on the corrected spectrum. Subtracting the baseline from the old
        // filtered curve would be a different calculation.
        QCOMPARE(ys(ws().filtered_data),
                 Filtering::apply_filter_by_name("moving_average", p, *ws().display_data).y.values);
        // The correction works on the displayed data, and the raw spectrum keeps its loaded
        // values.
        QCOMPARE(ys(ws().raw_data), ys(before.raw_data));
        QCOMPARE(win->statusBar()->currentMessage(),
                 QStringLiteral("Baseline subtracted: polynomial (degree=1, iterations=100)"));
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
    }

    void cancel_and_no_spectrum_change_nothing() {
        // Nothing is loaded yet, so each entry must answer with a message and open no window. No
        // modal handler is registered for these two triggers.
        win->menu_action("Spectrum", "Remove spikes\u2026")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Remove spikes"));
        win->menu_action("Spectrum", "Baseline\u2026")->trigger();
        QCOMPARE(dlg().last().text, QStringLiteral("No spectrum to substract from"));

        load("main.txt", kMain);
        const Workspace before = ws();
        drive_window("Baseline\u2026", [&](CorrectionWindow& w) { w.cancel_button()->click(); });
        QCOMPARE(ys(ws().display_data), ys(before.display_data));
    }

    void remove_spikes_replaces_the_spike() {
        load("main.txt", kMain);
        const Spectrum before = *ws().display_data;
        drive_window("Remove spikes\u2026", [&](CorrectionWindow& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("Remove spikes"));
            QCOMPARE(entry_names(w), (QStringList{"threshold=7", "window=3"}));
            // Index 10 is the spike at X = 110. The empty set of values stands for the defaults,
            // which must agree with the 7 and 3 shown in the rows.
            QCOMPARE(w.preview_plot()->graph(1)->data()->at(10)->value, Despike::apply({}, before).y[10]);
            w.apply_button()->click();
        });
        QCOMPARE(ys(ws().display_data), Despike::apply({}, before).y.values);
        // The spike is 220 between neighbours of 19.2 and 21, so a value under 40 shows that it
        // was replaced and guards against both sides of the comparison above leaving it in.
        QVERIFY(ws().display_data->y[10] < 40);
        QVERIFY(win->statusBar()->currentMessage().startsWith("Spikes removed: "));
    }
};

QTEST_MAIN(TestCorrectionWindow)
#include "test_correction_window.moc"
