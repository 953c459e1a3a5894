// The main window's result export offscreen: Save Plot, Save Report, Save Both, Save Spectrum and
// Save data on every entry, button and key that starts them, their dialogs, refusals, error boxes
// and the files they write; and the report and model file of a fit made in the window against
// those of `varelix-cli fit` on the same inputs.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/config/recent_folders.h"
#include "core/io/workbook_reader.h"
#include "core/model/component.h"
#include "gui/main_window.h"
#include "plot/figure.h"
#include "support/core/run_program.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Shared by the window and the command line, so both read the spectrum in the same way.
const char* kProfile = "Generic_TXT";
// A Lorentzian at 520 on a straight line, X = 400 ... 640 by 2 (whole numbers).
const fs::path kSpectrum = data_file("cli/lorentz_linear.txt");
const fs::path kModel = data_file("cli/lorentz_linear_model.json");

// Goes through UTF-8, so a folder with non-ASCII letters still names the same file on each
// platform.
fs::path fpath(const QString& p) { return utf8_to_path(p.toStdString()); }

// The titles end in the single ellipsis character, not three dots, and are compared exactly.
const QString kPlotTitle = QStringLiteral("Save plot as…");
const QString kReportTitle = QStringLiteral("Save report as…");
const QString kSpectrumTitle = QStringLiteral("Save spectrum as…");
const QString kDataTitle = QStringLiteral("Save displayed data as…");

}  // namespace

// QObject must stay the first base, as moc requires. The fixture supplies the window, the scripted
// dialogs and the workspace; this class adds a temporary folder for the files written. A typical
// test brings the workspace to some state, clears the dialog record, queues paths, runs a command,
// then checks the boxes and the files.
class TestExportCommands : public QObject, public MainWindowFixture {
    Q_OBJECT

    std::unique_ptr<TempDir> out;

    // Gives the path as the dialogs return it; fpath() turns it back for file access.
    QString out_path(const std::string& name) const { return qpath(out->path() / name); }

    // A failed check in a helper returns from the helper only. The test goes on, so later failures
    // may just follow from this one, and the transcript in the message shows what happened.
    void load_spectrum() {
        dlg().push_path(qpath(kSpectrum));
        win->load_data_with_profile(kProfile);
        QVERIFY2(ws().display_data, qPrintable(dlg().transcript()));
    }
    void load_model() {
        // The path is queued before the action fires, since the chooser is answered during
        // trigger().
        dlg().push_path(qpath(kModel));
        win->menu_action("Model", "Load Model")->trigger();
        QVERIFY2(!ws().components.empty(), qPrintable(dlg().transcript()));
    }
    // Spectrum, model and a successful fit; the boxes shown so far are forgotten.
    void fitted_workspace() {
        load_spectrum();
        load_model();
        // A successful fit shows a "Fit Complete" box, which would upset expect_only_box() if the
        // record were not cleared below.
        win->optimize_model();
        QVERIFY2(ws().fit_statistic, qPrintable(dlg().transcript()));
        dlg().clear_calls();
    }
    // Exactly one box, of this kind, title and text.
    void expect_only_box(Kind kind, const QString& title, const QString& text) {
        // File choosers are recorded too but are not boxes, so a command that asks for a path and
        // then reports success still passes. Boxes from earlier steps do count: clear the record
        // first.
        const auto boxes = dlg().boxes();
        QVERIFY2(boxes.size() == 1, qPrintable(dlg().transcript()));
        QCOMPARE(boxes[0].kind, kind);
        QCOMPARE(boxes[0].title, title);
        QCOMPARE(boxes[0].text, text);
    }

private slots:
    void init() {
        open_window(QString::fromLatin1(VERSION));
        out = std::make_unique<TempDir>();
    }
    void cleanup() {
        // The window is closed before the folder it wrote to is removed.
        close_window(/*drain_events=*/true);
        out.reset();
    }

