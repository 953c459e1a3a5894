// The batch preprocessing commands of the main window offscreen: the profile chooser, what each
// command does to the workspace before it, the folder prompts, the files written (cut to the
// zoom range) and the closing boxes, and the region pick of batch normalisation.
#include <filesystem>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <qcustomplot.h>

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"
#include "core/processing/batch.h"
#include "core/processing/despike.h"
#include "gui/correction_window.h"
#include "gui/main_window.h"
#include "gui/profile_chooser.h"
#include "gui/span_selector.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Each test queues its answers to the modal dialogs first and then triggers a menu action or calls
// the window method, because the dialogs open while the command is running. The command asks for a
// loader profile, then an input and an output folder, and writes one file per usable spectrum into
// the output folder. The tests then compare the written text, the recorded dialog calls and the
// state of the workspace. Corrections and normalisation put one more step, a parameter window or a
// region pick, in front of this path.
const char* kMain = "100 1\n200 2\n300 3\n400 4\n";
// X = 100 ... 900 by 100, Y = X / 10.
const char* kWide = "100 10\n200 20\n300 30\n400 40\n500 50\n600 60\n700 70\n800 80\n900 90\n";

}  // namespace

// Qt Test runs each private slot as a test and calls init() before and cleanup() after it, so
// every test has a new window and two new folders. The methods above the slots are helpers and are
// not run as tests.
class TestBatchCommands : public QObject, public MainWindowFixture {
    Q_OBJECT

    std::unique_ptr<TempDir> in_dir;
    // Kept apart from the input folder, so a listing of it shows exactly what the run has written.
    std::unique_ptr<TempDir> out_dir;

    // Gives the window all that a batch command may drop: a compare spectrum, a filter and the
    // filtered copies. The same file serves as main and compare, as only its presence matters.
    void load_with_compare_and_filter() {
        load("main.txt", kMain);
        // Directs the second load to the compare slot; without it the second file would replace
        // the main spectrum.
        ws().compare_trigger = true;
        load("cmp.txt", kMain);
        Json p = Json::object();
        p.set("window_size", 3);
        win->apply_filter("moving_average", p);
        // A failing QVERIFY leaves only this helper, not the test that called it; the failure is
        // still recorded.
        QVERIFY(ws().compare_data && ws().active_filter);
    }
    void input(const std::string& name, std::string_view text) { write_bytes(in_dir->path() / name, text); }
    // The two folder prompts answered with the test folders.
    void answer_folders() {
        // The answers are used in the order they are queued, so the input folder has to come
        // first, as the command asks for it first.
        dlg().push_path(qpath(in_dir->path()));
        dlg().push_path(qpath(out_dir->path()));
    }
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_dir->path())) names.push_back(path_to_utf8(e.path().filename()));
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string output(const std::string& name) const { return read_bytes(out_dir->path() / name); }
    // Expects the closing box to be the last dialog of the run, so a warning or error shown after
    // it would fail here too.
    void expect_done() {
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Done"));
        QCOMPARE(dlg().last().text, QString::fromStdString(batch_done_message(out_dir->path())));
    }

