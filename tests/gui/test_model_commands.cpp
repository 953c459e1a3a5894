// The main window's model commands offscreen: Save, Load and Clear Model with their boxes; the
// model builder opened on the model, its saves and deletes, and its guess through the span
// selection on the main plot; Optimize Model with its refusals, write-back, statistics, R² box
// and reopened builder; and the model switch.
#include <cmath>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <qcustomplot.h>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/config/file_utils.h"
#include "core/model/format_number.h"
#include "core/model/component.h"
#include "core/model/line_shapes.h"
#include "core/model/model_file.h"
#include "gui/fit_progress.h"
#include "gui/fit_results_panel.h"
#include "gui/function_block.h"
#include "gui/main_window.h"
#include "gui/model_builder_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Loader profile that load_spectrum() names; it has to be able to read the two-column text that
// gaussian_spectrum() writes.
const char* kProfile = "Generic_TXT";

// A Gaussian of area 100 at 50 with fwhm 10 on x = 0, 0.5, ..., 100, with a small ripple so the
// fit is not perfect.
std::string gaussian_spectrum() {
    // The lambda is called on the spot so that x can be const. It gives 201 points, and multiples
    // of 0.5 are exact in binary, so no rounding builds up along the axis.
    const std::vector<double> x = [] {
        std::vector<double> v;
        for (int i = 0; i <= 200; ++i) v.push_back(i * 0.5);
        return v;
    }();
    // Given by position: intensity, center, fwhm. The fit tests expect to come back to these
    // values, so a change here has to be carried over to their tolerances.
    const std::vector<double> params = {100.0, 50.0, 10.0};
    const std::vector<double> y = evaluate_shape(*find_shape("Gaussian"), x, params);
    std::string text;
    // The peak is about 9.4 high (area 100 over fwhm 10, times 0.94), so a ripple of 0.1 is near
    // one percent of it. That is enough to hold R² below 1, which the fit test checks, and too
    // little to push the fitted values out of tolerance.
    for (std::size_t i = 0; i < x.size(); ++i)
        text += num::shortest(x[i]) + " " + num::shortest(y[i] + 0.1 * std::sin(7.3 * x[i])) + "\n";
    return text;
}

// One Gaussian Component as a model file, with its "center" start and bounds given as JSON.
std::string gaussian_model(const std::string& center, const std::string& center_bounds,
                           const std::string& fwhm = "8.0", const std::string& fwhm_bounds = "[0.0, Infinity]") {
    // The arguments are pasted in as raw JSON, so a caller must pass valid numbers and arrays. The
    // text has to end in "}}]", because fix_boxes_hold_parameters_through_the_fit() inserts a
    // member just before the last two characters.
    return R"([{"model_name": "Gaussian", "label": "G", "params": {"intensity": 80.0, "center": )" + center +
           R"(, "fwhm": )" + fwhm + R"(}, "bounds": {"intensity": [0.0, Infinity], "center": )" + center_bounds +
           R"(, "fwhm": )" + fwhm_bounds + "}}]";
}

// The three entries differ on purpose: label and open bounds, neither label nor bounds but a lock,
// and label with finite bounds. Tests address them by position, so their order matters.
const char* kThree = R"([
 {"model_name": "Gaussian", "label": "one", "params": {"intensity": 10, "center": 20, "fwhm": 5},
  "bounds": {"intensity": [0, null], "center": [null, null], "fwhm": [0, null]}},
 {"model_name": "Lorentzian", "params": {"intensity": 20, "center": 50, "fwhm": 5}, "locks": {"center": true}},
 {"model_name": "Linear", "label": "bg", "params": {"slope": 0.01, "intercept": 0.5},
  "bounds": {"slope": [-1, 1], "intercept": [-10, 10]}}
])";

// Keeps the model's order, so comparing the list checks the sequence of the Components as well as
// their names.
QStringList labels(const std::vector<Component>& model) {
    QStringList out;
    for (const Component& c : model) out << QString::fromStdString(c.display_label());
    return out;
}

// The tests hold no pointer to the progress window, so it is searched for among the top-level
// widgets. A window that is hidden but not yet destroyed counts as gone.
bool progress_window_shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<FitProgressWindow*>(w) && w->isVisible()) return true;
    return false;
}

}  // namespace

