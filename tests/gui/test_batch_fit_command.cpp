// Advanced > "Batch analysis" offscreen: the refusals before anything is created, the profile
// chooser, the folder prompt, the progress window, the files written, the closing boxes and
// the workspace after the run (finished, cancelled, nothing fitted).
#include <filesystem>
#include <memory>
#include <string>

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/config/file_utils.h"
#include "core/io/workbook_reader.h"
#include "core/model/model_file.h"
#include "core/processing/batch_fit.h"
#include "gui/main_window.h"
#include "gui/profile_chooser.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// The Lorentzian of tests/data/cli, and the same spectrum 4 higher along X.
std::string spectrum(double shift) {
    // Writes 121 points, X from 400 to 640 in steps of 2. The peak sits at 520 + shift with a half
    // width of 4: for shift 0, x = 520 gives u = 0 and about 1591.5 + 280 on the sloping line,
    // while x = 516 gives u = -1 and half that peak height.
    std::string out;
    for (int i = 0; i <= 120; ++i) {
        const double x = 400 + 2 * i;
        const double u = (x - 520 - shift) / 4;
        out += num::shortest(x) + " " + num::shortest(20000 / (M_PI * 4 * (1 + u * u)) + 0.25 * x + 150) + "\n";
    }
    return out;
}

}  // namespace

// Each test slot gets its own window and its own temporary folder, because Qt Test runs init and
// cleanup around every slot. A test calls prepare to fill the workspace and the folder, changes
// what its case needs, and lets run script the dialog answers and trigger the menu entry. The
// checks then read three places: the recorded dialogs, the files under root() and the workspace.
// No state passes from one slot to the next.
class TestBatchFitCommand : public QObject, public MainWindowFixture {
    Q_OBJECT

    std::unique_ptr<TempDir> folder;

    // Needs the folder made in init, since the pointer is null before that.
    void input(const std::string& name, const std::string& text) { write_bytes(folder->path() / name, text); }
    // A loaded spectrum, the zoom range 450 to 600 and the Lorentzian model.
    void prepare() {
        // The loaded spectrum ends at X = 300, outside the zoom range, so points at 450 and above
        // seen after a run can only come from a batch file.
        load("main.txt", "100 1\n200 2\n300 3\n");
        ws().batch_xlim = XRange{450, 600};
        ws().components = load_model_file(data_file("cli/lorentz_linear_model.json"));
        input("a.txt", spectrum(0));
        // The upper-case extension must be accepted as .txt, and 'B' sorts before 'a' by character
        // code, so this file is fitted first. The order B.TXT, a.txt, broken.txt is what the later
        // checks rely on.
        input("B.TXT", spectrum(4));
        input("broken.txt", "no numbers here\n");
        input("other.csv", "1,2\n");
    }
    void run(const QString& profile = kGenericProfile) {
        ChooserSeen seen;
        // Both answers are set up before the trigger, because the menu action runs the whole batch
        // before it returns. A failed check in this helper returns from the helper alone, and the
        // calling test goes on.
        answer_profile_chooser(profile, &seen);
        dlg().push_path(qpath(folder->path()));
        win->menu_action("Advanced", "Batch analysis")->trigger();
        QVERIFY(seen.opened);
        QCOMPARE(seen.title, QStringLiteral("Batch Fit"));
        QCOMPARE(seen.button, QStringLiteral("Run Batch Fit"));
        QCOMPARE(seen.size, QSize(190, 120));
    }
    // The number is 1 because every test starts with a new folder and runs the batch in it once.
    fs::path root() const { return folder->path() / "batch_fit_results_1"; }

private slots:
    void init() {
        open_window(QString::fromLatin1(VERSION));
        folder = std::make_unique<TempDir>();
    }
    void cleanup() {
        // The reverse of init: the window goes before the folder it worked in is released.
        close_window();
        folder.reset();
    }