private slots:
    void init() {
        // Opened before the test queues answers or loads data; ws(), dlg() and win refer to this
        // window's session.
        open_window(QString::fromLatin1(VERSION));
        in_dir = std::make_unique<TempDir>();
        out_dir = std::make_unique<TempDir>();
    }
    void cleanup() {
        // The window goes first, so that it is closed before the folders its commands worked in
        // are removed.
        close_window();
        in_dir.reset();
        out_dir.reset();
    }

    void minimum_subtraction_of_a_folder_cut_to_the_zoom_range() {
        load_with_compare_and_filter();
        // Set without zooming, so the displayed spectrum keeps its four points and only the files
        // are cut.
        ws().batch_xlim = XRange{200.0, 400.0};
        input("s1.txt", kWide);
        // The upper-case extension must be accepted, and the output is still named with a
        // lower-case .txt.
        input("s2.TXT", "250 7\n300 5\n350 9\n");
        // It has the same stem as s1.txt. The profile takes .txt files only, so neither this one
        // nor notes.md gives an output.
        input("s1.csv", kWide);
        input("notes.md", "x");

        ChooserSeen seen;
        // Set up before the trigger, because the chooser is modal and trigger() comes back only
        // when the command has finished.
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->menu_action("Spectrum", "Batch minimum subtraction")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(seen.title, QStringLiteral("Batch Subtract Minimum"));
        // Before the chooser: the compare spectrum is deleted and the filter disabled.
        QVERIFY(!ws().compare_data && !ws().active_filter && !ws().filtered_data);

        const auto folders = dlg().calls(Kind::Folder);
        // Checked before the list is indexed below.
        QCOMPARE(folders.size(), size_t(2));
        QCOMPARE(folders[0].title, QStringLiteral("Select Input Directory with Spectra (Generic_TXT)"));
        QCOMPARE(folders[1].title, QStringLiteral("Select Output Directory for Processed Spectra"));
        QCOMPARE(outputs(), (std::vector<std::string>{"s1_min_sub.txt", "s2_min_sub.txt"}));
        // The file is cut first and the minimum taken afterwards: 20, 30, 40 less 20. Taking the
        // minimum of the whole file, 10, would give 10, 20, 30.
        QCOMPARE(output("s1_min_sub.txt"), std::string("200\t0\n300\t10\n400\t20\n"));
        // All three points lie within 200 to 400, so only the minimum of 5 is taken off.
        QCOMPARE(output("s2_min_sub.txt"), std::string("250\t2\n300\t0\n350\t4\n"));
        expect_done();
        // The displayed spectrum is untouched.
        QCOMPARE(ws().display_data->y.values, (std::vector<double>{1, 2, 3, 4}));
    }

    void commands_drop_compare_and_filter_even_when_cancelled() {
        for (const char* entry : {"Batch minimum subtraction", "Batch linear subtraction", "Batch spectrum subtration"}) {
            // Loaded again for every entry, since the command before has removed the compare
            // spectrum and the filter.
            load_with_compare_and_filter();
            // Forgets the dialogs recorded so far, so the checks below count only those of this
            // command.
            dlg().clear_calls();
            ChooserSeen seen;
            // With no profile chosen the command ends at the chooser. The compare spectrum and the
            // filter are dropped before that point, so cancelling does not bring them back.
            answer_profile_chooser("", &seen);
            win->menu_action("Spectrum", entry)->trigger();
            QVERIFY2(seen.opened, entry);
            QVERIFY2(!ws().compare_data && !ws().active_filter, entry);
            QVERIFY2(dlg().calls(Kind::Folder).empty(), entry);
            // Cancelling is silent: no closing box and no warning.
            QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
        }
    }

    void profile_chooser_lists_names_and_needs_one() {
        // The names are written out of order, so the list checked at the end shows that the
        // chooser sorts them.
        env->write_profiles(R"({"zeta": {"file_type": "txt"}, "Alpha": {"file_type": "csv"}, "beta": {"file_type": "txt"}})");
        ChooserSeen seen;
        bool warned = false;
        // The callback runs while the chooser is open, inside the batch_sub_linear() call below.
        // Results needed after it are therefore kept in seen and warned.
        when_modal_opens([&](QWidget* w) {
            auto* c = qobject_cast<ProfileChooser*>(w);
            // Other modal widgets are passed over; only the chooser is examined.
            if (!c) return;
            seen.opened = true;
            QCOMPARE(c->size(), QSize(380, 170));
            QCOMPARE(c->windowTitle(), QStringLiteral("Batch Subtract Linear"));
            for (int i = 0; i < c->profile_combo()->count(); ++i) seen.names << c->profile_combo()->itemText(i);
            QCOMPARE(c->profile_combo()->currentIndex(), 0);
            QVERIFY(!c->profile_combo()->isEditable());
            // The first profile is selected on opening, so the selection has to be removed to
            // reach the warning.
            c->profile_combo()->setCurrentIndex(-1);
            c->continue_button()->click();
            warned = dlg().count(Kind::Warning) == 1 && dlg().last().title == "Batch Subtract Linear" &&
                     dlg().last().text == "Please select a format.";
            // The warning leaves the chooser open for another try.
            QVERIFY(c->isVisible());
            // Closes the chooser; until then batch_sub_linear() does not return.
            QTest::keyClick(c, Qt::Key_Escape);
        });
        win->batch_sub_linear();
        QVERIFY(seen.opened);
        QVERIFY(warned);
        QCOMPARE(seen.names, (QStringList{"Alpha", "beta", "zeta"}));
        // Escape ends the command before the first folder prompt.
        QVERIFY(dlg().calls(Kind::Folder).empty());

        // Profiles that cannot be read.
        env->write_profiles("{ not json");
        dlg().clear_calls();
        // The profiles are read before the chooser is filled, so this ends with an error box and
        // needs no dialog answers.
        win->batch_sub_min();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Subtract Minimum"));
        // Only the start is fixed, as the parser's own message follows.
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("Cannot read loader profiles:\n")));
    }

    void a_profile_named_with_blanks_is_used_as_named() {
        // In the raw string the JSON holds two backslashes, which the parser turns into the
        // regular expression \s+. The blanks around the name are part of the key, so trimming it
        // anywhere would make the lookup miss.
        env->write_profiles(R"({" spaced ": {"file_type": "txt", "separator": "\\s+", "sep_is_regex": true}})");
        input("s1.txt", "1 3\n2 5\n");
        ChooserSeen seen;
        answer_profile_chooser(" spaced ", &seen);
        answer_folders();
        win->batch_sub_min();
        QCOMPARE(seen.names, QStringList{" spaced "});
        const auto folders = dlg().calls(Kind::Folder);
        QCOMPARE(folders.size(), size_t(2));
        // The name is inserted with its blanks, hence the spaces inside the brackets.
        QCOMPARE(folders[0].title, QStringLiteral("Select Input Directory with Spectra ( spaced )"));
        // 3 and 5 less the minimum 3. Whole numbers are written without a decimal point.
        QCOMPARE(output("s1_min_sub.txt"), std::string("1\t0\n2\t2\n"));
        expect_done();
    }

    void filtering_a_folder_keeps_the_filter_and_needs_one() {
        // No filter is set yet, so the command stops with a warning before it opens the chooser or
        // a folder prompt.
        win->batch_filtering();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("No active filter"));
        QCOMPARE(dlg().last().text, QStringLiteral("No filter defined, please select the filter and its parameters"));
        QVERIFY(dlg().calls(Kind::Folder).empty());

        load_with_compare_and_filter();
        // A window of 3 on 3, 6, 9 gives (3 + 3 + 6) / 3 = 4 at the first point and (6 + 9 + 9) /
        // 3 = 8 at the last. Filtered values are written as decimals, so 4 appears as 4.0.
        input("A.TXT", "1 3\n2 6\n3 9\n");
        ChooserSeen seen;
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->menu_action("Spectrum", "Batch filtering")->trigger();
        QCOMPARE(seen.title, QStringLiteral("Batch Filtering"));
        // The compare spectrum is dropped as in the subtraction commands, but the filter has to
        // stay because it is what the run applies.
        QVERIFY(!ws().compare_data);
        QVERIFY(ws().active_filter && ws().filtered_data);
        QCOMPARE(outputs(), (std::vector<std::string>{"A_filtered.txt"}));
        // Boxcar of 3 with the ends repeated: 4, 6, 8.
        QCOMPARE(output("A_filtered.txt"), std::string("1\t4.0\n2\t6.0\n3\t8.0\n"));
        expect_done();
    }

    void a_folder_without_inputs_says_so() {
        // The only file has another extension, so the run finds nothing to do although the folder
        // is not empty.
        input("s1.csv", kWide);
        ChooserSeen seen;
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->batch_sub_min();
        QCOMPARE(dlg().last().kind, Kind::Info);
        // This box takes the place of "Batch Done", and nothing is written.
        QCOMPARE(dlg().last().title, QStringLiteral("Batch"));
        QCOMPARE(dlg().last().text, QStringLiteral("No .txt files found in:\n") + qpath(in_dir->path()));
        QVERIFY(outputs().empty());

        // Cancelling a folder prompt ends the run without a box.
        dlg().clear_calls();
        answer_profile_chooser("Generic_TXT", &seen);
        // Only one path is queued. The second prompt finds no answer, which counts as cancelling
        // it.
        dlg().push_path(qpath(in_dir->path()));
        win->batch_sub_min();
        // Both prompts were shown, so the run ended at the output folder and not earlier.
        QCOMPARE(dlg().calls(Kind::Folder).size(), size_t(2));
        QVERIFY(dlg().boxes().empty());
    }

    void subtracting_the_displayed_spectrum_from_a_folder() {
        // Nothing is loaded yet, so there is no spectrum to subtract and the command stops before
        // the chooser.
        win->batch_sub_spectrum();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("No data to subtract"));
        QCOMPARE(dlg().last().text, QStringLiteral("Please open the spectrum you want to batch subtract (and zoom "
                                                   "to the region of interest)."));

        load("main.txt", kMain);
        // Only the displayed values are changed, the spectrum as read still has 1 to 4. The result
        // below tells which of the two was subtracted.
        ws().display_data->y.values = {1, 1, 1, 1};  // as processed on screen
        input("a.txt", kMain);
        // Shares no X with the displayed 100 to 400, so no difference can be formed.
        input("far.txt", "5000 1\n6000 2\n");
        ChooserSeen seen;
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->menu_action("Spectrum", "Batch spectrum subtration")->trigger();
        QCOMPARE(seen.title, QStringLiteral("Batch Subtract Spectrum"));
        QVERIFY(ws().substract_data);
        // The displayed spectrum becomes the subtraction reference in the workspace, with its
        // processed values.
        QCOMPARE(ws().substract_data->y.values, (std::vector<double>{1, 1, 1, 1}));
        // The file without overlap is skipped.
        QCOMPARE(outputs(), (std::vector<std::string>{"a_spectrum_sub.txt"}));
        // 1 to 4 less 1 at each point. Subtracting the spectrum as read would have given zeros
        // throughout.
        QCOMPARE(output("a_spectrum_sub.txt"), std::string("100\t0\n200\t1\n300\t2\n400\t3\n"));
        // A skipped file does not stop the run or change its closing message.
        expect_done();
    }

    void normalisation_picks_its_region_once() {
        load("main.txt", kMain);
        input("wide.txt", kWide);
        // Lies wholly inside the region 500 to 600 that is picked later, but does not reach its
        // ends, so it cannot be normalised over it.
        input("narrow.txt", "550 1\n580 2\n");

        // The first run has no region yet, so it only explains the drag and arms the selector. The
        // chooser and the folders follow from the selection.
        win->menu_action("Spectrum", "Batch spectrum normalization")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Normalize"));
        QCOMPARE(dlg().last().text, QStringLiteral("Select normalization region by dragging on the plot."));
        QVERIFY(win->span_selector());
        QVERIFY(!win->batch_norm_region());
        QVERIFY(dlg().calls(Kind::Folder).empty());

        ChooserSeen seen;
        // The answers must be waiting before select() is called, because the selection itself
        // continues into the chooser.
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        // Dragged from right to left; the stored region is checked below as 500 to 600.
        win->span_selector()->select(600.0, 500.0);
        QCOMPARE(seen.title, QStringLiteral("Batch Normalize Spectra"));
        // The selector goes after one use, so a further drag does not start another run.
        QVERIFY(!win->span_selector());
        QVERIFY(win->batch_norm_region() == (XRange{500.0, 600.0}));
        // Only the file covering the whole region is normalised, by its largest Y there (60).
        QCOMPARE(outputs(), (std::vector<std::string>{"wide_norm.txt"}));
        // The first Y is 10 and 10 / 60 = 0.1666..., written with all its digits. The whole file
        // is normalised and kept, not only the part within the region.
        QVERIFY(output("wide_norm.txt").starts_with("100\t0.16666666666666666\n"));
        expect_done();
        // The files are normalised, not the spectrum on screen.
        QCOMPARE(ws().display_data->y.values, (std::vector<double>{1, 2, 3, 4}));

        // The second run goes straight to the chooser; a zoom range of 550 ... 900 cuts every file
        // first, so none covers 500 and nothing is written, yet the run reports its end.
        fs::remove(out_dir->path() / "wide_norm.txt");
        // Now wide.txt starts at 600 after the cut and no longer covers the region, which is still
        // 500 to 600 from the first run.
        ws().batch_xlim = XRange{550.0, 900.0};
        dlg().clear_calls();
        // Cleared so that opened can only come from the second run.
        seen = {};
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        // Called directly, with no region pick in between, because the window remembers the first
        // one.
        win->_batch_norm_dialog();
        QVERIFY(seen.opened);
        QVERIFY(outputs().empty());
        expect_done();
    }

    // The closing box keeps its text and lists the skipped files with their reasons as details.
    void the_closing_box_details_name_the_skipped_files() {
        // One file for each outcome: a.txt lies within the range set below, b.txt cannot be read,
        // and c.txt is readable but has no point between 100 and 400.
        input("a.txt", kMain);
        input("b.txt", "not a spectrum\n");
        input("c.txt", "900 1\n950 2\n");
        // No spectrum is loaded in this test; the range alone is enough to cut the files.
        ws().batch_xlim = XRange{100.0, 400.0};
        ChooserSeen seen;
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->batch_sub_min();
        // Two of three files fail, yet the box and its text are those of a full run. Only the
        // details tell the difference.
        expect_done();
        const QStringList details = dlg().last().details.split('\n');
        // One heading and one line for each skipped file.
        QCOMPARE(details.size(), 3);
        QCOMPARE(details[0], QStringLiteral("Skipped 2 of 3 files:"));
        // The loader's own reason follows the file name, so only the beginning is compared.
        QVERIFY2(details[1].startsWith("b.txt: Could not load file b.txt"), qPrintable(details[1]));
        QCOMPARE(details[2], QStringLiteral("c.txt: no point lies in the X range 100.0 to 400.0"));

        // Nothing skipped: no details.
        fs::remove(in_dir->path() / "b.txt");
        fs::remove(in_dir->path() / "c.txt");
        dlg().clear_calls();
        answer_profile_chooser("Generic_TXT", &seen);
        answer_folders();
        win->batch_sub_min();
        expect_done();
        QCOMPARE(dlg().last().details, QString());
    }

    // "Batch baseline subtraction…" and "Batch spike removal…": their parameters in the correction
    // window, then the chooser and the folders; the files hold the core's correction, and the
    // workspace (compare spectrum, filter) stays as it was.
    void baseline_and_spike_removal_of_a_folder() {
        // Loaded so that the end of each run can show that these commands, unlike the subtraction
        // ones, keep the compare spectrum and the filter.
        load_with_compare_and_filter();
        input("wide.txt", kWide);
        // One point of 50 among values close to 1, which spike removal must replace.
        input("spiky.txt", "1 1\n2 1.1\n3 0.9\n4 50\n5 1\n6 1.05\n7 0.95\n8 1\n");
        // Two points are one too few for either correction, so this file is skipped in both runs,
        // each with its own reason.
        input("short.txt", "1 1\n2 2\n");
        // The files as the run reads them.
        const auto read = [this](const char* name) {
            // Read through the same profile as the run uses, so the expected text starts from the
            // same numbers.
            return Loading::load_by_profile(in_dir->path() / name, "Generic_TXT").data;
        };
        const Spectrum wide = read("wide.txt"), spiky = read("spiky.txt");

        struct Run {
            QString entry, title;
            QString method;  // empty: the window's only one
            CorrectionValues values;
            // Applies the core correction directly and formats it with spectrum_text(), so the
            // written file is compared character by character.
            std::function<std::string(const Spectrum&)> expected;
            std::string suffix;
            QString short_reason;
        };
        // The values here are typed into the window and repeated in the lambda; both places must
        // be changed together.
        const Run runs[] = {
            {"Batch baseline subtraction\u2026", "Batch Baseline Subtraction", "polynomial", {{"degree", 1}, {"iterations", 4}},
             [](const Spectrum& s) { return spectrum_text(Baseline::subtract("polynomial", {{"degree", 1}, {"iterations", 4}}, s)); },
             "_baseline_sub", "A baseline needs at least 3 points; the spectrum has 2."},
            {"Batch spike removal\u2026", "Batch Remove Spikes", {}, {{"threshold", 3.5}, {"window", 2}},
             [](const Spectrum& s) { return spectrum_text(Despike::apply({{"threshold", 3.5}, {"window", 2}}, s)); },
             "_despiked", "Spike removal needs at least 3 points; the spectrum has 2."},
        };
        for (const Run& r : runs) {
            // Removes the files of the run before, so that the listing shows only this one.
            for (const auto& e : fs::directory_iterator(out_dir->path())) fs::remove(e.path());
            dlg().clear_calls();
            ChooserSeen seen;
            bool shown = false;
            // Handles the parameter window, the first dialog of the command. The chooser and the
            // folder prompts open only after Continue.
            when_modal_opens([&](QWidget* w) {
                auto* cw = qobject_cast<CorrectionWindow*>(w);
                if (!cw) return;
                shown = true;
                QCOMPARE(cw->windowTitle(), r.title);
                QCOMPARE(cw->apply_button()->text(), QStringLiteral("Continue"));
                QVERIFY(!cw->preview_plot()->isHidden());  // the displayed spectrum is previewed
                // The method is found by its stored key, not its visible label, and chosen before
                // the fields are filled, because the fields depend on the method.
                if (!r.method.isEmpty()) cw->method_combo()->setCurrentIndex(cw->method_combo()->findData(r.method));
                // Each field is named after its parameter. at() throws if a field has no value in
                // the case, so a new parameter must be added to the values as well.
                for (QLineEdit* e : cw->param_entries())
                    e->setText(QString::number(r.values.at(e->objectName().toStdString())));
                // Queued inside the handler, before the click that leads on to these dialogs.
                answer_profile_chooser("Generic_TXT", &seen);
                answer_folders();
                cw->apply_button()->click();
            });
            win->menu_action("Spectrum", r.entry)->trigger();
            // Keeps the event loop running until both windows have been seen, so the command may
            // continue after trigger() has returned. On a timeout the dialog transcript is
            // printed.
            QTRY_VERIFY2(shown && seen.opened, qPrintable(dlg().transcript()));
            QCOMPARE(seen.title, r.title);
            // short.txt has no output here; it appears in the details instead.
            QCOMPARE(outputs(), (std::vector<std::string>{"spiky" + r.suffix + ".txt", "wide" + r.suffix + ".txt"}));
            QCOMPARE(output("wide" + r.suffix + ".txt"), r.expected(wide));
            QCOMPARE(output("spiky" + r.suffix + ".txt"), r.expected(spiky));
            expect_done();
            QCOMPARE(dlg().last().details, "Skipped 1 of 3 files:\nshort.txt: " + r.short_reason);
            QVERIFY(ws().compare_data && ws().active_filter);
        }
        // The output folder still holds the files of the last run, spike removal. The tab ties the
        // search to the start of a Y value.
        QVERIFY(output("spiky_despiked.txt").find("\t50") == std::string::npos);  // the spike is gone
    }

    // Values the correction window refuses keep it open with the window's messages; nothing runs.
    void batch_correction_refuses_bad_values_and_cancels_quietly() {
        struct Case {
            QString entry, field, text, message;
        };
        // The values fail in different ways: lam and window are numbers out of range, while "abc"
        // is no number at all.
        const Case cases[] = {
            {"Batch baseline subtraction\u2026", "lam", "-1", "lam must be a finite number greater than 0, got -1.0."},
            {"Batch baseline subtraction\u2026", "p", "abc", "Invalid number for 'p': abc"},
            {"Batch spike removal\u2026", "window", "0", "window must be at least 1, got 0."},
        };
        for (const Case& c : cases) {
            dlg().clear_calls();
            bool checked = false;
            when_modal_opens([&](QWidget* w) {
                auto* cw = qobject_cast<CorrectionWindow*>(w);
                if (!cw) return;
                // Nothing is displayed: no preview, yet the problem line speaks before Continue.
                QVERIFY(cw->preview_plot()->isHidden());
                QVERIFY(cw->preview_problem().isEmpty());
                // Fields are found by object name, which is the parameter's name. The problem line
                // must follow the text at once, without a click.
                cw->findChild<QLineEdit*>(c.field)->setText(c.text);
                QCOMPARE(cw->preview_problem(), c.message);
                // Continue reports the same message in an error box and leaves the window open, so
                // the value can be corrected.
                cw->apply_button()->click();
                QVERIFY(cw->isVisible());
                // Set only after the checks above: a failed one leaves just the callback, and
                // checked then stays false.
                checked = true;
                // Needed to close the window. Cancelling adds no box, so the error is the only one
                // counted below.
                cw->cancel_button()->click();
            });
            win->menu_action("Spectrum", c.entry)->trigger();
            QVERIFY(checked);
            const auto boxes = dlg().boxes();
            QVERIFY2(boxes.size() == 1, qPrintable(dlg().transcript()));
            QCOMPARE(boxes[0].kind, Kind::Error);
            QCOMPARE(boxes[0].title, c.entry.startsWith("Batch baseline") ? QStringLiteral("Batch Baseline Subtraction")
                                                                          : QStringLiteral("Batch Remove Spikes"));
            QCOMPARE(boxes[0].text, c.message);
            // The refused values never get as far as the folder prompts.
            QVERIFY(dlg().calls(Kind::Folder).empty());
        }
    }

    void the_region_pick_replaces_an_armed_zoom() {
        load("main.txt", kMain);
        // Arms the zoom, which also works by dragging on the plot. The command must switch it off,
        // or one drag would have two meanings.
        win->toggle_zoom();
        win->_batch_norm_dialog();
        QVERIFY(!ws().zoom_enabled);
        // The button must show its unarmed text again, not just the flag in the workspace.
        QCOMPARE(win->button("Zoom")->text(), QStringLiteral("Zoom"));
        QVERIFY(win->span_selector());
        // A drag now picks the region and does not zoom.
        ChooserSeen seen;
        // No profile is chosen, so the run ends once the chooser has shown that the drag reached
        // batch normalisation.
        answer_profile_chooser("", &seen);
        win->span_selector()->select(150.0, 250.0);
        QVERIFY(seen.opened);
        QVERIFY(!ws().batch_xlim);
        // A zoom to 150 to 250 would have left only the point at X = 200.
        QCOMPARE(ws().display_data->x.size(), size_t(4));
    }
};

// Creates the Qt application and runs the slots. The .moc include after it is needed because the
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestBatchCommands)
#include "test_batch_commands.moc"
