// The main window offscreen: its menus and panels, the load path into the main and compare
// slots, the zoom cut, failed loads, the About menu, the key bindings and the resize step.
#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <qcustomplot.h>

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "gui/app_settings.h"
#include "gui/load_data_dialog.h"
#include "gui/main_window.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// File type that load_via_menu has the Load Data dialog use. The name comes back inside expected
// texts such as "Load data (Generic_TXT)" and "Failed to load data (Generic_TXT): ", which are
// written out as literals, so a change here has to be made there too.
const char* kProfile = "Generic_TXT";

// Five points at X = 100 ... 104.
const char* kSpectrumA = "100 1\n101 2\n102 3\n103 4\n104 5\n";
// Four points against the five of kSpectrumA, with other X values, so a check on X or on the
// number of points shows which file reached which slot. 101 and 103 lie exactly on the limits used
// by the zoom test.
const char* kSpectrumB = "100.5 10\n101 20\n103 30\n103.5 40\n";

// Has to be called before the action that opens the dialog, because trigger() does not come back
// until the modal dialog is closed. The lambda keeps the pointer, so the flag must outlive the
// dialog.
void press_cancel_in_dialog(bool* seen) {
    when_modal_opens([seen](QWidget* w) {
        auto* d = qobject_cast<LoadDataDialog*>(w);
        // Some other modal widget leaves *seen false, which tells the caller that the Load Data
        // dialog was not the one that opened.
        if (!d) return;
        *seen = true;
        d->cancel_button()->click();
    });
}

