// The "Excel Plotter" window driven offscreen: loading a workbook, the scatter with and without
// a colour column, saving, copying, clustering with its plot and result workbook, and every box.
#include <filesystem>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/io/spreadsheet.h"
#include "core/report/table_writers.h"
#include "gui/excel_plot_window.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;
namespace fs = std::filesystem;

namespace {

// Names of the figure's named series, in drawing order.
QStringList series_names(Figure* fig) {
    QStringList out;
    // Series drawn without a name, such as a plain scatter's points, are skipped, so the list can
    // be shorter than graphCount() and its indexes need not match graph(i).
    for (int i = 0; i < fig->graphCount(); ++i)
        if (!fig->graph(i)->name().isEmpty()) out << fig->graph(i)->name();
    return out;
}

// Looks through the top level of the figure's layout and returns the first colour scale, or null
// when the drawing has none. An empty layout cell is harmless, because qobject_cast turns null
// into null. The layout owns the result, so look it up again after each redraw instead of keeping
// the pointer.
QCPColorScale* colour_bar(Figure* fig) {
    for (int i = 0; i < fig->plotLayout()->elementCount(); ++i)
        if (auto* s = qobject_cast<QCPColorScale*>(fig->plotLayout()->elementAt(i))) return s;
    return nullptr;
}

// Joins title and text so that one comparison checks both and a failure prints the whole box.
QString box(const ScriptedDialogs::Call& c) { return c.title + " | " + c.text; }

}  // namespace

// Each test slot runs between init() and cleanup(), so it starts with a fresh environment,
// workbook and window and an empty dialog record. Tests queue their answers in the scripted
// dialogs, call the window's commands directly, then read back the recorded boxes, the figure and
// the stored tables.
class TestExcelPlotWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiEnv> env;
    std::unique_ptr<TempDir> files;
    std::unique_ptr<ExcelPlotWindow> win;
    QString book;

    ScriptedDialogs& dlg() { return env->dlg(); }

    // The path must be queued before the call, because the chooser opens and is answered inside
    // load_excel(). With nothing queued the chooser counts as cancelled.
    void load(const QString& path) {
        dlg().push_path(path);
        win->load_excel();
    }

    // Selects the columns by the names they have after loading, so the second "Time" is "Time.1".
    // Leaving out the colour clears that combo, which undoes a colour chosen earlier in the same
    // test.
    void choose(const QString& x, const QString& y, const QString& colour = {}) {
        win->x_combo()->setCurrentText(x);
        win->y_combo()->setCurrentText(y);
        // findText() gives -1 for an unknown name, so a misspelt colour column quietly means no
        // colour instead of failing here.
        win->color_combo()->setCurrentIndex(colour.isEmpty() ? -1 : win->color_combo()->findText(colour));
    }

    // Changes one key and writes the whole object back, so the other settings survive. The window
    // picks the change up at its next plot, with no reload.
    void set_config(const std::string& key, Json value) {
        const fs::path p = env->config().file("plot_config.json");
        Json j = read_json_file(p);
        j.set(key, std::move(value));
        write_bytes(p, write_json_compact(j));
    }

