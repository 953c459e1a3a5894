// The main window's side of 1D maps: the Advanced entry opens independent windows that read
// the model when they fit, and a spectrum sent by "Plot in Main" becomes the main spectrum.
#include <QTest>

#include "core/config/file_utils.h"
#include "core/model/model_file.h"
#include "gui/map_1d.h"
#include "core/data/workspace.h"
#include "plot/figure.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;

class TestMap1DMain : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void init() { open_window(QString::fromLatin1(VERSION)); }
    void cleanup() { close_window(true); }

    void opens_windows_and_takes_their_spectra()
    {
        load("main.txt", "100 1\n101 4\n102 2\n103 8\n104 3\n");
        ws().batch_xlim = XRange{101, 103};
        win->menu_action("Advanced", "1D Map analysis")->trigger();
        win->menu_action("Advanced", "1D Map analysis")->trigger();
        const QList<Map_1D*> windows = win->findChildren<Map_1D*>();
        QCOMPARE(windows.size(), 2);
        QVERIFY(windows[0]->isWindow() && windows[0]->parentWidget() == win.get());

        // The sent spectrum is not cut to the zoom range and is named for what it is.
        Spectrum s;
        s.x.values = {200, 300, 400, 500};
        s.y.values = {5, 7, 6, 9};
        win->plot_index_spectrum(s);
        QVERIFY2(dlg().boxes().empty(), qPrintable(dlg().transcript()));
        QCOMPARE(xs(ws().raw_data), s.x.values);
        QCOMPARE(xs(ws().display_data), s.x.values);
        QCOMPARE(*ws().filename, std::string("Extracted spectrum"));
        QCOMPARE(win->ax()->axis(QCPAxis::atBottom)->range().lower < 200, true);

        // An active filter that cannot run on it warns, and the spectrum is still taken.
        ws().active_filter = ActiveFilter{"savgol_filter", parse_json(R"({"window_length": 99, "polyorder": 2})")};
        s.y.values = {1, 2, 3, 4};
        win->plot_index_spectrum(s);
        QCOMPARE(dlg().last().title, QString("Filter Warning"));
        QVERIFY(dlg().last().text.startsWith("Could not reapply filter to loaded Horiba data:\n"));
        QCOMPARE(ys(ws().display_data), s.y.values);
        QVERIFY(!ws().filtered_data);
        for (Map_1D* w : windows) w->close();
    }
};

QTEST_MAIN(TestMap1DMain)
#include "test_map_1d_main.moc"