// Entry texts of a menu, "-" for a separator.
QStringList entries(const QMenu* menu) {
    QStringList out;
    // The text is taken raw, with the accelerator after the tab, so an expected list has to say
    // "Save Model\tCtrl+m" and not "Save Model". Separators are kept as entries so that the
    // grouping is compared along with the order.
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace

// Every test gets a window of its own, opened in init() and closed in cleanup(), so workspace and
// figure start fresh each time. The tests act through menu entries, buttons and keys, then read
// the workspace, the figure and the dialog calls recorded by dlg(). QObject has to stay the first
// base, as moc requires.
class TestMainWindow : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Loads `text` through File > "Load file" and the Load Data dialog.
    void load_via_menu(const std::string& name, const char* text) {
        // The path for the file chooser and the handler for the Load Data dialog are both put in
        // place before the trigger, since the whole exchange runs inside that one call.
        dlg().push_path(env->write_file(name, text));
        bool seen = false;
        press_load_in_dialog(kProfile, &seen);
        win->menu_action("File", "Load file")->trigger();
        // A failing QVERIFY returns from this helper only. The calling test is marked as failed
        // but goes on to its own next statement.
        QVERIFY(seen);
    }

private slots:
    // Qt Test runs this before each test function, and before each data row of menu_entries. The
    // version passed in is the one about_menu_boxes looks for in the About text.
    void init() { open_window(QString::fromLatin1(VERSION)); }
    void cleanup() { close_window(); }

    void window_title_and_menu_bar() {
        QCOMPARE(win->windowTitle(), QStringLiteral("Varelix"));
        // Masks out the one bit, so other window state flags do not matter.
        QVERIFY(win->windowState() & Qt::WindowMaximized);
        QStringList titles;
        for (QAction* a : win->menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, (QStringList{"File", "Spectrum", "Model", "Advanced", "About"}));
    }

    void menu_entries_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("File") << "File"
                              << QStringList{"Load file", "-", "Manage file types", "Export file types",
                                             "Import file types"};
        QTest::newRow("Spectrum") << "Spectrum"
                                  << QStringList{"Update plot", "-", "Compare spectrum", "Delete compare", "-",
                                                 "Spectrum filtering", "Subtract minimum", "Subtract linear",
                                                 "Subtract spectrum", "Spectrum normalization", "Baseline\u2026",
                                                 "Remove spikes\u2026", "-",
                                                 "Batch filtering", "Batch minimum subtraction",
                                                 "Batch linear subtraction", "Batch spectrum subtration",
                                                 "Batch spectrum normalization", "Batch baseline subtraction\u2026",
                                                 "Batch spike removal\u2026", "-", "Save spectrum", "Save plot",
                                                 "-", "Modify plot config file", "Save plot config file",
                                                 "Load plot config file"};
        QTest::newRow("Model") << "Model"
                               << QStringList{"Build/Edit Model\tCtrl+b", "-", "Save Model\tCtrl+m",
                                              "Load Model\tCtrl+l", "Clear Model", "-", "Optimize Model\tCtrl+f",
                                              "Enable/Disable Model", "Fit Results", "-", "Save Plot\tCtrl+p",
                                              "Save Report\tCtrl+r", "Save Both\tCtrl+e", "Save data"};
        QTest::newRow("Advanced") << "Advanced"
                                  << QStringList{"Batch analysis", "1D Map analysis", "2D Map analysis", "-",
                                                 "Excel plot", "PCA"};
        QTest::newRow("About") << "About" << QStringList{"About", "Help", "Report bug"};
    }
    void menu_entries() {
        QFETCH(QString, menu);
        QFETCH(QStringList, expected);
        // findChild() searches by object name, so this also requires that each menu is named after
        // its title.
        auto* m = win->menuBar()->findChild<QMenu*>(menu);
        QVERIFY(m);
        QVERIFY(!m->isTearOffEnabled());
        QCOMPARE(entries(m), expected);
        // Every entry is reachable by its text without the accelerator.
        for (const QString& e : expected) {
            if (e == "-") continue;
            // Keeps the part before the tab: "Save Model\tCtrl+m" gives "Save Model", and an entry
            // without a tab comes back whole. The same short name must be the action's object
            // name, which the enabled-state test builds its keys from.
            const QString name = e.section('\t', 0, 0);
            QAction* a = win->menu_action(menu, name);
            QVERIFY2(a, qPrintable(name));
            QCOMPARE(a->objectName(), name);
            // Accelerators are display text only; the key bindings do the work.
            QVERIFY(a->shortcut().isEmpty());
        }
    }

    void only_built_entries_are_enabled() {
        // Keys are the menu title, a slash and the object name. Entries with a slash of their own,
        // such as "Model/Build/Edit Model", cause no trouble because a key is only compared whole
        // and never split.
        const QStringList enabled{"File/Load file",          "Spectrum/Update plot",
                                  "File/Manage file types", "File/Export file types", "File/Import file types",
                                  "Spectrum/Compare spectrum", "Spectrum/Delete compare",
                                  "Spectrum/Save plot config file", "Spectrum/Load plot config file",
                                  "Spectrum/Spectrum filtering", "Spectrum/Subtract minimum",
                                  "Spectrum/Subtract linear", "Spectrum/Subtract spectrum",
                                  "Spectrum/Spectrum normalization", "Spectrum/Baseline\u2026",
                                  "Spectrum/Remove spikes\u2026", "Spectrum/Batch filtering",
                                  "Spectrum/Batch minimum subtraction", "Spectrum/Batch linear subtraction",
                                  "Spectrum/Batch spectrum subtration", "Spectrum/Batch spectrum normalization",
                                  "Spectrum/Batch baseline subtraction\u2026", "Spectrum/Batch spike removal\u2026",
                                  "Spectrum/Modify plot config file",
                                  "Model/Build/Edit Model", "Model/Save Model", "Model/Load Model",
                                  "Model/Clear Model", "Model/Optimize Model", "Model/Enable/Disable Model",
                                  "Model/Save Plot", "Model/Save Report", "Model/Save Both", "Model/Save data",
                                  "Spectrum/Save spectrum", "Spectrum/Save plot",
                                  "Advanced/Batch analysis",
                                  "Advanced/1D Map analysis",
                                  "Advanced/Excel plot",
                                  "Advanced/PCA",
                                  "About/About",             "About/Help",
                                  "About/Report bug",        "Advanced/2D Map analysis"};
        for (QAction* top : win->menuBar()->actions()) {
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator()) continue;
                const QString key = top->text() + "/" + a->objectName();
                // The comparison works in both directions: an enabled entry that is not listed
                // fails just like a listed one that is disabled. Whoever adds a menu entry that
                // starts out enabled has to add it to the list.
                QVERIFY2(a->isEnabled() == enabled.contains(key), qPrintable(key));
            }
        }
    }

    void popup_menu_entries_and_right_click() {
        QCOMPARE(entries(win->popup_menu()),
                 (QStringList{"Update plot", "Plot config file", "-", "Copy to Clipboard", "Save Plot", "Save Report",
                              "Save Both", "Save Data", "Save Spectrum"}));
        for (QAction* a : win->popup_menu()->actions()) {
            if (a->isSeparator()) continue;
            // Every pop-up entry does its work now.
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        }
        QVERIFY(!win->popup_menu()->isVisible());
        // Emitting the signal stands in for a right click on the figure. The menu is still visible
        // when the emit returns, so the handler has to show it without waiting for a choice; a
        // blocking exec() would hold the test here.
        emit win->fig()->customContextMenuRequested(QPoint(20, 20));
        QVERIFY(win->popup_menu()->isVisible());
        win->popup_menu()->close();
    }

    void left_panel_order() {
        QStringList items;
        QLayout* layout = win->left_panel()->layout();
        // Walks the layout from first to last and turns each widget into a short text. Stretches
        // and spacers have no widget and are skipped, so changes in spacing do not affect the
        // result.
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (!w) continue;
            // The order of the branches matters. QLabel derives from QFrame, so the frame branch
            // also asks for the HLine shape and lets labels through, and the logo is picked out
            // before the general label branch. A disabled button would read "button Load (off)";
            // the expected list has no such text, so all the buttons must be enabled.
            if (auto* b = qobject_cast<QPushButton*>(w)) items << "button " + b->text() + (b->isEnabled() ? "" : " (off)");
            else if (auto* f = qobject_cast<QFrame*>(w); f && f->frameShape() == QFrame::HLine) items << "-";
            else if (w == win->logo_label()) items << "logo";
            else if (auto* l = qobject_cast<QLabel*>(w)) items << "label " + l->text();
        }
        QCOMPARE(items, (QStringList{"logo", "label Analysis Workflow", "-", "button Load", "-", "button Zoom",
                                     "button Reset Zoom", "-", "button Built/Edit Model",
                                     "button Optimize Model", "-", "button Save Plot",
                                     "button Save Report"}));
        QCOMPARE(win->left_panel()->width(), 250);
        // The test install folder has no logo image: the label stays empty.
        QVERIFY(win->logo_label()->pixmap().isNull());
    }

    void logo_is_scaled_to_100_px() {
        // The source is 3:2 on purpose: 300 x 200 has to come out as 100 x 100, which shows that
        // the logo is stretched to a square and not fitted with its proportions kept.
        QImage logo(300, 200, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        QVERIFY(logo.save(QString::fromStdString(path_to_utf8(env->package_dir() / "just_logo_nobcg.png"))));
        // A second window is needed because the fixture's own was built in init(), before the
        // image existed in the package folder.
        MainWindow w(QStringLiteral("x"));
        QCOMPARE(w.logo_label()->pixmap().size(), QSize(100, 100));
        const QColor centre = w.logo_label()->pixmap().toImage().pixelColor(50, 50);
        QCOMPARE(centre, QColor(Qt::red));
    }

    void load_into_main_slot() {
        QCOMPARE(win->fig()->graphCount(), 0);
        load_via_menu("a.txt", kSpectrumA);
        const auto& chooser = dlg().calls(Kind::OpenFile);
        QCOMPARE(chooser.size(), size_t(1));
        QCOMPARE(chooser[0].title, QStringLiteral("Load data (Generic_TXT)"));
        QCOMPARE(chooser[0].filters, (QStringList{"TXT files (*.txt)", "All files (*.*)"}));
        const Workspace& ws = win->workspace();
        // Only the file name is stored, without its folder. value_or("") turns a missing name into
        // a failed comparison with readable output.
        QCOMPARE(ws.filename.value_or(""), std::string("a.txt"));
        QCOMPARE(xs(ws.raw_data), (std::vector<double>{100, 101, 102, 103, 104}));
        // No zoom range is set here, so nothing is cut and the displayed spectrum has all five raw
        // points.
        QCOMPARE(xs(ws.display_data), xs(ws.raw_data));
        QVERIFY(ws.x_data && ws.y_data);
        QCOMPARE(ws.y_data->values, (std::vector<double>{1, 2, 3, 4, 5}));
        QVERIFY(!ws.filtered_data);
        QVERIFY(!ws.compare_data);
        QVERIFY(win->fig()->graphCount() >= 1);
        // The file chooser was recorded as an OpenFile call above, yet boxes() is empty: it holds
        // message boxes, while calls() holds the chooser as well.
        QVERIFY(dlg().boxes().empty());
        QVERIFY(win->ax());
    }

    void load_button_opens_the_dialog() {
        dlg().push_path(env->write_file("a.txt", kSpectrumA));
        bool seen = false;
        press_load_in_dialog(kProfile, &seen);
        win->button("Load")->click();
        QVERIFY(seen);
        QVERIFY(win->workspace().display_data);
    }

    void cancelled_chooser_changes_nothing() {
        load_via_menu("a.txt", kSpectrumA);
        // With the flag set, a successful load would go to the compare slot. Cancelling must
        // neither use up the flag nor touch either spectrum, which the checks below confirm.
        win->workspace().compare_trigger = true;
        bool seen = false;
        press_load_in_dialog(kProfile, &seen);  // no path queued: the chooser is cancelled
        win->menu_action("File", "Load file")->trigger();
        QVERIFY(seen);
        QVERIFY(win->workspace().compare_trigger);
        QVERIFY(!win->workspace().compare_data);
        QCOMPARE(win->workspace().filename.value_or(""), std::string("a.txt"));
    }

    void compare_then_cancel_then_load_file_goes_to_compare() {
        load_via_menu("a.txt", kSpectrumA);
        bool cancelled = false;
        press_cancel_in_dialog(&cancelled);
        win->menu_action("Spectrum", "Compare spectrum")->trigger();
        QVERIFY(cancelled);
        // The request to compare outlives the cancelled dialog. That is why the plain "Load file"
        // that follows puts b.txt in the compare slot and leaves a.txt as the main spectrum.
        QVERIFY(win->workspace().compare_trigger);

        load_via_menu("b.txt", kSpectrumB);
        const Workspace& ws = win->workspace();
        // A successful load uses up the flag, so it works for one file only; c.txt further down
        // goes to the main slot again.
        QVERIFY(!ws.compare_trigger);
        QCOMPARE(ws.compare_filename.value_or(""), std::string("b.txt"));
        QCOMPARE(xs(ws.compare_data), (std::vector<double>{100.5, 101, 103, 103.5}));
        QCOMPARE(xs(ws.compare_data_raw), xs(ws.compare_data));
        QCOMPARE(ws.filename.value_or(""), std::string("a.txt"));
        QCOMPARE(xs(ws.display_data), (std::vector<double>{100, 101, 102, 103, 104}));

        // A new main spectrum keeps the compare spectrum.
        load_via_menu("c.txt", kSpectrumA);
        QCOMPARE(win->workspace().filename.value_or(""), std::string("c.txt"));
        QCOMPARE(win->workspace().compare_filename.value_or(""), std::string("b.txt"));
    }

    void compare_with_nothing_loaded_warns() {
        win->menu_action("Spectrum", "Compare spectrum")->trigger();
        // Counts calls of every kind, so the warning is the only thing shown and no file chooser
        // was opened either.
        QCOMPARE(dlg().calls().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Compare spectrum"));
        QCOMPARE(dlg().last().text, QStringLiteral("Load the spectrum to compare with first"));
        // The flag must stay off after the refusal; otherwise the first spectrum loaded afterwards
        // would land in the compare slot with no main spectrum beside it.
        QVERIFY(!win->workspace().compare_trigger);
    }

    void zoom_range_cuts_new_spectra_keeping_both_ends() {
        // Sets the zoom range directly, before the load. Both limits are inclusive: from X = 100
        // ... 104 the points 101, 102 and 103 remain, with Y = 2, 3, 4.
        win->workspace().batch_xlim = XRange{101.0, 103.0};
        load_via_menu("a.txt", kSpectrumA);
        QCOMPARE(xs(win->workspace().display_data), (std::vector<double>{101, 102, 103}));
        QCOMPARE(win->workspace().display_data->y.values, (std::vector<double>{2, 3, 4}));
        // Only the displayed copy is cut. The raw spectrum keeps its five points, so the data
        // outside the zoom range is not lost.
        QCOMPARE(xs(win->workspace().raw_data).size(), size_t(5));

        win->workspace().compare_trigger = true;
        load_via_menu("b.txt", kSpectrumB);
        // The same cut applies to the compare slot: 100.5 and 103.5 fall outside 101 ... 103,
        // while 101 and 103 sit on the limits and stay. The raw compare copy still has four
        // points.
        QCOMPARE(xs(win->workspace().compare_data), (std::vector<double>{101, 103}));
        QCOMPARE(xs(win->workspace().compare_data_raw).size(), size_t(4));
    }

    void active_filter_is_reapplied_to_new_spectra() {
        Json params = Json::object();
        params.set("window_size", 3);
        win->workspace().active_filter = ActiveFilter{"moving_average", params};
        load_via_menu("a.txt", kSpectrumA);
        const Workspace& ws = win->workspace();
        QVERIFY(ws.filtered_data);
        // The filtered copy shares the X values of the displayed spectrum, so the two can be
        // compared point by point.
        QCOMPARE(xs(ws.filtered_data), xs(ws.display_data));
        // Boxcar of 3 with the ends repeated: (1+1+2)/3, 2, 3, 4, (4+5+5)/3.
        QVERIFY(std::abs(ws.filtered_data->y.values[1] - 2.0) < 1e-12);
        // The end point tells the edge handling apart. Zeros beyond the end would give (0+1+2)/3 =
        // 1 and a shortened window (1+2)/2 = 1.5; repeating the end gives 4/3. The second point is
        // 2 in all three cases.
        QVERIFY(std::abs(ws.filtered_data->y.values[0] - 4.0 / 3.0) < 1e-12);
        QVERIFY(dlg().boxes().empty());

        // A filter that cannot run: the spectrum loads without a filtered copy.
        win->workspace().active_filter = ActiveFilter{"no_such_filter", Json::object()};
        load_via_menu("b.txt", kSpectrumB);
        QCOMPARE(win->workspace().filename.value_or(""), std::string("b.txt"));
        // The filtered copy made for a.txt must be dropped as well, or it would be left standing
        // beside the data of b.txt.
        QVERIFY(!win->workspace().filtered_data);
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Filter Warning"));
        QCOMPARE(dlg().last().text, QStringLiteral("Could not reapply filter to loaded data:\nUnknown filter "
                                                   "'no_such_filter'.\nShowing unfiltered data instead."));
    }

    void failed_load_keeps_workspace_and_figure() {
        load_via_menu("a.txt", kSpectrumA);
        // Graph and point counts are taken before the failure, so that the end of the test can
        // show the figure was not redrawn with something else.
        const int graphs = win->fig()->graphCount();
        const int points = win->fig()->graph(0)->dataCount();
        win->workspace().compare_trigger = true;
        // Forgets the calls of the first load, so that the box count below covers the failed load
        // alone.
        dlg().clear_calls();

        // Writes an empty present.txt and then asks for "present.txt.missing" next to it: the
        // folder exists, the file does not, and the load fails on opening the file and not on its
        // content.
        dlg().push_path(env->write_file("present.txt", "") + ".missing");
        bool seen = false;
        press_load_in_dialog(kProfile, &seen);
        win->menu_action("File", "Load file")->trigger();
        QVERIFY(seen);

        const auto boxes = dlg().boxes();
        QVERIFY2(boxes.size() == 1, qPrintable(dlg().transcript()));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        // Compared only up to the file name; the reason that follows is left open.
        QVERIFY2(boxes[0].text.startsWith("Failed to load data (Generic_TXT): Could not load file present.txt.missing "),
                 qPrintable(boxes[0].text));
        const Workspace& ws = win->workspace();
        // Unlike a successful load, a failed one leaves the flag on, so a second try still goes to
        // the compare slot.
        QVERIFY(ws.compare_trigger);
        QVERIFY(!ws.compare_data);
        QCOMPARE(ws.filename.value_or(""), std::string("a.txt"));
        QCOMPARE(xs(ws.display_data).size(), size_t(5));
        QCOMPARE(win->fig()->graphCount(), graphs);
        QCOMPARE(win->fig()->graph(0)->dataCount(), points);
    }

    void load_whose_redraw_fails_keeps_workspace() {
        load_via_menu("a.txt", kSpectrumA);
        const int points = win->fig()->graph(0)->dataCount();
        // Breaks the plot config after the first load. b.txt itself can be read, so the failure
        // comes from drawing it, at a point where the new data has already been parsed.
        write_bytes(env->config().file("plot_config.json"), "{not json");
        dlg().clear_calls();
        load_via_menu("b.txt", kSpectrumB);
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().title, QStringLiteral("Error"));
        QVERIFY2(dlg().last().text.startsWith("Failed to load data (Generic_TXT): "), qPrintable(dlg().last().text));
        // The name and the raw data must both still be those of a.txt: a load counts only if its
        // redraw succeeds, so that workspace and figure do not come to show different spectra.
        QCOMPARE(win->workspace().filename.value_or(""), std::string("a.txt"));
        QCOMPARE(xs(win->workspace().raw_data).size(), size_t(5));
        QCOMPARE(win->fig()->graph(0)->dataCount(), points);
    }

    void delete_compare() {
        load_via_menu("a.txt", kSpectrumA);
        // Without a compare spectrum: nothing but a redraw.
        win->menu_action("Spectrum", "Delete compare")->trigger();
        QCOMPARE(win->workspace().filename.value_or(""), std::string("a.txt"));
        QVERIFY(win->workspace().display_data);

        // Sets the flag by hand, a shortcut for choosing "Compare spectrum" and cancelling its
        // dialog.
        win->workspace().compare_trigger = true;
        load_via_menu("b.txt", kSpectrumB);
        QVERIFY(win->workspace().compare_data);
        win->menu_action("Spectrum", "Delete compare")->trigger();
        const Workspace& ws = win->workspace();
        // The cut copy, the raw copy and the name go together. A leftover in one of them would
        // leave the compare slot half filled.
        QVERIFY(!ws.compare_data && !ws.compare_data_raw && !ws.compare_filename);
        QVERIFY(ws.display_data);
        QVERIFY(dlg().boxes().empty());
    }

    void update_plot_before_loading_keeps_initial_figure() {
        QCPAxisRect* before = win->ax();
        QVERIFY(before);
        win->menu_action("Spectrum", "Update plot")->trigger();
        win->popup_action("Update plot")->trigger();
        // Compares pointers: with nothing loaded, an update from either menu must leave the same
        // axis rectangle in place and not build a new one.
        QCOMPARE(win->ax(), before);
        QCOMPARE(win->fig()->graphCount(), 0);
        QVERIFY(dlg().calls().empty());
    }

    void about_menu_boxes() {
        win->menu_action("About", "About")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("About"));
        QVERIFY(dlg().last().text.contains(QString::fromLatin1(VERSION)));

        win->menu_action("About", "Report bug")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Info);
        QCOMPARE(dlg().last().title, QStringLiteral("Report"));
        QCOMPARE(dlg().last().text, QStringLiteral("If you will find error/bug, please report it to ") +
                                        QString::fromLatin1(CONTACT_ADDRESS));

        // Both entries are enabled in the menu, so choosing them has to answer with this box and
        // not pass in silence.
        for (const char* entry : {"Save plot config file", "Load plot config file"}) {
            win->menu_action("Spectrum", entry)->trigger();
            QCOMPARE(dlg().last().kind, Kind::Info);
            QCOMPARE(dlg().last().title, QStringLiteral("Info"));
            QCOMPARE(dlg().last().text, QStringLiteral("This function is not ready yet"));
        }
    }

    void help_missing_then_present() {
        const std::filesystem::path help = env->package_dir() / "help.pdf";
        win->menu_action("About", "Help")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Help file not found"));
        // The text of this box is the bare path of the PDF that was looked for, so the user can
        // see where the file belongs.
        QCOMPARE(dlg().last().text, QString::fromStdString(path_to_utf8(help)));

        write_bytes(help, "%PDF-1.4\n");
        dlg().clear_calls();
        win->menu_action("About", "Help")->trigger();
        // One call in all: the request to open the PDF, with no box before or after it.
        QCOMPARE(dlg().calls().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::OpenDocument);
        QCOMPARE(dlg().last().text, QString::fromStdString(path_to_utf8(help)));

        // No viewer starts: the guide in a window of our own, or without it a box naming the PDF.
        dlg().set_open_document_result(false);
        dlg().clear_calls();
        win->menu_action("About", "Help")->trigger();
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Help"));
        QCOMPARE(dlg().last().text,
                 QStringLiteral("The help file could not be opened:\n") + QString::fromStdString(path_to_utf8(help)));

        // The bytes \xc3\xa0 are one accented letter in UTF-8, so the text check below fails if
        // the guide is decoded as Latin-1. The space after them also ends the hex escape, which
        // would otherwise take in any hex digit that followed.
        write_bytes(env->package_dir() / "guide.md", "# Varelix\n\nLoad a spectrum \xc3\xa0 la carte.\n");
        dlg().clear_calls();
        win->menu_action("About", "Help")->trigger();
        // Two calls: the attempt to open the PDF, which the scripted result makes fail, and then
        // the guide. The PDF is tried first even when the guide is there.
        QCOMPARE(dlg().calls().size(), size_t(2));
        QCOMPARE(dlg().last().kind, Kind::Markdown);
        QCOMPARE(dlg().last().title, QStringLiteral("Varelix user guide"));
        QCOMPARE(dlg().last().text, QString::fromUtf8("# Varelix\n\nLoad a spectrum \xc3\xa0 la carte.\n"));
    }

    void key_bindings_answer_plain_control_letters_only() {
        // Later features enable their entries; a binding then triggers the entry.
        QAction* build = win->menu_action("Model", "Build/Edit Model");
        build->setEnabled(false);
        // One spy runs through the whole sequence, so the counts add up: 0 while disabled, 1 after
        // the key on the figure, 2 after the key on the window, and then 2 for every combination
        // that must be ignored.
        QSignalSpy fired(build, &QAction::triggered);
        QTest::keyClick(win->fig(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(fired.count(), 0);  // disabled: nothing happens
        build->setEnabled(true);
        QTest::keyClick(win->fig(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(fired.count(), 1);
        // Sent to the window this time and not to the figure, since the binding has to work
        // wherever of the two the focus is.
        QTest::keyClick(win.get(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(fired.count(), 2);
        QTest::keyClick(win->fig(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fired.count(), 2);
        // Caps Lock: the key's text is the capital letter.
        QTest::sendKeyEvent(QTest::Click, win->fig(), Qt::Key_B, QStringLiteral("B"), Qt::ControlModifier);
        QCOMPARE(fired.count(), 2);
        QTest::keyClick(win->fig(), Qt::Key_B);
        QCOMPARE(fired.count(), 2);

        // A tool window of the main window does not answer to them.
        QWidget tool(win.get(), Qt::Window);
        tool.show();
        QTest::keyClick(&tool, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(fired.count(), 2);

        const std::pair<Qt::Key, const char*> others[] = {{Qt::Key_M, "Save Model"},  {Qt::Key_L, "Load Model"},
                                                          {Qt::Key_F, "Optimize Model"}, {Qt::Key_P, "Save Plot"},
                                                          {Qt::Key_R, "Save Report"},  {Qt::Key_E, "Save Both"}};
        // Each entry gets a new spy, so the count starts at zero and exactly one trigger is
        // expected per key. Enabling the action first keeps the check independent of its state at
        // start.
        for (const auto& [key, entry] : others) {
            QAction* a = win->menu_action("Model", entry);
            a->setEnabled(true);
            QSignalSpy spy(a, &QAction::triggered);
            QTest::keyClick(win->fig(), key, Qt::ControlModifier);
            QVERIFY2(spy.count() == 1, entry);
        }
    }

    void control_c_copies_the_figure_silently() {
        QClipboard* cb = QGuiApplication::clipboard();
        cb->clear();
        QTest::keyClick(win->fig(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // The clipboard may have no mime data at all after clear(), hence the null check before
        // hasImage(). Ctrl+Shift+C must not copy, as with the letter bindings.
        QVERIFY(!cb->mimeData() || !cb->mimeData()->hasImage());
        // With the figure still empty the image is copied all the same.
        QTest::keyClick(win->fig(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(cb->mimeData() && cb->mimeData()->hasImage());
        QVERIFY(dlg().calls().empty());

        // Empties the clipboard again, so that the image found next can only come from the pop-up
        // entry.
        cb->clear();
        win->popup_action("Copy to Clipboard")->trigger();
        QVERIFY(cb->mimeData() && cb->mimeData()->hasImage());
        QVERIFY(dlg().calls().empty());
    }

    void resize_step_ignores_tiny_panels() {
        const double dpi = win->fig()->dpi();
        win->resize_step(800, 500);
        // The step takes pixels and the figure stores inches, pixels divided by dpi: at 100 dpi,
        // 800 x 500 would be 8 x 5 inches.
        QCOMPARE(win->fig()->size_inches(), QSizeF(800 / dpi, 500 / dpi));
        // One side of 10 px is enough for the step to be ignored, whichever side it is. After all
        // three calls the figure must still have the size from 800 x 500.
        win->resize_step(10, 500);
        win->resize_step(600, 10);
        win->resize_step(0, 0);
        QCOMPARE(win->fig()->size_inches(), QSizeF(800 / dpi, 500 / dpi));
        // The smallest width that is accepted: 10 px is refused and 11 px goes through, so the
        // limit itself is excluded.
        win->resize_step(11, 300);
        QCOMPARE(win->fig()->size_inches(), QSizeF(11 / dpi, 300 / dpi));
    }

    void figure_follows_the_plot_panel() {
        // The window starts maximized, and a maximized window does not reliably take the size
        // given to resize(), so the state is reset first.
        win->setWindowState(Qt::WindowNoState);
        win->resize(1000, 700);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        // The figure takes over the panel's size through the event loop, some time after resize()
        // returns. QTRY_COMPARE keeps processing events and compares again until the sizes agree
        // or the time runs out, where a plain QCOMPARE could read the old size.
        QTRY_COMPARE(win->fig()->pixel_size(), win->plot_panel()->size());
        win->resize(900, 650);
        QTRY_COMPARE(win->fig()->pixel_size(), win->plot_panel()->size());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header;
// without it the meta-object code is missing at link time.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
