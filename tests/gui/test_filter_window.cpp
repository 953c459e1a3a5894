// The Filter Data window offscreen: its list and parameter rows, the values it reads and the
// boxes for bad ones, its opening with the active filter, and the main window's apply_filter,
// disable_filter and re-application of the active filter to later loads.
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/config/file_utils.h"
#include "core/processing/filtering.h"
#include "gui/filter_window.h"
#include "gui/main_window.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// The y values 1 4 2 8 3 9 1 add up to 28, a mean of 4, while the nine of kLonger add up to 45, a
// mean of 5. Length and mean thus both tell which spectrum a filtered curve was made from.
const char* kMain = "100 1\n101 4\n102 2\n103 8\n104 3\n105 9\n106 1\n";
const char* kLonger = "200 5\n201 1\n202 6\n203 2\n204 7\n205 3\n206 8\n207 4\n208 9\n";

// Pairs a label with its entry by shared parent widget and by text, the entry's object name plus a
// colon. An entry without such a label adds nothing, so a missing label shows up as a shorter list
// in the comparison. The order is that of param_entries().
QStringList labels_of(const FilterWindow& w) {
    QStringList out;
    for (QLineEdit* e : w.param_entries()) {
        // Each entry's label sits before it in its row.
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->parentWidget() == e->parentWidget() && l->text() == e->objectName() + ":") out << l->text();
    }
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after, and once per
// row where a slot of the same name plus _data exists. The first tests build FilterWindow alone
// and watch its two callbacks; the later ones go through MainWindow and look at the workspace.
// File paths for choosers are queued on dlg() beforehand, and message boxes are recorded there
// instead of blocking the run.
class TestFilterWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiEnv> env;
    // The reference points into env, so it holds from init() to cleanup() and must not be kept
    // beyond one test.
    ScriptedDialogs& dlg() { return env->dlg(); }

    // Record of what the window's callbacks were given. name and params hold the latest apply
    // alone, so calls is what shows whether there was one at all.
    struct Applied {
        int calls = 0;
        std::string name;
        Json params;
        int disables = 0;
    };
    // Both callbacks keep a reference to `a`, so the record must outlive the window. The tests
    // declare it first, which makes it the last of the two to be destroyed.
    std::unique_ptr<FilterWindow> make_window(Applied& a, const std::optional<ActiveFilter>& initial = std::nullopt) {
        return std::make_unique<FilterWindow>(
            nullptr,
            [&a](const std::string& name, const Json& params) {
                ++a.calls;
                a.name = name;
                a.params = params;
            },
            [&a] { ++a.disables; }, initial);
    }

