// The 1D map drawings: what the overlay and the heat map put into the figure, and that a
// failure leaves the figure as it was.
#include <QtTest>
#include <QTemporaryDir>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/config/defaults.h"
#include "plot/colormaps.h"
#include "plot/figure.h"
#include "plot/grid_image.h"
#include "plot/plotting.h"

using namespace varelix;

namespace {

// Rows keyed -200, 0, 800 over shifts 100, 300, 500, 900; row r holds r * 10 + column.
SeriesTable series()
{
    SeriesTable t;
    t.key_name = "Potential";
    t.keys = {-200, 0, 800};
    t.shifts = {100, 300, 500, 900};
    // Values go in row by row, so row r, column c sits at index r * 4 + c: the value 12 (row 1,
    // column 2) is at index 6.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) t.values.push_back(r * 10.0 + c);
    return t;
}

// Returns the first colour bar in the layout, or null when there is none. An empty grid cell gives
// a null element, which qobject_cast passes on as null.
QCPColorScale* colour_scale(Figure& fig)
{
    for (int i = 0; i < fig.plotLayout()->elementCount(); ++i)
        if (auto* s = qobject_cast<QCPColorScale*>(fig.plotLayout()->elementAt(i))) return s;
    return nullptr;
}

// Returns the first heat-map image among the figure's items, or null. Look it up again after each
// drawing instead of keeping the pointer, as a redraw may replace the item.
GridImageItem* image_of(Figure& fig)
{
    for (int i = 0; i < fig.itemCount(); ++i)
        if (auto* item = qobject_cast<GridImageItem*>(fig.item(i))) return item;
    return nullptr;
}

// The data container keeps its points sorted by key, so the values come out in order of rising
// shift, whatever order they were added in.
std::vector<double> values_of(QCPGraph* g)
{
    std::vector<double> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out.push_back(it->value);
    return out;
}

}  // namespace

// One figure and one temporary folder serve all the tests, and init() brings both back to a known
// start. A drawing may put a new plot area in place of the old one, so after the first drawing a
// test goes on with the returned ax or with main_axis_rect(), not with ax_.
class TestMap1D : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    Figure fig_;
    // Owned by the figure and fetched anew in init(). It may dangle once a drawing has replaced
    // the plot area.
    QCPAxisRect* ax_ = nullptr;

    // Writes wherever PLOT_CONFIG_FILE points, so the path must already lead into the temporary
    // folder.
    void write_config(const Json& config)
    {
        write_file_atomic(Plotting::PLOT_CONFIG_FILE, write_json(config, {}));
    }