    // Every entry, button and key named for a command opens that command's dialog, with its
    // title, filters in order and default extension.
    void every_way_in_opens_its_dialog() {
        // A fit is needed here: without one the report commands would show a refusal box and never
        // reach their dialog.
        fitted_workspace();
        struct Way {
            const char* name;
            std::function<void()> start;
            QStringList titles;  // the save dialogs, in order
        };
        // These four helpers build the start actions of the table. The inner lambdas copy the name
        // pointers, which stay valid after the helper returns because they point to string
        // literals.
        auto menu = [this](const char* m, const char* e) { return [this, m, e] { win->menu_action(m, e)->trigger(); }; };
        auto popup = [this](const char* e) { return [this, e] { win->popup_action(e)->trigger(); }; };
        auto button = [this](const char* c) { return [this, c] { win->button(c)->click(); }; };
        // The keys are sent to the figure, with Control held.
        auto key = [this](Qt::Key k) { return [this, k] { QTest::keyClick(win->fig(), k, Qt::ControlModifier); }; };
        // The Save Both rows expect two titles, plot first: cancelling the image dialog does not
        // stop the question about the report.
        const Way ways[] = {
            {"Model > Save Plot", menu("Model", "Save Plot"), {kPlotTitle}},
            {"Spectrum > Save plot", menu("Spectrum", "Save plot"), {kPlotTitle}},
            {"pop-up Save Plot", popup("Save Plot"), {kPlotTitle}},
            {"button Save Plot", button("Save Plot"), {kPlotTitle}},
            {"Control-p", key(Qt::Key_P), {kPlotTitle}},
            {"Model > Save Report", menu("Model", "Save Report"), {kReportTitle}},
            {"pop-up Save Report", popup("Save Report"), {kReportTitle}},
            {"button Save Report", button("Save Report"), {kReportTitle}},
            {"Control-r", key(Qt::Key_R), {kReportTitle}},
            {"Model > Save Both", menu("Model", "Save Both"), {kPlotTitle, kReportTitle}},
            {"pop-up Save Both", popup("Save Both"), {kPlotTitle, kReportTitle}},
            {"Control-e", key(Qt::Key_E), {kPlotTitle, kReportTitle}},
            {"Spectrum > Save spectrum", menu("Spectrum", "Save spectrum"), {kSpectrumTitle}},
            {"pop-up Save Spectrum", popup("Save Spectrum"), {kSpectrumTitle}},
            {"Model > Save data", menu("Model", "Save data"), {kDataTitle}},
            {"pop-up Save Data", popup("Save Data"), {kDataTitle}},
        };
        for (const Way& w : ways) {
            dlg().clear_calls();
            w.start();  // every dialog is cancelled: nothing else may follow
            QStringList titles;
            // Anything other than a save dialog is kept in the list with a "box " prefix, so an
            // unexpected message makes the comparison fail instead of going unnoticed.
            for (const auto& c : dlg().calls()) titles << (c.kind == Kind::SaveFile ? c.title : QString("box ") + c.title);
            QVERIFY2(titles == w.titles, qPrintable(QString(w.name) + "\n" + dlg().transcript()));
        }

        struct Dialog {
            QString title;
            QStringList filters;
            QString extension;
        };
        // The rows must stay in the order of the four calls below, because they are matched by
        // index.
        const Dialog dialogs[] = {
            {kPlotTitle, {"PNG image (*.png)", "PDF (*.pdf)", "All files (*.*)"}, "png"},
            {kReportTitle, {"Text file (*.txt)", "JSON file (*.json)", "CSV file (*.csv)"}, "txt"},
            {kSpectrumTitle, {"Text file (*.txt)", "CSV file (*.csv)", "Excel file (*.xlsx)", "All files (*.*)"}, "txt"},
            {kDataTitle, {"Excel file (*.xlsx)", "All files (*.*)"}, "xlsx"},
        };
        dlg().clear_calls();
        win->save_plot();
        win->save_report();
        win->save_spectrum();
        win->save_data();
        const auto calls = dlg().calls(Kind::SaveFile);
        // Checked before the loop, so that a missing or extra dialog cannot send the index past
        // the table.
        QCOMPARE(calls.size(), std::size(dialogs));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i].title, dialogs[i].title);
            QCOMPARE(calls[i].filters, dialogs[i].filters);
            QCOMPARE(calls[i].default_extension, dialogs[i].extension);
        }
    }

    // Each chooser opens where the user last went for its kind of file (results beside the data
    // until an output folder is chosen), proposing a name made from the loaded file.
    void choosers_open_at_the_last_folder_of_their_kind_with_a_proposed_name() {
        // Normalised because the folders are compared as text, where a leftover ".." would count
        // as a difference.
        const QString data_dir = qpath(kSpectrum.parent_path().lexically_normal());
        const QString out_dir = qpath(out->path());
        // Reads the most recent call of either kind. It is meant for use right after a cancelled
        // chooser, since a message box following it would be the last call instead. The
        // placeholder avoids last() on an empty record.
        auto last_start = [this] { return dlg().calls().empty() ? QString("(none)") : dlg().last().start; };

        dlg().push_path(qpath(kSpectrum));
        win->load_data_with_profile(kProfile);
        QCOMPARE(dlg().calls(Kind::OpenFile).front().start, QString());  // nothing remembered yet
        dlg().clear_calls();
        win->save_plot();  // cancelled: remembers nothing
        // No output folder has been chosen yet, so the plot is offered beside the spectrum that
        // was just loaded.
        QCOMPARE(last_start(), data_dir + "/lorentz_linear_fit.png");

        // This save is accepted, and that is what makes the temporary folder the remembered place
        // for results.
        dlg().push_path(out_path("a.png"));
        win->save_plot();
        // Plot and spectrum share the output folder, while models and spectra to load stay with
        // the data. The save dialogs propose a file name; the open dialogs start at the bare
        // folder.
        const struct {
            const char* command;
            std::function<void()> run;
            QString start;
        } saves[] = {
            {"Save Plot", [this] { win->save_plot(); }, out_dir + "/lorentz_linear_fit.png"},
            {"Save Spectrum", [this] { win->save_spectrum(); }, out_dir + "/lorentz_linear_spectrum.txt"},
            {"Save Model", [this] { win->save_model(); }, data_dir + "/lorentz_linear_model.json"},
            {"Load Model", [this] { win->load_model(); }, data_dir},
            {"Load file", [this] { win->load_data_with_profile(kProfile); }, data_dir},
        };
        // No path is queued in this loop, so each chooser is cancelled and leaves the remembered
        // folders as they were for the next row.
        for (const auto& s : saves) {
            dlg().clear_calls();
            s.run();
            QVERIFY2(last_start() == s.start, qPrintable(QString(s.command) + ": " + last_start()));
        }

        // A model saved elsewhere moves the models' folder only.
        TempDir models;
        dlg().push_path(qpath(models.path() / "m.json"));
        win->save_model();
        dlg().clear_calls();
        win->load_model();
        QCOMPARE(last_start(), qpath(models.path()));
        dlg().clear_calls();
        win->save_spectrum();
        // The results folder did not follow the model to its new place.
        QCOMPARE(last_start(), out_dir + "/lorentz_linear_spectrum.txt");

        // A damaged memory is no memory: the choosers open at their defaults.
        write_bytes(RecentFolders::file(), "{\"spectra\": ");
        dlg().clear_calls();
        // The window has stayed open since the file was damaged, so the empty start below shows
        // that the memory is read again for each chooser and not kept from before.
        win->load_data_with_profile(kProfile);
        QCOMPARE(last_start(), QString());
    }

    void save_plot_writes_the_figure_at_300_dpi() {
        // No precondition: the initial empty figure is written too.
        dlg().push_path(out_path("empty.png"));
        win->save_plot();
        expect_only_box(Kind::Info, "Saved", "Plot saved to:\n" + out_path("empty.png"));
        // A file that cannot be decoded gives a null QImage of width 0, so this checks the content
        // and not just that a file exists.
        QVERIFY(QImage(out_path("empty.png")).width() > 0);

        fitted_workspace();
        dlg().push_path(out_path("fig.png"));
        win->save_plot();
        expect_only_box(Kind::Info, "Saved", "Plot saved to:\n" + out_path("fig.png"));
        const QImage img(out_path("fig.png"));
        // Compared with a fresh rendering at 300 dpi, so the test does not depend on a fixed
        // window size.
        QCOMPARE(img.size(), win->fig()->render_image(300, true).size());
        // PNG stores the resolution per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
        QCOMPARE(img.dotsPerMeterX(), 11811);  // 300 dots per inch

        dlg().clear_calls();
        dlg().push_path(out_path("fig.pdf"));
        win->save_plot();
        QVERIFY(read_bytes(fpath(out_path("fig.pdf"))).starts_with("%PDF"));

        // A name whose extension names no image form: the writer's own message, nothing written.
        dlg().clear_calls();
        dlg().push_path(out_path("fig.bmp"));
        win->save_plot();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QString("Save Plot Error"));
        QVERIFY2(boxes[0].text.contains("fig.bmp") && boxes[0].text.contains("unsupported"), qPrintable(boxes[0].text));
        // The refusal must not leave an empty or partial file behind.
        QVERIFY(!fs::exists(fpath(out_path("fig.bmp"))));
    }

    void save_report_by_extension_and_its_refusals() {
        load_spectrum();
        load_model();
        dlg().clear_calls();
        // The refusal comes before the file dialog, so the user is not asked for a name in vain;
        // the count of save dialogs below stays at zero.
        win->save_report();
        expect_only_box(Kind::Warning, "No Fit", "You must optimize the model first.");
        QCOMPARE(dlg().count(Kind::SaveFile), std::size_t(0));

        win->optimize_model();
        // The capitals in "r.TXT" show that the case of the extension does not matter, and "r.dat"
        // shows that an extension other than text or JSON gives the CSV form.
        const struct {
            const char* name;
            const char* starts;
        } forms[] = {
            {"r.TXT", "\n=== Component Parameters ===\n\n[Peak (Lorentzian)]\n  intensity: "},
            {"r.dat", "Component,Model,Peak_intensity,Peak_intensity_err,Peak_center,"},
            {"r.json", "{\n  \"components\": [\n    {\n      \"label\": \"Peak\","},
        };
        for (const auto& f : forms) {
            dlg().clear_calls();
            dlg().push_path(out_path(f.name));
            win->save_report();
            expect_only_box(Kind::Info, "Saved", "Report saved to:\n" + out_path(f.name));
            const std::string text = read_bytes(fpath(out_path(f.name)));
            QVERIFY2(text.starts_with(f.starts), text.c_str());
        }

        // Cancelled: nothing follows.
        dlg().clear_calls();
        // No path is queued, so the dialog counts as cancelled and neither a box nor a file may
        // follow.
        win->save_report();
        QVERIFY(dlg().boxes().empty());

        // The model gained parameters since the fit: no standard error to pair them with.
        Component extra;
        extra.model_name = "Linear";
        extra.label = "Extra";
        extra.set_param("slope", 0.0);
        extra.set_param("intercept", 1.0);
        // Added straight to the workspace, so the earlier fit still stands and the "No Fit" check
        // passes. The report then meets two parameters, slope and intercept, that the fit has no
        // errors for.
        ws().components.push_back(extra);
        dlg().clear_calls();
        dlg().push_path(out_path("more.txt"));
        win->save_report();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QString("Save Report Error"));
        QVERIFY(!boxes[0].text.isEmpty());
        // The failure must show before anything is written.
        QVERIFY(!fs::exists(fpath(out_path("more.txt"))));
    }

    void save_both_asks_for_the_report_after_the_image_is_cancelled_or_fails() {
        fitted_workspace();
        // The empty path answers the first dialog as cancelled. If it were left out, the image
        // dialog would take "r.txt" and the report would get nothing.
        dlg().push_path(QString());  // the image dialog cancelled
        dlg().push_path(out_path("r.txt"));
        win->save_both();
        QCOMPARE(dlg().count(Kind::SaveFile), std::size_t(2));
        // One box in all: the cancelled image is passed over silently.
        expect_only_box(Kind::Info, "Saved", "Report saved to:\n" + out_path("r.txt"));
        QVERIFY(fs::exists(fpath(out_path("r.txt"))));

        dlg().clear_calls();
        // Here the image fails instead of being cancelled, so its error box comes first and the
        // report's confirmation second.
        dlg().push_path(out_path("f.bmp"));
        dlg().push_path(out_path("r2.txt"));
        win->save_both();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].title, QString("Save Plot Error"));
        QCOMPARE(boxes[1].text, "Report saved to:\n" + out_path("r2.txt"));

        dlg().clear_calls();
        dlg().push_path(out_path("f.png"));
        dlg().push_path(out_path("r3.csv"));
        win->save_both();
        // When both succeed, each file has its own confirmation; they are not merged into one.
        QCOMPARE(dlg().boxes().size(), std::size_t(2));
        QVERIFY(fs::exists(fpath(out_path("f.png"))) && fs::exists(fpath(out_path("r3.csv"))));
    }

    void save_spectrum_writes_the_displayed_spectrum() {
        win->save_spectrum();
        // The refusal is titled "Save Data" although the command saves a spectrum.
        expect_only_box(Kind::Warning, "Save Data", "No spectrum to save. Load/zoom some data first.");
        QCOMPARE(dlg().count(Kind::SaveFile), std::size_t(0));

        load_spectrum();
        win->_apply_zoom_and_disable(500, 540);
        Json p = Json::object();
        p.set("window_size", 5);
        win->apply_filter("moving_average", p);
        // Guards the check below: if no filtered copy existed, finding the unfiltered values in
        // the file would prove nothing.
        QVERIFY(ws().filtered_data);
        dlg().clear_calls();
        dlg().push_path(out_path("s.txt"));
        win->save_spectrum();
        expect_only_box(Kind::Info, "Saved", "Spectrum saved to:\n" + out_path("s.txt"));
        // The zoomed spectrum as displayed, not its filtered copy; whole-number X without a point.
        const std::string text = read_bytes(fpath(out_path("s.txt")));
        QVERIFY2(text.starts_with("500\t334.3512\n502\t348.2885\n"), text.c_str());
        QVERIFY2(text.ends_with("540\t347.0292\n"), text.c_str());
        // Both ends of the zoom are kept: (540 - 500) / 2 + 1 = 21 points, one line each and no
        // header line.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 21);

        dlg().clear_calls();
        dlg().push_path(out_path("s.xlsx"));
        win->save_spectrum();
        // The workbook does have a header, so the same 21 points take 22 rows.
        QCOMPARE(read_workbook_sheet(fpath(out_path("s.xlsx")), SheetSelector::named("Sheet1")).row_count, 22u);

        dlg().clear_calls();
        dlg().push_path(out_path("s.xls"));
        win->save_spectrum();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QString("Save Error"));
        // The fixed first line is 25 characters long with its line break, so a longer text means
        // that the reason follows it.
        QVERIFY2(boxes[0].text.startsWith("Could not save spectrum:\n") && boxes[0].text.size() > 25,
                 qPrintable(boxes[0].text));
        QVERIFY(!fs::exists(fpath(out_path("s.xls"))));
    }

    void save_data_refusals_and_the_workbook() {
        // Data are checked first and the model second, which is why the same command gives a
        // different refusal once a spectrum is loaded.
        win->save_data();
        expect_only_box(Kind::Warning, "Save Data", "No data to save. Load/zoom some data first.");
        load_spectrum();
        dlg().clear_calls();
        win->save_data();
        expect_only_box(Kind::Warning, "Save Data", "No composite model defined. Build a model first.");
        QCOMPARE(dlg().count(Kind::SaveFile), std::size_t(0));

        // No filter: the "Filtered" column is there with its header only.
        load_model();
        dlg().clear_calls();
        dlg().push_path(out_path("d.xlsx"));
        win->save_data();
        expect_only_box(Kind::Info, "Saved", "Displayed data saved to:\n" + out_path("d.xlsx"));
        const SheetTable plain = read_workbook_sheet(fpath(out_path("d.xlsx")), SheetSelector::named("All_data"));
        // The spectrum has (640 - 400) / 2 + 1 = 121 points. The sheet has ten data rows for each
        // of them, plus the header: 1211 rows.
        QCOMPARE(plain.row_count, 1u + 10u * 121u);
        QCOMPARE(plain.rows[0].find(2)->text, std::string("Filtered"));
        // An empty cell is absent from the row, so find() gives null instead of a cell with empty
        // text.
        QVERIFY(!plain.rows[1].find(2));

        // With a filter in force its curve fills the column.
        Json p = Json::object();
        p.set("window_size", 3);
        win->apply_filter("moving_average", p);
        dlg().clear_calls();
        dlg().push_path(out_path("f.xlsx"));
        win->save_data();
        const SheetTable filtered = read_workbook_sheet(fpath(out_path("f.xlsx")), SheetSelector::named("All_data"));
        QVERIFY(filtered.rows[1].find(2) && filtered.rows[1].find(2)->kind == SheetCell::Kind::Number);
        // Row 0 is the header, so row 1 holds the first point and must match the first filtered
        // value.
        QCOMPARE(filtered.rows[1].find(2)->number, ws().filtered_data->y.values[0]);

        dlg().clear_calls();
        dlg().push_path(out_path("d.csv"));
        win->save_data();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QString("Save Error"));
        // As with the spectrum, the fixed part is 16 characters with its line break, and the
        // reason must come after it.
        QVERIFY2(boxes[0].text.startsWith("Could not save:\n") && boxes[0].text.size() > 16, qPrintable(boxes[0].text));
        QVERIFY(!fs::exists(fpath(out_path("d.csv"))));
    }

    // The same fit through the window and through `varelix-cli fit`: zoom, filter, model file,
    // then the three report forms and the model file, byte for byte.
    void reports_match_the_command_line_fit() {
        load_spectrum();
        // The zoom limits, the filter and its window size are repeated as arguments of the command
        // line below. Change them in both places, or the outputs will differ.
        win->_apply_zoom_and_disable(450, 600);
        Json p = Json::object();
        p.set("window_size", 3);
        win->apply_filter("moving_average", p);
        load_model();
        dlg().clear_calls();
        win->optimize_model();
        // Copied now, before the saves below add boxes of their own; its text is compared with the
        // program's output later.
        const auto fit_boxes = dlg().boxes();
        QVERIFY2(fit_boxes.size() == 1 && fit_boxes[0].title == "Fit Complete", qPrintable(dlg().transcript()));
        for (const char* name : {"gui.txt", "gui.json", "gui.csv"}) {
            // The three reports and the model come from one fit in the window, so a difference
            // between them cannot stem from refitting.
            dlg().push_path(out_path(name));
            win->save_report();
        }
        dlg().push_path(out_path("gui_model.json"));
        win->save_model();

        const ProgramRun run = run_program(
            VARELIX_CLI, {"fit", "--model", path_to_utf8(kModel), "--profile", kProfile, "--xmin", "450", "--xmax",
                          "600", "--filter", "moving_average", "--param", "window_size=3", path_to_utf8(kSpectrum),
                          "--model-out", out_path("cli_model.json").toStdString()});
        QVERIFY2(run.status == 0, run.err.c_str());
        // The program prints the same summary as the "Fit Complete" box, with a closing line break
        // added.
        QCOMPARE(QString::fromStdString(run.out), fit_boxes[0].text + "\n");
        // The program is run again for each form, with the extension choosing the format as it
        // does in the window. This also requires repeated fits to give identical bytes.
        for (const char* form : {"txt", "json", "csv"}) {
            const std::string cli = out_path(std::string("cli.") + form).toStdString();
            const ProgramRun r = run_program(
                VARELIX_CLI, {"fit", "--model", path_to_utf8(kModel), "--profile", kProfile, "--xmin", "450", "--xmax",
                              "600", "--filter", "moving_average", "--param", "window_size=3",
                              path_to_utf8(kSpectrum), "--report", cli});
            QVERIFY2(r.status == 0, r.err.c_str());
            const std::string gui = read_bytes(fpath(out_path(std::string("gui.") + form)));
            // Two empty files would compare equal, so the window's report must have content before
            // the comparison means anything.
            QVERIFY(!gui.empty());
            QVERIFY2(read_bytes(utf8_to_path(cli)) == gui, form);
        }
        // Compared as raw bytes, so number formatting, key order and line ends must agree as well
        // as the fitted values.
        QVERIFY(read_bytes(fpath(out_path("cli_model.json"))) == read_bytes(fpath(out_path("gui_model.json"))));
    }
};

// As in the other test program, this supplies main(). Slots run in the order they are declared,
// but none relies on an earlier one, since init() opens a new window each time.
QTEST_MAIN(TestExportCommands)
#include "test_export_commands.moc"