// QObject has to stay the first base, as moc requires. The fixture supplies the main window, its
// environment and the scripted dialogs: a test queues a path before the command that asks for one,
// and a chooser that finds no path queued answers as cancelled.
class TestModelCommands : public QObject, public MainWindowFixture {
    Q_OBJECT

    void load_spectrum() {
        // The path is queued first because the chooser runs inside the load call.
        dlg().push_path(env->write_file("peak.txt", gaussian_spectrum()));
        win->load_data_with_profile(kProfile);
        QVERIFY2(ws().display_data, qPrintable(dlg().transcript()));
        // Drops what loading recorded, so that a test can count its own boxes from zero.
        dlg().clear_calls();
    }
    // Loads a model file with this text through Model > "Load Model".
    void load_model_text(const std::string& text, const std::string& name = "model.json") {
        // A second file name lets a test load bad text without overwriting the model file it
        // loaded before.
        dlg().push_path(env->write_file(name, text));
        win->menu_action("Model", "Load Model")->trigger();
    }
    // Counts from 0, while block titles and indexes count from 1: block(1) is "Function 2". The
    // current builder is looked up on each call, so after a reopening the same number means a
    // block of the new window.
    FunctionBlock* block(int i) { return win->builder_window()->function_blocks().at(i); }

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so no model,
    // fit or builder carries over from one to the next.
    void init() { open_window(QString::fromLatin1(VERSION)); }
    void cleanup() { close_window(/*drain_events=*/true); }

    // ---- Model file ---------------------------------------------------------------------