    void refused_without_zoom_range_or_model_before_anything_is_made() {
        prepare();
        // One condition is missing at a time. First the range is absent with a model present, and
        // no chooser answer is scripted because the refusal has to come before the chooser.
        ws().batch_xlim.reset();
        win->menu_action("Advanced", "Batch analysis")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Fit"));
        QVERIFY(dlg().last().text.startsWith(QStringLiteral("The batch fit needs a zoom range")));
        ws().batch_xlim = XRange{450, 600};
        ws().components.clear();
        // Enters below the chooser with the profile already given, so the check for a model is
        // reached without a dialog to answer.
        win->_do_batch_fit_profile(kGenericProfile);
        QCOMPARE(dlg().last().text, QStringLiteral("No model components defined."));
        QVERIFY(dlg().calls(Kind::Folder).empty());
        QVERIFY(!fs::exists(root()));
    }

    void a_run_fits_each_file_from_the_last_fit_and_reports() {
        prepare();
        // A copy, not a reference, so that it still holds the values from before the run when
        // raw_data is compared at the end.
        const Spectrum raw = *ws().raw_data;
        run();
        QCOMPARE(dlg().calls(Kind::Folder).at(0).title, QStringLiteral("Select folder for batch fit (Generic_TXT)"));

        const auto windows = dlg().progress_windows();
        QCOMPARE(windows.size(), size_t(1));
        QCOMPARE(windows[0].title, QStringLiteral("Batch fitting…"));
        // Three files match: other.csv is left out, but broken.txt counts although it cannot be
        // read.
        QCOMPARE(windows[0].maximum, 3);
        QVERIFY(windows[0].cancellable && windows[0].finished);
        // The label names the file being started, while the values below count files finished. The
        // unreadable file advances the bar too, so it ends at its maximum.
        QCOMPARE(windows[0].labels, (QStringList{"Starting batch fit…", "Fitting B.TXT (1/3)", "Fitting a.txt (2/3)",
                                                 "Fitting broken.txt (3/3)"}));
        QCOMPARE(windows[0].values, (std::vector<int>{1, 2, 3}));

        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Fit Complete"));
        QCOMPARE(dlg().last().text, QStringLiteral("Batch fitting finished!\n\nSaved 2 fit results to:\n") +
                                        qpath(root() / "batch_summary.xlsx") + QStringLiteral("\nSaved plots under:\n") +
                                        qpath(root() / "plots"));
        // The file that could not be read, with its reason, as the box's details.
        QVERIFY2(dlg().last().details.startsWith(QStringLiteral("Skipped 1 of 3 files:\nbroken.txt: Could not load file")),
                 qPrintable(dlg().last().details));
        // One line break means two lines: the heading and a single skipped file.
        QCOMPARE(dlg().last().details.count('\n'), 1);
        QVERIFY2(dlg().count(Kind::Warning) == 0, qPrintable(dlg().transcript()));

        // The images: the main figure's size at 150 dpi, cropped to the drawing.
        const QImage img(qpath(root() / "plots" / "a.txt.png"));
        // The factor 1.5 scales the figure's pixel size to the saved resolution. A figure 800 wide
        // gives 1200, and cropping may then leave any width from 601 to 1200.
        const QSize full = win->fig()->pixel_size() * 1.5;
        QVERIFY(!img.isNull() && img.width() <= full.width() && img.width() > full.width() / 2);
        QVERIFY(fs::exists(root() / "plots" / "B.TXT.png"));
        // Exactly two images: the file that failed to load leaves none.
        QCOMPARE(std::distance(fs::directory_iterator(root() / "plots"), fs::directory_iterator()), 2);

        // After the run: the last file read and cut, the model with its fit; the rest as it was.
        const SheetTable t = read_workbook_sheet(root() / "batch_summary.xlsx", SheetSelector::at(0));
        // A heading row plus one row for each fitted file, in the order fitted, so rows[2] belongs
        // to a.txt.
        QCOMPARE(t.row_count, 3u);
        QCOMPARE(QString::fromStdString(t.rows[2].find(0)->text), QStringLiteral("a.txt"));
        QCOMPARE(ws().filename.value_or(""), std::string("a.txt"));
        // X = 450 is a point of the file (400 + 2 * 25), so this also shows that the lower limit
        // of the range is included.
        QCOMPARE(ws().display_data->x.values.front(), 450.0);
        QCOMPARE(ws().raw_data->x.values, raw.x.values);
        QVERIFY(ws().batch_xlim == XRange(450, 600));
        // Exact equality: the workbook must hold the centre as fitted, without rounding, and the
        // workspace model must be that of the last file.
        QCOMPARE(*ws().components[0].find_param("center"), t.rows[2].find(6)->number);
        QVERIFY(!ws().fit_statistic && !ws().param_uncertainties);
        QVERIFY(!ws().filtered_data);
    }