private slots:
    // A fresh environment per test, and per data row, keeps queued paths and recorded boxes from
    // leaking into the next one.
    void init() { env = std::make_unique<GuiEnv>(); }
    void cleanup() { env.reset(); }

    void window_starts_with_no_filter_chosen() {
        Applied a;
        auto w = make_window(a);
        QCOMPARE(w->windowTitle(), QStringLiteral("Filter Data"));
        QVERIFY(w->isModal());
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        QCOMPARE(w->minimumSize(), QSize(250, 150));
        QCOMPARE(w->maximumSize(), QSize(250, 150));
        QComboBox* c = w->filter_combo();
        QVERIFY(!c->isEditable());
        QStringList items;
        for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
        // The comparison is exact, so a filter added to the window, or a change in their order,
        // must be entered here too.
        QCOMPARE(items, (QStringList{"fft_lowpass", "median_filter", "moving_average", "savitzky_golay"}));
        QCOMPARE(c->currentIndex(), -1);
        QCOMPARE(c->placeholderText(), QStringLiteral("none"));
        QVERIFY(w->param_entries().empty());
        QCOMPARE(w->apply_button()->text(), QStringLiteral("Apply"));
        QCOMPARE(w->disable_button()->text(), QStringLiteral("Disable"));
    }

    void choosing_a_filter_builds_its_empty_rows() {
        Applied a;
        auto w = make_window(a);
        // On a list that is not editable, setCurrentText selects the entry with that text and does
        // nothing if there is none. A misspelled name would leave the rows unbuilt and fail at the
        // size check below.
        w->filter_combo()->setCurrentText("savitzky_golay");
        QCOMPARE(w->param_entries().size(), size_t(2));
        QCOMPARE(w->param_entries()[0]->objectName(), QStringLiteral("window_length"));
        QCOMPARE(w->param_entries()[1]->objectName(), QStringLiteral("polyorder"));
        QCOMPARE(labels_of(*w), (QStringList{"window_length:", "polyorder:"}));
        // Typed so that the change of filter has something to discard: the cutoff row must come up
        // empty.
        w->param_entries()[0]->setText("11");

        w->filter_combo()->setCurrentText("fft_lowpass");
        QCOMPARE(w->param_entries().size(), size_t(1));
        QCOMPARE(w->param_entries()[0]->objectName(), QStringLiteral("cutoff"));
        QVERIFY(w->param_entries()[0]->text().isEmpty());
        // The old rows are gone, not hidden.
        QCOMPARE(w->findChildren<QLineEdit*>().size(), qsizetype(1));
    }

    void opening_with_the_active_filter_shows_its_values() {
        Json p = Json::object();
        // One value is a double and the other an integer, and the text keeps them apart: 11.0 is
        // shown with its point, 3 without. The point matters because Apply takes the number type
        // from the text.
        p.set("window_length", 11.0);
        p.set("polyorder", 3);
        Applied a;
        auto w = make_window(a, ActiveFilter{"savitzky_golay", p});
        QCOMPARE(w->filter_combo()->currentText(), QStringLiteral("savitzky_golay"));
        QCOMPARE(w->param_entries()[0]->text(), QStringLiteral("11.0"));
        QCOMPARE(w->param_entries()[1]->text(), QStringLiteral("3"));

        Json q = Json::object();
        // Small values appear in short exponent form, with a two-digit exponent, not as 0.00001.
        q.set("cutoff", 0.00001);
        auto w2 = make_window(a, ActiveFilter{"fft_lowpass", q});
        QCOMPARE(w2->param_entries()[0]->text(), QStringLiteral("1e-05"));

        // An unknown name is treated like no filter at all: nothing is selected and there are no
        // rows, rather than rows for a filter that the list does not offer.
        auto w3 = make_window(a, ActiveFilter{"no_such_filter", Json::object()});
        QCOMPARE(w3->filter_combo()->currentIndex(), -1);
        QVERIFY(w3->param_entries().empty());
    }

    // A row gives the filter to choose, the texts for its entries in order, and the box text
    // expected.
    void apply_reads_the_entries_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("error");  // empty: applied
        QTest::newRow("no filter") << "" << QStringList{} << "Invalid filter chosen.";
        // Two spaces count as an empty entry. The first entry is valid, so the message has to name
        // the second.
        QTest::newRow("empty entry") << "savitzky_golay" << QStringList{"11", "  "}
                                     << "Please enter a value for 'polyorder'.";
        QTest::newRow("exponent without point") << "fft_lowpass" << QStringList{"1e-3"}
                                                << "Invalid number for 'cutoff': 1e-3";
        QTest::newRow("words") << "median_filter" << QStringList{" abc "} << "Invalid number for 'window_size': abc";
        // Spaces around a number are dropped, and the decimal point decides its type: " 11 "
        // becomes an integer and "3.0" a double.
        QTest::newRow("integer and double") << "savitzky_golay" << QStringList{" 11 ", "3.0"} << "";
    }
    void apply_reads_the_entries() {
        QFETCH(QString, filter);
        QFETCH(QStringList, texts);
        QFETCH(QString, error);
        Applied a;
        auto w = make_window(a);
        // The window has to be shown first, or the visibility checks after the clicks would fail
        // whatever Apply did.
        w->show();
        if (!filter.isEmpty()) w->filter_combo()->setCurrentText(filter);
        // The texts are matched to entries by position, so a row may not hold more texts than its
        // filter has parameters. The row without a filter has none for that reason.
        for (int i = 0; i < texts.size(); ++i) w->param_entries()[size_t(i)]->setText(texts[i]);
        w->apply_button()->click();
        // Apply leaves the window open whether the values were refused or accepted.
        QVERIFY(w->isVisible());
        if (!error.isEmpty()) {
            QCOMPARE(a.calls, 0);
            QCOMPARE(dlg().boxes().size(), size_t(1));
            QCOMPARE(dlg().last().kind, Kind::Error);
            QCOMPARE(dlg().last().title, QStringLiteral("Filter Error"));
            QCOMPARE(dlg().last().text, error);
            return;
        }
        // From here on the expected values are those of the single succeeding row, savitzky_golay
        // with 11 and 3.0. Another succeeding row would need its own expectations.
        QVERIFY(dlg().boxes().empty());
        QCOMPARE(a.calls, 1);
        QCOMPARE(a.name, std::string("savitzky_golay"));
        QVERIFY(a.params.find("window_length")->is_int());
        QCOMPARE(a.params.find("window_length")->as_int(), std::int64_t(11));
        QVERIFY(a.params.find("polyorder")->is_double());
        w->disable_button()->click();
        QCOMPARE(a.disables, 1);
        QVERIFY(w->isVisible());
    }

    // ---- Through the main window ---------------------------------------------------------

    void menu_opens_the_window_that_applies_and_disables() {
        MainWindow win(QString::fromLatin1(VERSION));
        // The load asks a file chooser for its path, so the path must be queued before the call.
        dlg().push_path(env->write_file("main.txt", kMain));
        win.load_data_with_profile("Generic_TXT");
        dlg().push_path(env->write_file("cmp.txt", kLonger));
        // Sends the next load to the comparison spectrum instead of replacing the main one. The
        // nine filtered comparison points checked below come from this file.
        win.workspace().compare_trigger = true;
        win.load_data_with_profile("Generic_TXT");

        bool seen = false;
        // Set up before the menu action, because trigger() does not return while the modal window
        // is open. The function runs in that time and must close the window itself.
        when_modal_opens([&](QWidget* w) {
            auto* fw = qobject_cast<FilterWindow*>(w);
            if (!fw) return;
            seen = true;
            QCOMPARE(fw->parentWidget(), static_cast<QWidget*>(&win));
            fw->filter_combo()->setCurrentText("median_filter");
            fw->param_entries()[0]->setText("3");
            fw->apply_button()->click();
            fw->close();
        });
        win.menu_action("Spectrum", "Spectrum filtering")->trigger();
        // Without this check a window that never opened would pass unnoticed, since the
        // comparisons inside the function would not have run.
        QVERIFY(seen);
        Workspace& ws = win.workspace();
        QVERIFY(ws.active_filter);
        QCOMPARE(ws.active_filter->function_name, std::string("median_filter"));
        // Medians of three neighbours: 1 4 2 gives 2, 4 2 8 gives 4, 2 8 3 gives 3, 8 3 9 gives 8
        // and 3 9 1 gives 3. Both end points come out as 1.
        QCOMPARE(ys(ws.filtered_data), (std::vector<double>{1, 2, 4, 3, 8, 3, 1}));
        QCOMPARE(ys(ws.filtered_compare_data).size(), size_t(9));

        // Reopened, the window shows the active filter; Disable removes both filtered curves.
        seen = false;
        when_modal_opens([&](QWidget* w) {
            auto* fw = qobject_cast<FilterWindow*>(w);
            if (!fw) return;
            seen = true;
            QCOMPARE(fw->filter_combo()->currentText(), QStringLiteral("median_filter"));
            QCOMPARE(fw->param_entries()[0]->text(), QStringLiteral("3"));
            fw->disable_button()->click();
            fw->close();
        });
        win.menu_action("Spectrum", "Spectrum filtering")->trigger();
        QVERIFY(seen);
        // Disable clears the active filter along with the curves, so a later load has no filter to
        // apply again.
        QVERIFY(!ws.active_filter && !ws.filtered_data && !ws.filtered_compare_data);
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
    }

    void a_failing_filter_keeps_the_previous_one() {
        MainWindow win(QString::fromLatin1(VERSION));
        Json bad = Json::object();
        bad.set("window_size", -3);
        // With nothing loaded there is nothing to filter.
        win.apply_filter("median_filter", bad);
        QCOMPARE(dlg().last().title, QStringLiteral("Filter Error"));
        // The window size of -3 is bad as well, but the missing spectrum is what gets reported.
        QCOMPARE(dlg().last().text, QStringLiteral("Could not apply filter:\nNo spectrum is loaded."));
        QVERIFY(!win.workspace().active_filter);

        dlg().push_path(env->write_file("main.txt", kMain));
        win.load_data_with_profile("Generic_TXT");
        Json good = Json::object();
        good.set("window_size", 3);
        win.apply_filter("moving_average", good);
        // Taken before the failing call, to show afterwards that the curve on display was left
        // untouched.
        const auto filtered = ys(win.workspace().filtered_data);
        // Drops the box of the first failure, so that the count below is of the second alone.
        dlg().clear_calls();
        win.apply_filter("median_filter", bad);
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QVERIFY(dlg().last().text.startsWith("Could not apply filter:\n"));
        QCOMPARE(win.workspace().active_filter->function_name, std::string("moving_average"));
        QCOMPARE(ys(win.workspace().filtered_data), filtered);
    }

    void the_active_filter_follows_later_loads() {
        MainWindow win(QString::fromLatin1(VERSION));
        dlg().push_path(env->write_file("main.txt", kMain));
        win.load_data_with_profile("Generic_TXT");
        Json p = Json::object();
        // With this cutoff the first spectrum would be flat at its mean of 4, which differs from
        // the mean of the next one. A curve left over from the first load therefore cannot pass.
        p.set("cutoff", 0.0);
        win.apply_filter("fft_lowpass", p);

        dlg().push_path(env->write_file("longer.txt", kLonger));
        win.load_data_with_profile("Generic_TXT");
        // A cutoff of 0 keeps only the mean, here 5, of the new spectrum.
        const auto f = ys(win.workspace().filtered_data);
        QCOMPARE(f.size(), size_t(9));
        // A relative tolerance, since the transform there and back leaves rounding errors.
        for (double v : f) QVERIFY(near_rel(v, 5.0, 1e-12));
        QCOMPARE(win.workspace().active_filter->function_name, std::string("fft_lowpass"));
        QVERIFY(dlg().boxes().empty());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFilterWindow)
#include "test_filter_window.moc"