    void save_and_load_with_their_boxes() {
        load_spectrum();
        win->menu_action("Model", "Save Model")->trigger();  // cancelled: nothing else
        // Exactly one recorded call means that neither a "Saved" nor an error box followed the
        // cancelled chooser.
        QCOMPARE(dlg().calls().size(), size_t(1));
        const auto chooser = dlg().last();
        QCOMPARE(chooser.kind, Kind::SaveFile);
        QCOMPARE(chooser.title, QStringLiteral("Save composite model…"));
        QCOMPARE(chooser.filters, (QStringList{"JSON files (*.json)", "All files (*.*)"}));
        QCOMPARE(chooser.default_extension, QStringLiteral("json"));

        load_model_text(kThree);
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Loaded"));
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("Model loaded from:\n")));
        QCOMPARE(dlg().calls(Kind::OpenFile).back().title, QStringLiteral("Load composite model…"));
        QCOMPARE(labels(ws().components), (QStringList{"one", "Lorentzian", "bg"}));
        QCOMPARE(ws().component_dict.size(), size_t(3));
        // component_dict is keyed from 1, whereas the components vector is indexed from 0.
        QCOMPARE(ws().component_dict.begin()->first, 1);
        QCOMPARE(win->fig()->axisRectCount(), 2);  // the model layout with its residual panel

        // Saved file: the model file form, whatever members the loaded file carried.
        const QString out = QString::fromStdString(path_to_utf8(env->config().appdata() / "out.json"));
        dlg().push_path(out);
        win->menu_action("Model", "Save Model")->trigger();
        QCOMPARE(dlg().last().title, QStringLiteral("Saved"));
        QCOMPARE(dlg().last().text, QStringLiteral("Model saved to:\n") + out);
        // Compared with model_to_text() rather than with kThree, since the saved text need not
        // keep the loaded file's spacing or spelling. The path goes through UTF-8 both ways, so a
        // folder name outside ASCII survives.
        QCOMPARE(read_bytes(utf8_to_path(out.toStdString())), model_to_text(ws().components));

        // Write failure: the "Save error" box.
        dlg().push_path(QString::fromStdString(path_to_utf8(env->config().appdata() / "no" / "such" / "m.json")));
        // The folders "no" and "such" do not exist, so the file cannot be created and the save has
        // to report it.
        win->menu_action("Model", "Save Model")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Save error"));
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("Could not save model:\n")));
    }

    void a_failed_load_keeps_the_model_and_its_drawing() {
        load_spectrum();
        load_model_text(kThree);
        const std::vector<Component> before = ws().components;
        // Taken together with the copy of the Components, so that the drawing can be compared as
        // well as the data.
        const int graphs = win->fig()->graphCount();
        // Four different ways to fail: an unknown shape name, text that is no JSON, a known shape
        // without its parameters, and an object where an array is needed. In each case the file
        // must be rejected before the present model is touched.
        for (const char* bad : {R"([{"model_name": "Gauss", "params": {"intensity": 1}}])", "not json",
                                R"([{"model_name": "Linear"}])", R"({"model_name": "Linear"})"}) {
            // Cleared on each pass, otherwise the count of one box would fail from the second text
            // on.
            dlg().clear_calls();
            load_model_text(bad, "bad.json");
            QCOMPARE(dlg().boxes().size(), size_t(1));
            QCOMPARE(dlg().last().kind, Kind::Error);
            QCOMPARE(dlg().last().title, QStringLiteral("Load error"));
            // The text itself is the failure message, which tells the four passes apart.
            QVERIFY2(dlg().last().text.startsWith(QStringLiteral("Could not load model:\n")), bad);
            QVERIFY(ws().components == before);
            QCOMPARE(ws().component_dict.size(), size_t(3));
            // An equal count shows that the old curves were neither removed nor drawn a second
            // time.
            QCOMPARE(win->fig()->graphCount(), graphs);
        }
        // Cancelled: nothing.
        dlg().clear_calls();
        win->menu_action("Model", "Load Model")->trigger();
        QCOMPARE(dlg().boxes().size(), size_t(0));
        QVERIFY(ws().components == before);
    }

    void clear_model_keeps_the_last_fit() {
        load_spectrum();
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]"));
        win->optimize_model();
        // Without a stored result here, the same check after Clear Model would prove nothing.
        QVERIFY(ws().fit_statistic);
        win->menu_action("Model", "Clear Model")->trigger();
        QVERIFY(ws().components.empty());
        QVERIFY(ws().component_dict.empty());
        QVERIFY(ws().fit_statistic);
        // With a model the plot has two axis rects, the second for the residual; clearing has to
        // take that one away.
        QCOMPARE(win->fig()->axisRectCount(), 1);  // no model: the plain layout
    }

    // ---- Model builder --------------------------------------------------------------------

    void builder_blocks_follow_the_model() {
        load_model_text(kThree);
        // No spectrum is loaded in this test, so the builder also has to open on a model alone.
        win->menu_action("Model", "Build/Edit Model")->trigger();
        ModelBuilderWindow* b = win->builder_window();
        QVERIFY(b && b->isVisible());
        QCOMPARE(b->function_blocks().size(), size_t(3));
        QCOMPARE(block(1)->label_field()->text(), QStringLiteral("Lorentzian"));  // no label: the shape name

        // Saving the second block replaces the second Component; the model keeps three.
        block(1)->label_field()->setText("L2");
        block(1)->on_save();
        QCOMPARE(labels(ws().components), (QStringList{"one", "L2", "bg"}));

        // Delete block 2, reopen: blocks 1 and 2; saving the second replaces the one that was third.
        block(1)->on_delete();
        // The deletion reaches the model at once, without a save.
        QCOMPARE(labels(ws().components), (QStringList{"one", "bg"}));
        // A QPointer turns null when its window is destroyed, so the later check can tell a living
        // old builder from a dangling address.
        QPointer<ModelBuilderWindow> old = b;
        win->button("Built/Edit Model")->click();
        QVERIFY(win->builder_window() != old.data());
        QVERIFY(old && old->isVisible());  // an older builder stays open
        // Reopening numbers the blocks afresh: the Component that was third is now second, and its
        // block is titled to match.
        QCOMPARE(block(1)->title(), QStringLiteral("Function 2"));
        block(1)->label_field()->setText("bg2");
        block(1)->on_save();
        QCOMPARE(labels(ws().components), (QStringList{"one", "bg2"}));

        // Clear Model in the builder, then one new block saved: exactly that one.
        win->builder_window()->clear_model();
        QVERIFY(ws().components.empty() && ws().component_dict.empty());
        FunctionBlock* fresh = win->builder_window()->add_function();
        // The index starts again at 1 because clear_model() left no blocks behind.
        QCOMPARE(fresh->index(), 1);
        // The shape is chosen before the entries are filled, since which parameters there are
        // depends on it.
        fresh->set_model_name("Linear");
        fresh->label_field()->setText("new");
        fresh->entries()[0].val->setText("1");
        fresh->entries()[1].val->setText("2");
        fresh->on_save();
        QCOMPARE(labels(ws().components), (QStringList{"new"}));
    }

    void guess_on_the_main_plot_reads_the_residual() {
        load_spectrum();
        win->open_model_builder();
        ModelBuilderWindow* b = win->builder_window();
        FunctionBlock* g = b->add_function();
        g->set_model_name("Gaussian");
        g->label_field()->setText("peak");
        // An armed zoom gives way to the guess.
        win->toggle_zoom();
        // Establishes that the zoom really was armed; only then does finding it off after the
        // guess say anything.
        QVERIFY(ws().zoom_enabled);

        g->guess_button()->click();
        // The builder steps aside so that the user can reach the plot, and the zoom is off because
        // both would answer the same drag.
        QVERIFY(!b->isVisible());
        QVERIFY(!ws().zoom_enabled);
        QVERIFY(win->span_selector());
        // Dragged from right to left. The ends have to be put in order, since the bounds expected
        // below are 40 as minimum and 60 as maximum.
        win->span_selector()->select(60.0, 40.0);
        // Delivers the events queued by the selection before the builder and the selector are
        // looked at.
        QApplication::processEvents();
        QVERIFY(b->isVisible());
        QVERIFY(!win->span_selector());
        QCOMPARE(g->entry("center")->val->text(), QStringLiteral("50"));
        // A starting value for the fit and not a measurement: the peak in the data has a fwhm of
        // 10.
        QCOMPARE(g->entry("fwhm")->val->text(), QStringLiteral("5"));
        QCOMPARE(g->entry("center")->min->text(), QStringLiteral("40"));
        QCOMPARE(g->entry("center")->max->text(), QStringLiteral("60"));
        // With fwhm 10 sigma is 10 / 2.355 = 4.25, so the span 50 ± 10 reaches 2.36 sigma to each
        // side and holds about 98 of the area of 100. The range 95 to 100 fits that area, while
        // the peak height of about 9.4 would fail.
        const double first = g->entry("intensity")->val->text().toDouble();
        QVERIFY2(first > 95 && first < 100, qPrintable(g->entry("intensity")->val->text()));

        // Saved, a second guess over the same span sees only what the first leaves.
        g->on_save();
        FunctionBlock* g2 = b->add_function();
        g2->set_model_name("Lorentzian");
        g2->on_guess();
        win->span_selector()->select(40.0, 60.0);
        QApplication::processEvents();
        // Guessed from the bare data, the intensity would come out near the first one again. Less
        // than a tenth of it shows that the saved Gaussian was subtracted.
        QVERIFY(g2->entry("intensity")->val->text().toDouble() < 0.1 * first);

        // A span without points: the warning, the builder back, no field changed.
        const QString before = g2->entry("center")->val->text();
        g2->on_guess();
        // The spectrum ends at x = 100, so this span holds no points.
        win->span_selector()->select(200.0, 300.0);
        QApplication::processEvents();
        QCOMPARE(dlg().last().title, QStringLiteral("Selection Error"));
        QCOMPARE(g2->entry("center")->val->text(), before);
        QVERIFY(b->isVisible());

        // Another command taking the span selection brings the hidden builder back.
        g2->on_guess();
        QVERIFY(!b->isVisible());
        win->toggle_zoom();
        // Sent by hand because processEvents() does not carry out deferred deletions when no event
        // loop is running, as in a test body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old selector goes
        // Polled, since the builder may come back only after some further events.
        QTRY_VERIFY(b->isVisible());
        // Closing the application in the middle of a guess: the armed selection goes quietly.
        g2->on_guess();
    }

    void a_waiting_guess_says_so_and_esc_cancels_it() {
        load_spectrum();
        win->open_model_builder();
        ModelBuilderWindow* b = win->builder_window();
        FunctionBlock* g = b->add_function();
        g->set_model_name("Gaussian");
        const QString prompt = QStringLiteral("Drag across the peak to guess its parameters (Esc cancels)");

        g->on_guess();
        QVERIFY(win->guess_waiting());
        QCOMPARE(win->statusBar()->currentMessage(), prompt);
        // The key goes to the plot, because the builder is hidden while its guess waits.
        QTest::keyClick(win->fig(), Qt::Key_Escape);
        QVERIFY(!win->guess_waiting() && !win->span_selector());
        QVERIFY(b->isVisible());
        QCOMPARE(win->statusBar()->currentMessage(), QString());
        QCOMPARE(g->entry("center")->val->text(), QString());
        // Cancelling is the user's own choice, so unlike an empty span it brings up no box.
        QVERIFY(dlg().boxes().empty());
        // Esc without a guess waiting does nothing, and does not disarm the zoom.
        win->toggle_zoom();
        QTest::keyClick(win->fig(), Qt::Key_Escape);
        QVERIFY(ws().zoom_enabled);
        // Switches the zoom off again, so the next guess starts from a plain plot.
        win->toggle_zoom();

        // A completed guess takes its prompt along.
        g->on_guess();
        win->span_selector()->select(40.0, 60.0);
        // Lets the finished selector be destroyed before the status bar and the fields are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(win->statusBar()->currentMessage(), QString());
        QCOMPARE(g->entry("center")->val->text(), QStringLiteral("50"));
    }

    // ---- Fit -------------------------------------------------------------------------------

    void optimize_refuses_without_data_or_model() {
        // Neither data nor model is there yet. The message about data shows which condition is
        // tested first; once a spectrum is loaded, the same command complains about the model.
        win->menu_action("Model", "Optimize Model")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Optimize"));
        QCOMPARE(dlg().last().text, QStringLiteral("No data to fit—please load and zoom or reset first."));
        load_spectrum();
        win->button("Optimize Model")->click();
        QCOMPARE(dlg().last().text, QStringLiteral("No model components defined."));
        QVERIFY(!win->builder_window());
    }

    void solver_refusals_change_nothing_data() {
        // Qt Test runs this function first and then calls solver_refusals_change_nothing() once
        // for each row, with the model text in the column "model".
        QTest::addColumn<QString>("model");
        // A center whose lower and upper bound are equal leaves no room to fit in, and the fit
        // refuses it.
        QTest::newRow("bounds 10..10") << QString::fromStdString(gaussian_model("10.0", "[10.0, 10.0]"));
        // A start outside its bounds is refused too; it is not moved to the nearest bound.
        QTest::newRow("start 5 in 10..20") << QString::fromStdString(gaussian_model("48.0", "[40.0, 60.0]", "5.0", "[10.0, 20.0]"));
        // This file loads, since the parameters it gives are readable. The missing fwhm comes to
        // light only when the fit starts.
        QTest::newRow("no fwhm") << QString::fromStdString(
            R"([{"model_name": "Gaussian", "params": {"intensity": 1.0, "center": 50.0}, "bounds": {}}])");
    }
    void solver_refusals_change_nothing() {
        QFETCH(QString, model);
        load_spectrum();
        load_model_text(model.toStdString());
        win->open_model_builder();
        // Were the builder closed and destroyed, this pointer would turn null and the comparison
        // at the end would fail.
        QPointer<ModelBuilderWindow> builder = win->builder_window();
        const std::vector<Component> before = ws().components;
        bool progress_gone = false;
        // The callback runs as the box opens, the one moment that shows whether the progress
        // window was put away before the message came up. After optimize_model() has returned, it
        // could no longer be told. Clearing the calls next leaves the callback in place.
        dlg().on_next_box([&](const ScriptedDialogs::Call&) { progress_gone = !progress_window_shown(); });
        dlg().clear_calls();
        win->optimize_model();
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Error"));
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("Model optimization failed:\n")));
        // Longer than the bare heading, so a reason follows it.
        QVERIFY(dlg().last().text.size() > QStringLiteral("Model optimization failed:\n").size());
        QVERIFY(progress_gone);
        QVERIFY(ws().components == before);
        QVERIFY(!ws().fit_statistic && !ws().param_uncertainties);
        QCOMPARE(win->builder_window(), builder.data());  // not reopened
    }

    void a_fit_writes_back_shows_r2_and_reopens_the_builder() {
        load_spectrum();
        // Start on a bound (fwhm 10 in 10..20) is accepted.
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]", "10.0", "[10.0, 20.0]"));
        win->open_model_builder();
        // Watches the builder that was open before the fit, which the fit has to destroy and
        // replace.
        QPointer<ModelBuilderWindow> old = win->builder_window();
        bool progress_gone = false;
        dlg().on_next_box([&](const ScriptedDialogs::Call&) { progress_gone = !progress_window_shown(); });
        dlg().clear_calls();
        // The whole fit, including its box, runs inside this key press, so the results can be
        // checked straight after it.
        QTest::keyClick(win->fig(), Qt::Key_F, Qt::ControlModifier);

        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Complete"));
        // One digit, a point and exactly four decimals, as in "R² = 0.9987". The exact number is
        // compared further down with the stored statistic.
        QVERIFY2(QRegularExpression(QStringLiteral("^R² = \\d\\.\\d{4}$")).match(dlg().last().text).hasMatch(),
                 qPrintable(dlg().last().text));
        QVERIFY(progress_gone);
        const Component& c = ws().components.at(0);
        // The tolerances leave room for the ripple, which shifts the best fit slightly away from
        // 100 and 50.
        QVERIFY(std::abs(*c.find_param("intensity") - 100.0) < 1.0);
        QVERIFY(std::abs(*c.find_param("center") - 50.0) < 0.1);
        // The true width lies on the lower bound. The fit may settle on 10.0 itself but never
        // below it.
        QVERIFY(*c.find_param("fwhm") >= 10.0 && *c.find_param("fwhm") < 10.2);
        QCOMPARE(c.display_label(), std::string("G"));
        QVERIFY(ws().fit_statistic);
        QCOMPARE(dlg().last().text, QStringLiteral("R² = ") + QString::fromStdString(num::fixed(ws().fit_statistic->r2, 4)));
        QVERIFY(ws().fit_statistic->r2 > 0.99 && ws().fit_statistic->r2 < 1.0);
        // One value per parameter, in the model's order: intensity, center, fwhm.
        QCOMPARE(ws().param_uncertainties->size(), size_t(3));
        QVERIFY((*ws().param_uncertainties)[0] > 0);

        // The builder is a new one showing the fitted values with three decimals.
        QApplication::processEvents();
        // Unlike the builder button, which leaves the older window open, the fit destroys the
        // builder it replaces.
        QVERIFY(!old);
        ModelBuilderWindow* b = win->builder_window();
        QVERIFY(b && b->isVisible());
        QCOMPARE(b->function_blocks().size(), size_t(1));
        QCOMPARE(block(0)->entry("center")->val->text(),
                 QString::fromStdString(format_number(*c.find_param("center"))));
        QCOMPARE(ws().component_dict.size(), size_t(1));

        // The second fit starts from the first one's values; saving the block stores 3 decimals.
        const double center = *c.find_param("center");
        win->optimize_model();
        // Read afresh from the workspace, since the fit may replace the Component that c refers
        // to; center is a copy taken beforehand. The narrow tolerance shows that the fit started
        // from the full values and not from the rounded ones in the builder.
        QVERIFY(std::abs(*ws().components.at(0).find_param("center") - center) < 1e-6);
        block(0)->on_save();
        // Saving takes the text of the field, so digits are lost: a center of 50.01234 is stored
        // as 50.012.
        QCOMPARE(*ws().components.at(0).find_param("center"), std::stod(format_number(center)));
    }

    void the_fit_reopens_the_builder_where_the_user_left_it() {
        load_spectrum();
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]"));
        win->open_model_builder();
        const QRect placed(QPoint(70, 50), QSize(520, 430));
        // Set before showing, so the window appears at a known place that the reopened builder can
        // be compared with.
        win->builder_window()->setGeometry(placed);
        win->builder_window()->show();
        win->optimize_model();
        QCOMPARE(win->builder_window()->geometry(), placed);

        // Closed by the user before the fit: the new one opens where that one was.
        const QRect moved(QPoint(30, 20), QSize(600, 480));
        win->builder_window()->setGeometry(moved);
        win->builder_window()->close();
        QApplication::processEvents();
        // A closed builder is no longer known to the main window, so the position used below must
        // have been kept apart from it.
        QVERIFY(!win->builder_window());
        win->optimize_model();
        QVERIFY(win->builder_window());
        QCOMPARE(win->builder_window()->geometry(), moved);

        // A fit during a guess ends the guess with the builder it belonged to.
        win->builder_window()->add_function()->set_model_name("Lorentzian");
        // The guess belongs to a block that was never saved. The fit discards that block with its
        // builder, so the guess must not go on waiting for it.
        win->builder_window()->function_blocks().back()->on_guess();
        QVERIFY(win->guess_waiting());
        win->optimize_model();
        QVERIFY(!win->guess_waiting() && !win->span_selector());
        QVERIFY(win->builder_window()->isVisible());
        // The replaced builder was hidden by the guess, and its position still carries over.
        QCOMPARE(win->builder_window()->geometry(), moved);
    }

    // A "fix" box is the Component's "locks" entry both ways, and the fit leaves that value alone.
    void fix_boxes_hold_parameters_through_the_fit() {
        load_spectrum();
        std::string text = gaussian_model("48.0", "[40.0, 60.0]");
        // The text ends in "}}]". Inserting two characters from the end lands after the bounds and
        // before the brace that closes the Component, so "locks" becomes its last member. "note"
        // names no parameter and is there to see whether it survives.
        text.insert(text.size() - 2, R"(, "locks": {"center": true, "note": "kept"})");
        load_model_text(text);
        win->open_model_builder();
        QVERIFY(block(0)->entry("center")->fix->isChecked());
        QVERIFY(!block(0)->entry("fwhm")->fix->isChecked());

        win->optimize_model();
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Complete"));
        const Component& c = ws().components.at(0);
        // Compared exactly: the peak lies at 50, so a free center would have left 48.
        QCOMPARE(*c.find_param("center"), 48.0);
        QVERIFY(std::abs(*c.find_param("fwhm") - 8.0) > 1e-3);  // the free ones moved
        // A held parameter keeps its place in the list with an uncertainty of 0, so index 1 is
        // still the center. The covariance likewise keeps its size of 3.
        QCOMPARE((*ws().param_uncertainties)[1], 0.0);
        QVERIFY((*ws().param_uncertainties)[0] > 0);
        QCOMPARE(ws().fit_statistic->covariance.size(), size_t(3));

        // The results panel beside the plot: "fixed" for the held center, the peak's measures.
        auto* panel = win->findChild<FitResultsPanel*>(QStringLiteral("fit_results"));
        // isVisibleTo() asks whether the panel would show along with the main window, so the
        // window itself need not be on screen.
        QVERIFY(panel && panel->isVisibleTo(win.get()));
        QCOMPARE(panel->parameters()->rowCount(), 3);
        // Rows follow the parameters, so row 1 is the center; column 1 holds the value and column
        // 2 the uncertainty.
        QCOMPARE(panel->parameters()->item(1, 2)->text(), QStringLiteral("fixed"));
        QVERIFY(panel->parameters()->item(0, 2)->text().startsWith(QStringLiteral("± ")));
        QCOMPARE(panel->peaks()->rowCount(), 1);
        QCOMPARE(panel->peaks()->item(0, 2)->text(), QString::fromStdString(num::shortest(*c.find_param("intensity"))));
        QCOMPARE(panel->statistics()->item(0, 0)->text(), QStringLiteral("R²"));

        // The reopened builder still shows the box checked; saving keeps the other entries.
        QApplication::processEvents();
        QVERIFY(block(0)->entry("center")->fix->isChecked());
        block(0)->entry("fwhm")->fix->setChecked(true);
        block(0)->on_save();
        // In the order intensity, center, fwhm: the center was locked by the file, the fwhm by the
        // box just checked.
        QCOMPARE(flat_param_locks(ws().components), (std::vector<bool>{false, true, true}));
        // "locks" is still the last member, and saving updated it instead of writing it anew, so
        // the foreign entry is still there.
        QCOMPARE(write_json_compact(*ws().components.at(0).members.back().second.find("note")),
                 std::string("\"kept\""));

        // No box checked: the Component is saved without "locks", as before.
        FunctionBlock* fresh = win->builder_window()->add_function();
        fresh->set_model_name("Linear");
        fresh->label_field()->setText("bg");
        fresh->entries()[0].val->setText("0");
        fresh->entries()[1].val->setText("1");
        fresh->on_save();
        for (const auto& m : ws().components.at(1).members) QVERIFY(m.first != "locks");
        fresh->entries()[1].fix->setChecked(true);
        fresh->on_save();
        // The flags of both Components run on in one list: three for the Gaussian, then two for
        // the Linear, whose second parameter is now held.
        QCOMPARE(flat_param_locks(ws().components), (std::vector<bool>{false, true, true, false, true}));
    }

    // The results panel, once closed, comes back from Model > "Fit Results", which follows it.
    void the_fit_results_panel_is_reopened_from_the_model_menu() {
        QAction* entry = win->menu_action("Model", "Fit Results");
        QVERIFY(entry->isCheckable() && !entry->isEnabled());  // no panel before the first fit
        win->show();
        // The checks below use isVisible(), which is true only when the main window is shown as
        // well.
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        load_spectrum();
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]"));
        win->optimize_model();
        FitResultsPanel* panel = win->fit_results_panel();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(entry->isEnabled() && entry->isChecked());
        const QString value = panel->parameters()->item(0, 1)->text();

        panel->close();  // the panel's own close button
        QTRY_VERIFY(!entry->isChecked());
        entry->trigger();
        QVERIFY(panel->isVisible() && entry->isChecked());
        // The same value shows that the menu brought the old panel back without running a fit.
        QCOMPARE(panel->parameters()->item(0, 1)->text(), value);  // the same fit
        entry->trigger();
        QVERIFY(!panel->isVisible() && !entry->isChecked());

        // The next fit shows it again, in the same panel.
        win->optimize_model();
        // The panel is kept and refilled from fit to fit, whereas the builder is replaced by a new
        // window.
        QCOMPARE(win->fit_results_panel(), panel);
        QVERIFY(panel->isVisible() && entry->isChecked());
    }

    void the_fit_uses_the_filtered_copy() {
        load_spectrum();
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]"));
        // A changed copy, so display_data keeps the original peak and the two sources can be told
        // apart by their fitted intensity.
        Spectrum doubled = *ws().display_data;
        for (double& y : doubled.y.values) y *= 2;
        ws().filtered_data = doubled;
        win->optimize_model();
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Complete"));
        // Intensity scales with y, so doubled data gives 200; a fit of display_data would give
        // 100.
        QVERIFY(std::abs(*ws().components.at(0).find_param("intensity") - 200.0) < 2.0);
    }

    void enable_disable_model_twice() {
        load_spectrum();
        load_model_text(gaussian_model("48.0", "[40.0, 60.0]"));
        QAction* sw = win->menu_action("Model", "Enable/Disable Model");
        QCOMPARE(win->fig()->axisRectCount(), 2);
        sw->trigger();
        QVERIFY(!ws().model_state);
        QCOMPARE(win->fig()->axisRectCount(), 1);
        sw->trigger();
        QVERIFY(ws().model_state);
        QCOMPARE(win->fig()->axisRectCount(), 2);
        // Off, the fit still uses the Components.
        sw->trigger();
        win->optimize_model();
        QCOMPARE(dlg().last().title, QStringLiteral("Fit Complete"));
        // The fit leaves the switch as the user set it and does not turn the model display back
        // on.
        QVERIFY(!ws().model_state);
    }

    void key_bindings_reach_the_model_commands() {
        // No path is queued, so the save and load commands end at their choosers, and the last
        // call is the chooser itself.
        QTest::keyClick(win->fig(), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(dlg().last().title, QStringLiteral("Save composite model…"));
        QTest::keyClick(win->fig(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(dlg().last().title, QStringLiteral("Load composite model…"));
        QTest::keyClick(win->fig(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(win->builder_window());
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestModelCommands)
#include "test_model_commands.moc"