    void cancel_keeps_the_files_done_and_says_so() {
        prepare();
        // Cancel takes effect between files: B.TXT is finished and saved, and a.txt is never
        // started.
        dlg().press_cancel_at(1);
        run();
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Batch Fit"));
        QVERIFY2(dlg().last().text.startsWith(QStringLiteral("Batch fitting was cancelled after 1 of 3 files.\n\nSaved 1 "
                                                             "fit results to:\n")),
                 qPrintable(dlg().last().text));
        QVERIFY(fs::exists(root() / "plots" / "B.TXT.png"));
        QVERIFY(!fs::exists(root() / "plots" / "a.txt.png"));
        // The heading and the row of B.TXT.
        QCOMPARE(read_workbook_sheet(root() / "batch_summary.xlsx", SheetSelector::at(0)).row_count, 2u);
        QCOMPARE(ws().filename.value_or(""), std::string("B.TXT"));
    }

    void nothing_fitted_or_no_files_leave_no_workbook() {
        prepare();
        // A failing filter warns once per file; inverted bounds make every fit fail.
        Json bad = Json::object();
        bad.set("window_size", -3);
        ws().active_filter = ActiveFilter{"median_filter", bad};
        // The lower bound 540 lies above the upper bound 500.
        ws().components[0].set_bounds("center", BoundPair{540.0, 500.0});
        // Copied after the bounds are changed, so the comparison at the end covers them as well.
        const std::vector<Component> before = ws().components;
        run();
        const auto boxes = dlg().boxes();
        // Two filter warnings and the closing box. broken.txt fails on loading, before a filter
        // could be applied to it, and so adds no warning.
        QCOMPARE(boxes.size(), size_t(3));
        QCOMPARE(boxes[0].title, QStringLiteral("Filter Warning"));
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("Could not reapply filter to B.TXT: ")));
        QVERIFY(boxes[1].text.startsWith(QStringLiteral("Could not reapply filter to a.txt: ")));
        QCOMPARE(boxes[2].kind, Kind::Warning);
        QCOMPARE(boxes[2].title, QStringLiteral("Batch Fit"));
        QCOMPARE(boxes[2].text, QStringLiteral("No successful fits to save."));
        const QStringList skipped = boxes[2].details.split('\n');
        QCOMPARE(skipped.size(), 4);
        QCOMPARE(skipped[0], QStringLiteral("Skipped 3 of 3 files:"));
        QVERIFY2(skipped[1].startsWith("B.TXT: ") && skipped[2].startsWith("a.txt: ") && skipped[3].startsWith("broken.txt: "),
                 qPrintable(boxes[2].details));
        QVERIFY(!fs::exists(root() / "batch_summary.xlsx"));
        QVERIFY(ws().components == before);
        QVERIFY(ws().active_filter);

        // A folder without files of the kind: its box, and the results folder stays empty.
        TempDir csv_only;
        write_bytes(csv_only / "x.csv", "1,2\n");
        // The earlier boxes are cleared so that last() can only answer for this second run, and
        // the window count is taken afterwards as the base for the comparison below.
        dlg().clear_calls();
        const std::size_t windows = dlg().progress_windows().size();
        ChooserSeen seen;
        answer_profile_chooser(kGenericProfile, &seen);
        dlg().push_path(qpath(csv_only.path()));
        win->open_batch_fit_window();
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().text, QStringLiteral("No .txt files found in the selected folder."));
        // The folders are made before the search for files comes up empty, so they exist even
        // though no progress window was opened.
        QVERIFY(fs::is_directory(csv_only / "batch_fit_results_1" / "plots"));
        QCOMPARE(dlg().progress_windows().size(), windows);
    }
};

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestBatchFitCommand)
#include "test_batch_fit_command.moc"