private slots:
    // Qt Test calls this before each test and again before each data row. The path is redirected
    // before anything is written, and writing the config anew also repairs the broken file that
    // the "config" failure row leaves behind. The label sizes 14 and 9 are what the overlay test
    // later looks for on the axes and the colour bar.
    void init()
    {
        Plotting::PLOT_CONFIG_FILE = utf8_to_path(dir_.filePath("plot_config.json").toStdString());
        Json config = DEFAULT_PLOT_CONFIG();
        config.set("Axis label size", 14);
        config.set("Tick label size", 9);
        write_config(config);
        Plotting::draw_initial_figure(&fig_, config);
        ax_ = fig_.main_axis_rect();
    }

    void overlay_stacks_coloured_lines_data()
    {
        QTest::addColumn<QString>("orientation");
        // The direction of stacking: 1 raises each further line by one step, -1 lowers it.
        QTest::addColumn<double>("sign");
        QTest::newRow("ascending") << "ascending" << 1.0;
        QTest::newRow("descending") << "descending" << -1.0;
    }
    void overlay_stacks_coloured_lines()
    {
        QFETCH(QString, orientation);
        QFETCH(double, sign);
        Series1DPlot s;
        s.offset_percent = 100;
        s.orientation = orientation.toStdString();
        s.cmap_name = "plasma";
        s.axis_label = "Potential (mV)";
        s.lower_shift = 0;    // wider than the data: clamped
        s.upper_shift = 500;
        const Series1DDrawn d = Plotting::plot_1d_overlay(ax_, series(), s);
        QVERIFY(d.ax && fig_.main_axis_rect() == d.ax && fig_.axisRects().contains(d.ax));
        // The old plot area may be reused or removed, but it must not stay in the figure beside a
        // new one.
        QVERIFY(!fig_.axisRects().contains(ax_) || ax_ == d.ax);
        QCOMPARE(d.kept.shifts, (std::vector<double>{100, 300, 500}));
        QCOMPARE(d.kept.keys, (std::vector<double>{-200, 0, 800}));
        QCOMPARE(fig_.graphCount(), 3);
        // Step = 100 % of the kept maximum (22).
        for (int i = 0; i < 3; ++i) {
            // The column at 900 is cut, so the largest kept value is 22 and so is the step. Row 2
            // then starts at 20 + 2 * 22 = 64 when ascending and at 20 - 44 = -24 when descending.
            const std::vector<double> expected = {i * 10.0 + sign * i * 22, i * 10.0 + 1 + sign * i * 22,
                                                  i * 10.0 + 2 + sign * i * 22};
            QCOMPARE(values_of(fig_.graph(i)), expected);
        }
        const auto& cmap = colormaps::get("plasma");
        QCOMPARE(fig_.graph(0)->pen().color().rgb(), cmap.color(0.0));
        // The colour follows the key's place in the key range, not the row number: (0 + 200) /
        // 1000 = 0.2, where even spacing would give 0.5.
        QCOMPARE(fig_.graph(1)->pen().color().rgb(), cmap.color(0.2));
        QCOMPARE(fig_.graph(2)->pen().color().rgb(), cmap.color(1.0));
        QCOMPARE(d.ax->axis(QCPAxis::atBottom)->range(), QCPRange(100, 500));
        QCOMPARE(d.ax->axis(QCPAxis::atBottom)->label(), QString("Raman shift (cm⁻¹)"));
        QCOMPARE(d.ax->axis(QCPAxis::atBottom)->labelFont().pointSizeF(), 14.0);
        QCOMPARE(d.ax->axis(QCPAxis::atLeft)->tickLabelFont().pointSizeF(), 9.0);
        QCPColorScale* bar = colour_scale(fig_);
        QVERIFY(bar);
        QCOMPARE(bar->dataRange(), QCPRange(-200, 800));
        QCOMPARE(bar->axis()->label(), QString("Potential (mV)"));
        QCOMPARE(bar->axis()->labelFont().pointSizeF(), 14.0);
    }

    void overlay_offset_zero_and_corrections()
    {
        Series1DPlot s;
        s.offset_percent = 0;
        s.correction = "Zero";
        // The upper index stays unset, which leaves that end open, so only the row at -200 drops
        // out.
        s.lower_index = 0;  // rows 0 and 800
        const Series1DDrawn d = Plotting::plot_1d_overlay(ax_, series(), s);
        QCOMPARE(d.kept.keys, (std::vector<double>{0, 800}));
        // The kept rows hold 10 to 13 and 20 to 23. The correction brings each down to start at 0,
        // and without an offset the two lines coincide.
        QCOMPARE(values_of(fig_.graph(0)), (std::vector<double>{0, 1, 2, 3}));
        QCOMPARE(values_of(fig_.graph(1)), (std::vector<double>{0, 1, 2, 3}));
        // One spectrum: the low end of the colormap, a bar around its value.
        s.lower_index = 800;
        Plotting::plot_1d_overlay(fig_.main_axis_rect(), series(), s);
        QCOMPARE(fig_.graphCount(), 1);
        QCOMPARE(fig_.graph(0)->pen().color().rgb(), colormaps::get("viridis").color(0.0));
        // A single key has no width, so the bar opens by a tenth of the value on each side: 800 -
        // 80 and 800 + 80.
        QCOMPARE(colour_scale(fig_)->dataRange(), QCPRange(720, 880));
    }

    void heat_map_spans_the_given_ranges()
    {
        Series1DPlot s;
        s.lower_shift = 100;  // the lower end is excluded: column 100 leaves
        s.upper_shift = 900;
        s.lower_index = -500;  // wider than the data: the rows stretch over it
        s.upper_index = 1000;
        s.cmap_name = "YlOrBr_r";
        s.interpolation = "bicubic";
        s.orientation = "descending";
        s.axis_label = "Potential (mV)";
        const Series1DDrawn d = Plotting::plot_1D_map(ax_, series(), s);
        QCOMPARE(d.kept.shifts, (std::vector<double>{300, 500, 900}));
        QCOMPARE(d.kept.keys, (std::vector<double>{-200, 0, 800}));
        GridImageItem* img = image_of(fig_);
        QVERIFY(img);
        QCOMPARE(img->grid().rows, 3);
        QCOMPARE(img->grid().cols, 3);
        QCOMPARE(img->grid().values, d.kept.values);
        // The corners come from the range asked for, not from the kept data: the first kept shift
        // is 300, yet the image starts at 100.
        QCOMPARE(img->first_corner->coords(), QPointF(100, -500));
        QCOMPARE(img->last_corner->coords(), QPointF(900, 1000));
        // The colour limits come from the kept values. With the first column gone the smallest is
        // 1, not 0, and the largest is 2 * 10 + 3 = 23.
        QCOMPARE(img->vmin(), 1.0);
        QCOMPARE(img->vmax(), 23.0);
        QCOMPARE(d.ax->axis(QCPAxis::atBottom)->range(), QCPRange(100, 900));
        QCOMPARE(d.ax->axis(QCPAxis::atLeft)->range(), QCPRange(-500, 1000));
        // Here the orientation turns the axis over, while in the overlay it changes the sign of
        // the offset.
        QVERIFY(d.ax->axis(QCPAxis::atLeft)->rangeReversed());
        QCOMPARE(d.ax->axis(QCPAxis::atLeft)->label(), QString("Potential (mV)"));
        QCPColorScale* bar = colour_scale(fig_);
        QCOMPARE(bar->dataRange(), QCPRange(1, 23));
        QCOMPARE(bar->axis()->label(), QString("Intensity (arb. u.)"));
        // Columns listed falling (as the first file had them) stand over their own shifts: the
        // image then starts from the right end.
        SeriesTable falling = series();
        // Only the shifts are reversed and the values stay in place, so column 0 now belongs to
        // shift 900.
        std::reverse(falling.shifts.begin(), falling.shifts.end());
        Plotting::plot_1D_map(d.ax, falling, s);
        img = image_of(fig_);
        QCOMPARE(img->first_corner->coords(), QPointF(900, -500));
        QCOMPARE(img->last_corner->coords(), QPointF(100, 1000));
        // Saving draws it (PNG, at 300 dpi) without trouble.
        fig_.save(dir_.filePath("map.png"), 300);
        QVERIFY(QImage(dir_.filePath("map.png")).width() > 1000);
    }

    void failures_leave_the_figure_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows") << "rows" << "No spectrum lies in the index range 900.0 to 1000.0.";
        QTest::newRow("no columns") << "columns"
                                    << "No spectral value lies in the range 900.0 to 950.0 (the lower end excluded).";
        QTest::newRow("colormap") << "cmap" << "'Viridis' is not a known colormap name.";
        QTest::newRow("interpolation") << "interp" << "'smooth' is not a known interpolation name.";
        QTest::newRow("missing range") << "range" << "The heat map needs all four range values.";
        // An empty message means that any Error will do, whatever its text.
        QTest::newRow("config") << "config" << "";
    }
    void failures_leave_the_figure()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Series1DPlot s;
        // These ranges fit the data, so the one setting spoiled below is the sole cause of each
        // failure.
        s.lower_shift = 100;
        s.upper_shift = 900;
        s.lower_index = -200;
        s.upper_index = 800;
        // The comma joins both assignments into one statement, so the condition governs the two
        // together.
        if (what == "rows") s.lower_index = 900, s.upper_index = 1000;
        // There is a column at exactly 900, but the lower end is excluded, so none is left.
        if (what == "columns") s.lower_shift = 900, s.upper_shift = 950;
        if (what == "cmap") s.cmap_name = "Viridis";
        if (what == "interp") s.interpolation = "smooth";
        if (what == "range") s.upper_index.reset();
        // A good overlay comes first, so that there is something to lose. It has to be drawn
        // before the config file is broken, because the overlay fails on a broken config too.
        const Series1DDrawn before = Plotting::plot_1d_overlay(ax_, series(), Series1DPlot{});
        if (what == "config") write_file_atomic(Plotting::PLOT_CONFIG_FILE, "{\"X axis label\": ");
        const int graphs = fig_.graphCount();
        try {
            Plotting::plot_1D_map(before.ax, series(), s);
            QFAIL("no failure");
        } catch (const Error& e) {
            if (!message.isEmpty()) QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The same graph count and the same plot area show that the call failed before it took
        // anything out of the figure.
        QCOMPARE(fig_.graphCount(), graphs);
        QCOMPARE(fig_.main_axis_rect(), before.ax);
        if (what == "rows" || what == "config" || what == "cmap") {
            // The overlay checks the same way.
            if (what == "rows") s.lower_index = 900, s.upper_index = std::nullopt;
            // With the upper end open the rows case still fails, since 900 lies above the last
            // key, 800.
            QVERIFY_THROWS_EXCEPTION(Error, Plotting::plot_1d_overlay(before.ax, series(), s));
            QCOMPARE(fig_.graphCount(), graphs);
        }
    }
};

QTEST_MAIN(TestMap1D)
#include "test_map_1d.moc"