private slots:
    void init() {
        // The environment comes first because the window's dialogs and configuration are served
        // from it.
        env = std::make_unique<GuiEnv>();
        files = std::make_unique<TempDir>();
        // Two groups of three rows; row 3 holds text in "Time", and the header repeats "Time"
        // around an empty name.
        Table t;
        // "oops" sits at index 3 of seven. Clustering on this column therefore has six usable
        // points, and the values 1 to 3 and 11 to 13 form two groups far apart.
        t.add_text_column("Time", {"1", "2", "3", "oops", "11", "12", "13"});
        // The empty header loads as "Unnamed: 1", after the column's position counted from zero.
        // This column is numeric in all seven rows, so it can be plotted where the first "Time"
        // cannot.
        t.add_number_column("", {0.5, 0.6, 0.55, 0.5, 5.0, 5.1, 5.2});
        t.add_number_column("Time", {7, 7, 8, 9, 1, 2, 3}, true);
        t.add_text_column("Sample", {"a", "b", "c", "d", "e", "f", "g"});
        book = qpath(files->path() / "book.xlsx");
        // The table goes through a real file, so the tests also cover reading the workbook and
        // naming its columns.
        write_table_xlsx(files->path() / "book.xlsx", t);
        win = std::make_unique<ExcelPlotWindow>(nullptr);
    }
    void cleanup() {
        // Taken down in the reverse order of init(): the window goes while its folder and scripted
        // dialogs still exist.
        win.reset();
        files.reset();
        env.reset();
    }

    void starts_empty_and_refuses_commands_without_a_file() {
        QCOMPARE(win->windowTitle(), QStringLiteral("Excel Plotter"));
        QCOMPARE(win->size(), QSize(1000, 700));
        QVERIFY(win->isWindow());
        QVERIFY(win->load_button()->isEnabled());
        // The list type is spelled out because pointers to different widget classes give the
        // compiler no common element type to deduce.
        for (QWidget* w : std::initializer_list<QWidget*>{win->x_combo(), win->plot_button(), win->save_button(),
                                                          win->algorithm_combo(), win->params_field(),
                                                          win->cluster_button(), win->save_cluster_button()})
            QVERIFY(!w->isEnabled());
        QCOMPARE(win->colormap_combo()->currentText(), QStringLiteral("viridis"));
        const QStringList maps = combo_items(win->colormap_combo());
        QVERIFY(maps.contains("viridis_r"));
        QStringList sorted = maps;
        std::sort(sorted.begin(), sorted.end());  // character codes: upper case first
        QCOMPARE(maps, sorted);
        QCOMPARE(combo_items(win->algorithm_combo()),
                 (QStringList{"KMeans", "DBSCAN", "Agglomerative", "Meanshift", "GMM", "Spectral"}));

        // The buttons are disabled, so the commands are called directly: each must refuse by
        // itself, with one box, and the boxes are then checked in call order.
        win->plot_data();
        win->run_clustering();
        win->save_clustering();
        QCOMPARE(dlg().boxes().size(), 3u);
        QCOMPARE(box(dlg().boxes()[0]), QStringLiteral("Plot | Load Excel file first."));
        QCOMPARE(box(dlg().boxes()[1]), QStringLiteral("Clustering | No file loaded."));
        QCOMPARE(box(dlg().boxes()[2]), QStringLiteral("Save clustering | Run clustering first."));
        QCOMPARE(dlg().boxes()[0].kind, Kind::Warning);
    }

    void loading_names_the_columns_and_keeps_the_old_table_on_failure() {
        win->load_excel();  // cancelled
        // A cancelled chooser leaves no table and shows no box; the single box counted further
        // down belongs to the broken workbook.
        QVERIFY(!win->df());
        load(book);
        QCOMPARE(dlg().calls(Kind::OpenFile)[0].filters, QStringList{"Excel files (*.xlsx *.xls)"});
        QVERIFY(win->df());
        // The repeated header gets a numeric suffix, ".1" for its second use, so each column can
        // be picked by a unique name.
        const QStringList names{"Time", "Unnamed: 1", "Time.1", "Sample"};
        for (QComboBox* c : {win->x_combo(), win->y_combo(), win->color_combo()}) {
            QCOMPARE(combo_items(c), names);
            // Loading selects nothing. The refusals for a missing selection in the later tests
            // rely on this.
            QCOMPARE(c->currentIndex(), -1);
            QVERIFY(c->isEnabled());
        }
        QCOMPARE(win->params_field()->text(), QStringLiteral("n_clusters=3"));
        QVERIFY(win->cluster_button()->isEnabled());
        // The table alone is not enough here: this button waits for a clustering result.
        QVERIFY(!win->save_cluster_button()->isEnabled());

        write_bytes(files->path() / "broken.xlsx", "not a workbook");
        load(qpath(files->path() / "broken.xlsx"));
        QCOMPARE(dlg().boxes().size(), 1u);
        QCOMPARE(dlg().boxes()[0].kind, Kind::Error);
        QCOMPARE(dlg().boxes()[0].title, QStringLiteral("Load Error"));
        QVERIFY(dlg().boxes()[0].text.startsWith("Could not load Excel file:\n"));
        // A failed load must not clear the combos or the table, so the four columns of the first
        // workbook are still there.
        QCOMPARE(combo_items(win->x_combo()), names);
        QCOMPARE(win->df()->column_count(), 4u);
    }

    void scatter_plain_coloured_and_refused() {
        load(book);
        // The combos are still at -1 after the load, so this call has to be refused.
        win->plot_data();
        QCOMPARE(box(dlg().last()), QStringLiteral("Missing Selection | Please select both X and Y columns."));

        choose("Unnamed: 1", "Time.1");
        win->plot_data();
        // The count is still one, the earlier refusal, so this plot raised no box of its own.
        QCOMPARE(dlg().boxes().size(), 1u);
        QCPAxisRect* rect = win->figure()->main_axis_rect();
        QVERIFY(rect);
        QVERIFY(!colour_bar(win->figure()));
        QCOMPARE(win->figure()->graphCount(), 1);
        QCOMPARE(win->figure()->graph(0)->dataCount(), 7);
        // With the label fields left empty, the axes take the column names.
        QCOMPARE(rect->axis(QCPAxis::atBottom)->label(), QStringLiteral("Unnamed: 1"));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), QStringLiteral("Time.1"));

        win->x_label_field()->setText("Water");
        win->color_label_field()->setText("");
        // One column may serve as Y and as colour at once.
        choose("Unnamed: 1", "Time.1", "Time.1");
        win->plot_data();
        QCOMPARE(win->figure()->main_axis_rect()->axis(QCPAxis::atBottom)->label(), QStringLiteral("Water"));
        QCPColorScale* bar = colour_bar(win->figure());
        QVERIFY(bar);
        // The colour label field was emptied, so the bar falls back to the column name, while the
        // X axis shows the typed "Water".
        QCOMPARE(bar->axis()->label(), QStringLiteral("Time.1"));
        // The range runs from the smallest to the largest value of "Time.1", which holds 7, 7, 8,
        // 9, 1, 2 and 3.
        QCOMPARE(bar->dataRange(), QCPRange(1, 9));

        // Text that is not a number cannot be drawn: no plot, a box naming the cell.
        choose("Time", "Time.1");
        win->plot_data();
        QCOMPARE(dlg().last().title, QStringLiteral("Plot Error"));
        // The message counts data rows from one and leaves out the header, so index 3 is reported
        // as row 4.
        QCOMPARE(dlg().last().text, QStringLiteral("Could not extract data:\nColumn 'Time' holds text that is not a number: 'oops' (row 4)"));
        // The refused plot had no colour column, so a redraw would have removed the bar. Finding
        // it shows that the figure was not touched.
        QVERIFY(colour_bar(win->figure()));  // the previous drawing stays
    }

    void grid_and_sizes_come_from_the_plot_configuration() {
        load(book);
        choose("Unnamed: 1", "Time.1");
        set_config("Grid visibility", Json(std::string("visible")));
        win->plot_data();
        QVERIFY(win->figure()->main_axis_rect()->axis(QCPAxis::atBottom)->grid()->visible());
        set_config("Grid visibility", Json(std::string("no")));
        win->plot_data();
        QVERIFY(!win->figure()->main_axis_rect()->axis(QCPAxis::atBottom)->grid()->visible());
        QVERIFY(dlg().boxes().empty());

        Json j = read_json_file(env->config().file("plot_config.json"));
        // Removes the key itself instead of giving it a bad value: a missing setting is reported
        // by name and no default steps in.
        std::erase_if(j.as_object(), [](const Json::Member& m) { return m.first == "Axis label size"; });
        write_bytes(env->config().file("plot_config.json"), write_json_compact(j));
        win->plot_data();
        QCOMPARE(dlg().last().title, QStringLiteral("Plot Error"));
        QVERIFY(dlg().last().text.contains("Axis label size"));
    }

    void save_and_copy_the_figure() {
        load(book);
        choose("Unnamed: 1", "Time.1");
        win->plot_data();
        const fs::path pdf = files->path() / "plot.pdf";
        // The name ends in .pdf although the dialog proposes png, so the check on the first bytes
        // shows that the extension picks the format.
        dlg().push_path(qpath(pdf));
        win->save_plot();
        const auto save = dlg().calls(Kind::SaveFile)[0];
        QCOMPARE(save.filters, (QStringList{"PNG files (*.png)", "All files (*.*)"}));
        QCOMPARE(save.default_extension, QStringLiteral("png"));
        QCOMPARE(read_bytes(pdf).substr(0, 5), std::string("%PDF-"));
        QCOMPARE(box(dlg().last()), "Saved | Plot saved to:\n" + qpath(pdf));

        // The folder "missing" was never created, and saving does not create it.
        dlg().push_path(qpath(files->path() / "missing" / "plot.png"));
        win->save_plot();
        QCOMPARE(dlg().last().title, QStringLiteral("Save Error"));
        QVERIFY(dlg().last().text.startsWith("Could not save image:\n"));

        // Control-C in a text field copies the figure (with its confirmation), not the text.
        dlg().clear_calls();
        win->title_field()->setText("keep");
        QTest::keyClick(win->title_field(), Qt::Key_C, Qt::ControlModifier);
        // An ordinary text copy would show no box, so this single one proves that the figure's
        // copy took the key.
        QCOMPARE(dlg().boxes().size(), 1u);
        QCOMPARE(win->context_menu()->actions().size(), 5);
    }

    void clustering_plots_saves_and_keeps_the_last_result() {
        load(book);
        // "Time" brings in the text row, which cannot be clustered or placed on the X axis.
        choose("Time", "Unnamed: 1");
        win->algorithm_combo()->setCurrentText("Agglomerative");
        QCOMPARE(win->params_field()->text(), QStringLiteral("n_clusters=4; linkage=ward"));
        // A bare number is accepted as the cluster count, without the "n_clusters=" key.
        win->params_field()->setText("2");
        win->run_clustering();
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
        QVERIFY(win->save_cluster_button()->isEnabled());
        // The text row is left out of the clustering and shows only as a legend entry.
        QCOMPARE(series_names(win->figure()), (QStringList{"Cluster 0", "Cluster 1", "Unclustered"}));
        // The row has no X value, so its series has a name and no points.
        QCOMPARE(win->figure()->graph(2)->dataCount(), 0);
        // This points into the stored result. It is used below to tell whether that result was
        // replaced, and it dangles once the next load discards the table.
        const TableColumn* ids = win->df_clustered()->find("cluster_id");
        QVERIFY(ids && ids->is_integer);
        // NaN marks the row without a cluster, yet the column still counts as integer.
        QVERIFY(std::isnan(ids->values[3]));
        // Only equality is checked, because which group gets number 0 is not what matters: rows 0
        // and 2 belong together, row 4 does not.
        QCOMPARE(ids->values[0], ids->values[2]);
        QVERIFY(ids->values[0] != ids->values[4]);

        // The work ran behind a progress window, which closed.
        QCOMPARE(dlg().progress_windows().size(), 1u);
        QCOMPARE(dlg().progress_windows()[0].title, QStringLiteral("Clustering"));
        QVERIFY(dlg().progress_windows()[0].finished);

        // Cancel, and a refusal, keep the previous result.
        win->params_field()->setText("n_clusters=3");
        win->algorithm_combo()->setCurrentText("DBSCAN");
        // Arranged beforehand, because run_clustering() returns only when the work has ended.
        dlg().press_cancel_at(0);
        win->run_clustering();
        QVERIFY(dlg().boxes().empty());
        QVERIFY(dlg().progress_windows()[1].cancel_pressed);
        QCOMPARE(win->df_clustered()->find("cluster_id"), ids);  // the stored result was not replaced
        win->algorithm_combo()->setCurrentText("Agglomerative");
        win->params_field()->setText("n_clusters=9");
        win->run_clustering();
        // Six points, not seven: the text row is dropped before the count is checked, and 9
        // exceeds 6.
        QCOMPARE(box(dlg().last()), QStringLiteral("Clustering error | n_clusters must be at most the number of points (6)"));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(win->df_clustered()->find("cluster_id")->values[0], ids->values[0]);

        // "Update plot" draws the kept labels over newly chosen columns.
        choose("Time.1", "Unnamed: 1");
        win->update_plot();
        QCOMPARE(series_names(win->figure()), (QStringList{"Cluster 0", "Cluster 1", "Unclustered"}));
        // Both columns now hold numbers in row 3 (9 and 0.5), so the unclustered row can be drawn
        // and its series gains one point.
        QCOMPARE(win->figure()->graph(2)->dataCount(), 1);

        const fs::path out = files->path() / "clusters.xlsx";
        dlg().push_path(qpath(out));
        win->save_clustering();
        QCOMPARE(dlg().calls(Kind::SaveFile)[0].filters, (QStringList{"Excel files (*.xlsx)", "All files (*.*)"}));
        QCOMPARE(box(dlg().last()), "Saved | Clustering saved to:\n" + qpath(out));
        const Table back = read_spreadsheet(out);
        // The four loaded columns come first and "cluster_id" is added as the fifth, at index 4.
        QCOMPARE(back.column_count(), 5u);
        QCOMPARE(back[4].name, std::string("cluster_id"));
        QVERIFY(back[4].is_integer);
        QVERIFY(std::isnan(back[4].values[3]));

        // A new load discards the result.
        load(book);
        QVERIFY(!win->df_clustered());
        QVERIFY(!win->save_cluster_button()->isEnabled());
        // A load also puts back the default parameters of the algorithm in force, replacing the
        // "n_clusters=9" typed above.
        QCOMPARE(win->params_field()->text(), QStringLiteral("n_clusters=4; linkage=ward"));
    }

    void dbscan_noise_and_missing_selection() {
        load(book);
        win->run_clustering();
        QCOMPARE(box(dlg().last()), QStringLiteral("Clustering | Select X and Y columns first."));
        choose("Unnamed: 1", "Time.1");
        win->algorithm_combo()->setCurrentText("DBSCAN");
        QCOMPARE(win->params_field()->text(), QStringLiteral("eps=0.25; min_samples=8"));
        // Seven points cannot hold a core point of eight: all are noise.
        win->run_clustering();
        // No "Unclustered" entry appears, because both columns are numeric in each row: noise is a
        // label given by the algorithm, not a row left out.
        QCOMPARE(series_names(win->figure()), QStringList{"Noise (-1)"});
        win->params_field()->setText("eps=0");
        win->run_clustering();
        QCOMPARE(box(dlg().last()), QStringLiteral("Clustering error | eps must be a finite number greater than 0 (got 0)"));
    }
};

// Supplies main() with a QApplication and runs the private slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestExcelPlotWindow)
#include "test_excel_plot_window.moc"
