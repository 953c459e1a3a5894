// The main figure's redraw: layouts, lines and their styles, legends, limits and failures.
#include <QtTest>
#include <QTemporaryDir>
#include <cmath>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/config/defaults.h"
#include "core/model/component.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/plotting.h"

using namespace varelix;

namespace {

// Redraws the main figure through Plotting::update_plot with synthetic spectra and models, then
// reads layout, lines, legends, axis ranges and residuals back from the Figure. Settings travel
// through the file named by the static PLOT_CONFIG_FILE: init() writes the defaults before a test,
// and set() and remove() change config_ and rewrite the file at once. The helpers of the unnamed
// namespace turn QCustomPlot's containers into plain lists that can be compared. The failure tests
// first draw a good figure and then demand that an error leaves its lines as they were.
Spectrum make_spectrum(int n, double x0, double step, double peak_at, double height, double base)
{
    Spectrum s;
    for (int i = 0; i < n; ++i) {
        const double x = x0 + step * i;
        s.x.values.push_back(x);
        // A bell on a flat base: at peak_at the exponential is 1 and Y is base + height, and 8
        // units away the bell has fallen to height / e.
        s.y.values.push_back(base + height * std::exp(-std::pow((x - peak_at) / 8.0, 2)));
    }
    return s;
}

// Builds a Component whose parameters are named after those of the given shape. An unknown shape
// gets p0, p1 and so on, which lets the failure tests pass a model name that update_plot has to
// reject. For a known shape, `values` must not be longer than its list of parameter names, because
// the index is not checked here.
Component component(const char* shape, std::optional<std::string> label, std::vector<double> values)
{
    Component c;
    c.model_name = shape;
    c.label = std::move(label);
    const LineShape* s = find_shape(shape);
    // The temporary string behind the string_view lives until the end of the statement, by which
    // time std::string has copied its text.
    for (std::size_t i = 0; i < values.size(); ++i)
        c.params.emplace_back(std::string(s ? s->param_names[i] : std::string_view("p" + std::to_string(i))), values[i]);
    return c;
}

// QCPAxis::graphs() also returns graphs that use the axis as their key axis, hence the filter. The
// result keeps the plot's own graph order, which is the order of creation, and the name lists in
// the tests depend on it.
QList<QCPGraph*> graphs_on(QCPAxis* value_axis)
{
    QList<QCPGraph*> out;
    for (QCPGraph* g : value_axis->graphs())
        if (g->valueAxis() == value_axis) out << g;
    return out;
}

QStringList names(const QList<QCPGraph*>& graphs)
{
    QStringList out;
    for (QCPGraph* g : graphs) out << g->name();
    return out;
}

// Inset layouts can hold elements of other kinds, which the cast filters out. An empty list
// therefore means that the area has no legend.
QList<QCPLegend*> legends(QCPAxisRect* rect)
{
    QList<QCPLegend*> out;
    for (int i = 0; i < rect->insetLayout()->elementCount(); ++i)
        if (auto* l = qobject_cast<QCPLegend*>(rect->insetLayout()->elementAt(i))) out << l;
    return out;
}

// The alignment belongs to the legend's place in the inset layout and not to the legend itself, so
// the legend is looked up by pointer first. One that is not in this area gives an empty alignment,
// which equals none of the expected corners.
Qt::Alignment alignment_of(QCPAxisRect* rect, QCPLegend* legend)
{
    for (int i = 0; i < rect->insetLayout()->elementCount(); ++i)
        if (rect->insetLayout()->elementAt(i) == legend) return rect->insetLayout()->insetAlignment(i);
    return {};
}

// Takes the names from the lines behind the legend items, so it shows which lines are listed and
// in what order.
QStringList entries(QCPLegend* legend)
{
    QStringList out;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i))) out << item->plottable()->name();
    return out;
}

// Returns the values in stored order, so an index here matches the row of the spectrum that the
// line was drawn from.
std::vector<double> values_of(QCPGraph* g)
{
    std::vector<double> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out.push_back(it->value);
    return out;
}

// The recursive search also finds a title that sits in a nested layout. Empty layout cells come
// back as null, and the cast drops them along with the plot areas.
QList<QCPTextElement*> titles(Figure& fig)
{
    QList<QCPTextElement*> out;
    for (QCPLayoutElement* e : fig.plotLayout()->elements(true))
        if (auto* t = qobject_cast<QCPTextElement*>(e)) out << t;
    return out;
}

// Colour and opacity are compared apart, because rgb() ignores the alpha channel. The opacity gets
// a margin of 0.01, since QColor stores it as an integer and 0.8 may not come back exactly.
void check_style(QCPGraph* g, const QColor& rgb, Qt::PenStyle style, double alpha)
{
    QCOMPARE(g->pen().color().rgb(), rgb.rgb());
    QCOMPARE(g->pen().style(), style);
    QVERIFY2(std::fabs(g->pen().color().alphaF() - alpha) < 0.01, qPrintable(g->name()));
}

}  // namespace

class TestUpdatePlot : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The settings as the tests edit them; a change has no effect on a drawing until
    // write_config() puts it into the file.
    Json config_;
    // X runs from 100 to 198 in steps of 2, and Y peaks at 110 where x is 150; the expected ranges
    // and residuals below follow from these numbers.
    Spectrum data_ = make_spectrum(50, 100, 2, 150, 100, 10);

    void write_config()
    {
        write_file_atomic(Plotting::PLOT_CONFIG_FILE, write_json(config_, {}));
    }
    void set(const char* key, Json value)
    {
        config_.set(key, std::move(value));
        write_config();
    }
    // Takes the key out altogether, which is not the same as setting it to null: for some settings
    // null is a valid value while an absent key is an error.
    void remove(const char* key)
    {
        // The members are a sequence of key and value pairs, so erasing this way leaves the
        // remaining keys in their order.
        auto& members = config_.as_object();
        members.erase(std::remove_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }),
                      members.end());
        write_config();
    }
    // Covers both axes: the Gaussian and the Lorentzian are drawn as peaks on the right one, the
    // Linear on the left one. The Lorentzian has no label and therefore appears under its shape
    // name.
    std::vector<Component> model() const
    {
        return {component("Gaussian", "Peak A", {800, 150, 16}), component("Lorentzian", std::nullopt, {300, 180, 10}),
                component("Linear", "Base", {0.01, 5})};
    }

private slots:
    // Qt Test calls this before each test and each data row, so neither edited settings nor a
    // redirected file path carry over to the next one.
    void init()
    {
        Plotting::PLOT_CONFIG_FILE = utf8_to_path(dir_.filePath("plot_config.json").toStdString());
        config_ = DEFAULT_PLOT_CONFIG();
        write_config();
    }

    void plain_layout_with_defaults()
    {
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", {}, nullptr, nullptr, "", true, nullptr);
        QCOMPARE(fig.axisRectCount(), 1);
        QCPAxisRect* rect = fig.main_axis_rect();
        QCOMPARE(titles(fig).size(), 0);  // "Plot title" null
        const QList<QCPGraph*> lines = graphs_on(rect->axis(QCPAxis::atLeft));
        QCOMPARE(names(lines), QStringList{"run1.txt (raw)"});
        check_style(lines[0], Qt::blue, Qt::SolidLine, 1.0);
        QCOMPARE(lines[0]->dataCount(), 50);
        QCOMPARE(rect->axis(QCPAxis::atBottom)->label(), QString::fromUtf8("Raman shift (cm⁻¹)"));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), QString("Intensity (arb. u.)"));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->labelFont().pointSizeF(), 14.0);
        QCOMPARE(rect->axis(QCPAxis::atBottom)->tickLabelFont().pointSizeF(), 14.0);
        QVERIFY(rect->axis(QCPAxis::atBottom)->grid()->visible());  // default file: grid on
        QVERIFY(!rect->axis(QCPAxis::atRight)->tickLabels());
        // Autoscaled with 5 % margins.
        QCOMPARE(rect->axis(QCPAxis::atBottom)->range().lower, 100 - 0.05 * 98);
        // The X values span 98, so the margin is 4.9 and the axis runs from 95.1 to 202.9.
        QCOMPARE(rect->axis(QCPAxis::atBottom)->range().upper, 198 + 0.05 * 98);
        const QList<QCPLegend*> ls = legends(rect);
        QCOMPARE(ls.size(), 1);
        QCOMPARE(entries(ls[0]), QStringList{"run1.txt (raw)"});
        QCOMPARE(ls[0]->font().pointSizeF(), 14.0);
    }

    void plain_layout_filtered_and_compare()
    {
        set("Raw spectrum label", "L");
        set("Compare spectrum offset", 100);
        set("Plot title", "Title");
        const Spectrum filtered = make_spectrum(50, 100, 2, 150, 90, 10);
        const Spectrum compare = make_spectrum(40, 110, 2, 160, 50, 0);
        const Spectrum filtered_compare = make_spectrum(40, 110, 2, 160, 45, 0);
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", model(), &filtered, &compare, "cmp.txt", false, &filtered_compare);
        QCOMPARE(fig.axisRectCount(), 1);  // model switched off
        const QList<QCPGraph*> lines = graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft));
        QCOMPARE(names(lines), (QStringList{"L", "L (filtered)", "cmp.txt (raw)", "cmp.txt (filtered)"}));
        // Once there is a filtered copy, the raw line steps back to dotted and half transparent
        // and the filtered one is drawn solid.
        check_style(lines[0], Qt::blue, Qt::DotLine, 0.5);
        check_style(lines[1], Qt::blue, Qt::SolidLine, 1.0);
        check_style(lines[2], QColor(0, 128, 0), Qt::DotLine, 0.5);
        check_style(lines[3], QColor(0, 128, 0), Qt::SolidLine, 1.0);
        // The offset of 100 is added to both compare lines while drawing; the spectra passed in
        // stay as they are.
        QCOMPARE(values_of(lines[2])[0], compare.y.values[0] + 100);
        QCOMPARE(values_of(lines[3])[5], filtered_compare.y.values[5] + 100);
        QCOMPARE(titles(fig).size(), 1);
        QCOMPARE(titles(fig)[0]->text(), QString("Title"));
        QCOMPARE(entries(legends(fig.main_axis_rect())[0]).size(), 4);

        // No filtered compare copy: one solid compare line; no labels configured.
        set("Raw spectrum label", nullptr);
        Plotting::update_plot(&fig, data_, "run1.txt", {}, &filtered, &compare, "cmp.txt", true, nullptr);
        const QList<QCPGraph*> again = graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft));
        QCOMPARE(names(again), (QStringList{"run1.txt (raw)", "run1.txt (filtered)", "cmp.txt (raw)"}));
        // With no filtered copy of the compare spectrum, its raw line is the main one and gets the
        // solid, opaque style, even though the first spectrum has a filtered copy.
        check_style(again[2], QColor(0, 128, 0), Qt::SolidLine, 1.0);
    }

    void model_layout_lines_legends_and_limits()
    {
        set("Plot title", "T");
        const std::vector<Component> comps = model();
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", comps, nullptr, nullptr, "", true, nullptr);
        QCOMPARE(fig.axisRectCount(), 2);
        QCPAxisRect* main = fig.main_axis_rect();
        // The order of axisRects() is not relied upon: the residual panel is whichever of the two
        // areas is not the main one.
        QCPAxisRect* res = fig.axisRects()[0] == main ? fig.axisRects()[1] : fig.axisRects()[0];
        // Pixel Y grows downwards, so a larger top means that the main area lies lower in the
        // figure.
        QVERIFY(main->outerRect().top() > res->outerRect().bottom());  // residual above
        QCOMPARE(fig.plotLayout()->rowCount(), 2);

        QCPAxis* ya = main->axis(QCPAxis::atLeft);
        QCPAxis* ya2 = main->axis(QCPAxis::atRight);
        const QList<QCPGraph*> left = graphs_on(ya), right = graphs_on(ya2);
        // Components that are not peaks come first, then the spectrum, and the composite last.
        QCOMPARE(names(left), (QStringList{"Base", "run1.txt (raw)", "Composite"}));
        QCOMPARE(names(right), (QStringList{"Peak A", "Lorentzian"}));
        check_style(left[0], QColor(128, 128, 128), Qt::DashLine, 0.8);
        check_style(left[1], Qt::blue, Qt::SolidLine, 0.8);
        check_style(left[2], Qt::red, Qt::SolidLine, 1.0);
        check_style(right[0], QColor("#1f77b4"), Qt::DashLine, 0.8);
        check_style(right[1], QColor("#ff7f0e"), Qt::DashLine, 0.8);
        QCOMPARE(left[2]->dataCount(), 500);  // 10·n points
        QCOMPARE(right[0]->dataCount(), 500);
        // The right axis' lines lie over the left axis' lines.
        QVERIFY(right[0]->layer()->index() > left[2]->layer()->index());

        const QList<QCPLegend*> ls = legends(main);
        QCOMPARE(ls.size(), 2);
        // Only the left axis carries the composite, so its entry tells the two legends apart
        // whatever their order in the layout.
        QCPLegend* left_legend = entries(ls[0]).contains("Composite") ? ls[0] : ls[1];
        QCPLegend* right_legend = left_legend == ls[0] ? ls[1] : ls[0];
        QCOMPARE(entries(left_legend), (QStringList{"Base", "run1.txt (raw)", "Composite"}));
        QCOMPARE(entries(right_legend), (QStringList{"Peak A", "Lorentzian"}));
        QCOMPARE(alignment_of(main, left_legend), Qt::AlignTop | Qt::AlignLeft);
        QCOMPARE(alignment_of(main, right_legend), Qt::AlignTop | Qt::AlignRight);

        // Limits from the unfiltered Y and the composite.
        std::vector<double> dense(500);
        // Rebuilds the grid of the composite line: 500 even steps from 100, with i = 499 landing
        // on 198. The extremes must be taken on this grid, because the 50 data positions could
        // miss the top of a narrow peak.
        for (int i = 0; i < 500; ++i) dense[i] = 100 + 98.0 * i / 499;
        const std::vector<double> composite = evaluate_model(comps, dense);
        const double top = std::max(*std::max_element(data_.y.values.begin(), data_.y.values.end()),
                                    *std::max_element(composite.begin(), composite.end()));
        const double bottom = std::min(*std::min_element(data_.y.values.begin(), data_.y.values.end()),
                                       *std::min_element(composite.begin(), composite.end()));
        const double d = top - bottom;
        // The tolerance scales with d, so rounding in the margins does not fail the check.
        QVERIFY(std::fabs(ya->range().lower - (bottom - 0.05 * d)) < 1e-9 * d);
        QVERIFY(std::fabs(ya->range().upper - (top + 0.05 * d)) < 1e-9 * d);
        // The right axis starts near zero but spans 1.1 d just like the left one, from -0.05 d to
        // 1.05 d. One unit is thus equally tall on both, and the heights of the peaks can be
        // compared with the spectrum.
        QVERIFY(std::fabs(ya2->range().lower + 0.05 * d) < 1e-9 * d);
        QVERIFY(std::fabs(ya2->range().upper - 1.05 * d) < 1e-9 * d);
        QCOMPARE(ya2->label(), QString("Intensity (arb. u.)"));
        QVERIFY(ya2->tickLabels());
        QCOMPARE(ya2->tickLabelFont().pointSizeF(), 14.0);

        // Residual panel: Y minus the composite at x, a zero line, no x tick labels.
        const QList<QCPGraph*> rg = graphs_on(res->axis(QCPAxis::atLeft));
        QCOMPARE(rg.size(), 1);
        check_style(rg[0], Qt::black, Qt::SolidLine, 1.0);
        // The residual needs the model at the 50 measured positions, so it is evaluated there and
        // not taken from the 500-point line.
        const std::vector<double> at_x = evaluate_model(comps, data_.x.values);
        const std::vector<double> r = values_of(rg[0]);
        QCOMPARE(r.size(), std::size_t(50));
        for (int i = 0; i < 50; ++i) QCOMPARE(r[i], data_.y.values[i] - at_x[i]);
        QCOMPARE(res->axis(QCPAxis::atLeft)->label(), QString("Residual"));
        QVERIFY(!res->axis(QCPAxis::atBottom)->tickLabels());
        // The zero line is a plot item and not a graph, which is why the panel counts a single
        // graph above.
        QCOMPARE(fig.itemCount(), 1);
        auto* zero = qobject_cast<QCPItemStraightLine*>(fig.item(0));
        QVERIFY(zero);
        QCOMPARE(zero->pen().color().rgb(), QColor(Qt::red).rgb());
        QCOMPARE(zero->pen().style(), Qt::DashLine);
        QCOMPARE(zero->point1->coords().y(), 0.0);
        // The two panels must share one X range, or a residual would not stand above the data
        // point that it belongs to.
        QCOMPARE(res->axis(QCPAxis::atBottom)->range().lower, main->axis(QCPAxis::atBottom)->range().lower);
        QCOMPARE(res->axis(QCPAxis::atBottom)->range().upper, main->axis(QCPAxis::atBottom)->range().upper);
        // The title stands above the residual panel.
        QCOMPARE(titles(fig).size(), 1);
        // Brings the element rectangles up to date for the figure's real size before their
        // positions are compared.
        fig.layout_at_figure_size();
        QVERIFY(titles(fig)[0]->outerRect().bottom() <= res->outerRect().top());
    }

    void model_layout_filtered_copy_and_compare()
    {
        // The base is 12 here and 10 in data_, so that a residual taken from the wrong spectrum
        // can be told apart.
        const Spectrum filtered = make_spectrum(50, 100, 2, 150, 90, 12);
        const Spectrum compare = make_spectrum(40, 110, 2, 160, 50, 0);
        set("Compare spectrum offset", 100);
        Figure fig;
        // The compare spectrum is also passed as its own filtered copy, yet the model layout draws
        // just the raw one, as the names below show.
        Plotting::update_plot(&fig, data_, "run1.txt", model(), &filtered, &compare, "cmp.txt", true, &compare);
        const QList<QCPGraph*> left = graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft));
        QCOMPARE(names(left), (QStringList{"Base", "run1.txt (raw)", "run1.txt (filtered)", "cmp.txt (raw)", "Composite"}));
        // Beside a filtered copy this layout draws the raw line dotted and black at full opacity,
        // unlike the half transparent blue of the plain layout.
        check_style(left[1], Qt::black, Qt::DotLine, 1.0);
        check_style(left[2], Qt::blue, Qt::SolidLine, 1.0);
        check_style(left[3], QColor(0, 128, 0), Qt::SolidLine, 1.0);
        QCOMPARE(values_of(left[3])[0], compare.y.values[0] + 100);
        // The residual is taken from the filtered copy.
        QCPAxisRect* res = fig.axisRects()[0] == fig.main_axis_rect() ? fig.axisRects()[1] : fig.axisRects()[0];
        const std::vector<double> at_x = evaluate_model(model(), data_.x.values);
        // Index 7 is x = 114, far from the peak: raw Y is about 10 there and filtered Y about 12,
        // so the choice of spectrum shows clearly.
        QCOMPARE(values_of(graphs_on(res->axis(QCPAxis::atLeft))[0])[7], filtered.y.values[7] - at_x[7]);

        // A configured label names both spectrum lines.
        set("Raw spectrum label", "L");
        Plotting::update_plot(&fig, data_, "run1.txt", model(), &filtered, nullptr, "", true, nullptr);
        // In this layout a configured label is used as it is for both lines; the plain layout adds
        // "(filtered)" to the second one.
        QCOMPARE(names(graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft))),
                 (QStringList{"Base", "L", "L", "Composite"}));
    }

    void residual_switch_data()
    {
        QTest::addColumn<QString>("value");  // JSON, or empty for an absent key
        QTest::addColumn<bool>("shown");
        // Null counts as a value that means off, while an absent key takes the default, which is
        // on here.
        QTest::newRow("null hides") << "null" << false;
        QTest::newRow("absent shows") << "" << true;
        QTest::newRow("Visible with blanks") << "\"  Visible \"" << true;
        QTest::newRow("no hides") << "\"no\"" << false;
    }
    void residual_switch()
    {
        QFETCH(QString, value);
        QFETCH(bool, shown);
        if (value.isEmpty()) remove("Residual plot visibility");
        else set("Residual plot visibility", parse_json(value.toStdString()));
        set("Plot title", "T");
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", model(), nullptr, nullptr, "", true, nullptr);
        QCOMPARE(fig.axisRectCount(), shown ? 2 : 1);
        QCOMPARE(fig.plotLayout()->rowCount(), 2);  // the upper fifth stays, blank when hidden
        QCOMPARE(fig.plotLayout()->rowStretchFactors(), (QList<double>{2.0, 8.0}));
        fig.layout_at_figure_size();
        QCPTextElement* title = titles(fig).value(0);
        QVERIFY(title);
        if (!shown) {
            // The blank row takes about a fifth of the height, so a sixth is a bound that leaves
            // room for margins and spacing.
            QVERIFY(fig.main_axis_rect()->outerRect().top() > fig.pixel_size().height() / 6);
            QVERIFY(title->outerRect().bottom() <= fig.main_axis_rect()->outerRect().top());
            QVERIFY(title->outerRect().top() > fig.pixel_size().height() / 6);  // above the main area
        }
    }

    void right_axis_without_peaks_has_no_legend()
    {
        Figure fig;
        // Neither Linear nor Sigmoid is treated as a peak, so both join the left axis and the
        // right one stays without lines.
        Plotting::update_plot(&fig, data_, "run1.txt",
                              {component("Linear", "Base", {0.01, 5}), component("Sigmoid", "Step", {10, 150, 5, 0})},
                              nullptr, nullptr, "", true, nullptr);
        QCPAxisRect* main = fig.main_axis_rect();
        QCOMPARE(names(graphs_on(main->axis(QCPAxis::atLeft))), (QStringList{"Base", "Step", "run1.txt (raw)", "Composite"}));
        QVERIFY(graphs_on(main->axis(QCPAxis::atRight)).isEmpty());
        QCOMPARE(legends(main).size(), 1);
        QCOMPARE(alignment_of(main, legends(main)[0]), Qt::AlignTop | Qt::AlignLeft);
    }

    void zero_model_gives_plain_layout()
    {
        Figure fig;
        // A Linear Component with slope and intercept 0: the composite is zero everywhere.
        Plotting::update_plot(&fig, data_, "run1.txt", {component("Linear", "Flat", {0, 0})}, nullptr, nullptr, "",
                              true, nullptr);
        // A composite that is zero everywhere counts as no model at all: there is no residual
        // panel, and neither the component nor the composite is drawn.
        QCOMPARE(fig.axisRectCount(), 1);
        QCOMPARE(names(graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft))), QStringList{"run1.txt (raw)"});

        // A zero Component among others is left out of the model layout.
        std::vector<Component> comps = model();
        comps.push_back(component("Gaussian", "Nothing", {0, 150, 10}));
        Plotting::update_plot(&fig, data_, "run1.txt", comps, nullptr, nullptr, "", true, nullptr);
        QCOMPARE(names(graphs_on(fig.main_axis_rect()->axis(QCPAxis::atRight))), (QStringList{"Peak A", "Lorentzian"}));
    }

    void config_is_read_at_every_redraw()
    {
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", {}, nullptr, nullptr, "", true, nullptr);
        set("X axis label", "Wavenumber $\\nu$");
        set("Grid visibility", false);
        set("Raw spectrum color", "#d62728");
        // Nothing tells the plotting code that the file has changed, so the new label, grid and
        // colour can only show up if this call reads the file again.
        Plotting::update_plot(&fig, data_, "run1.txt", {}, nullptr, nullptr, "", true, nullptr);
        QCPAxisRect* rect = fig.main_axis_rect();
        QCOMPARE(rect->axis(QCPAxis::atBottom)->label(), QString::fromUtf8("Wavenumber ν"));
        QVERIFY(!rect->axis(QCPAxis::atBottom)->grid()->visible());
        QCOMPARE(fig.graph(0)->pen().color().rgb(), QColor("#d62728").rgb());
    }

    void falling_axis_and_label_markup()
    {
        Spectrum falling = data_;
        // X and Y are reversed together, so each point keeps its value and only the row order
        // changes, now running from 198 down to 100.
        std::reverse(falling.x.values.begin(), falling.x.values.end());
        std::reverse(falling.y.values.begin(), falling.y.values.end());
        Figure fig;
        Plotting::update_plot(&fig, falling, "run1.txt", {component("Gaussian", "$\\alpha$ band", {800, 150, 16})},
                              nullptr, nullptr, "", true, nullptr);
        QCPAxisRect* main = fig.main_axis_rect();
        // Component labels go through the markup as well, and the blank outside the dollars is
        // kept.
        QCOMPARE(names(graphs_on(main->axis(QCPAxis::atRight))), QStringList{QString::fromUtf8("α band")});
        QCPGraph* raw = graphs_on(main->axis(QCPAxis::atLeft))[0];
        QCOMPARE(raw->dataCount(), 50);
        QCOMPARE(raw->data()->constBegin()->key, falling.x.values[0]);  // drawn in the file's row order
        QCOMPARE(raw->data()->constBegin()->value, falling.y.values[0]);
    }

    void underscore_labels_stay_out_of_the_legend()
    {
        set("Raw spectrum label", "_quiet");
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", {}, nullptr, nullptr, "", true, nullptr);
        // The line itself is still drawn. Its legend would have no entries, so none is created.
        QCOMPARE(fig.graphCount(), 1);
        QVERIFY(legends(fig.main_axis_rect()).isEmpty());
    }

    void failures_keep_the_previous_figure_data()
    {
        // The test body picks its setup by comparing case_name with fixed texts. A row whose name
        // matches none of them sets up nothing, and the test then ends at "no error".
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("message_part");
        QTest::newRow("missing key") << "missing key" << "has no \"Tick label size\" setting";
        QTest::newRow("unreadable file") << "unreadable file" << "Could not read the plot configuration";
        QTest::newRow("missing file") << "missing file" << "Could not read the plot configuration";
        QTest::newRow("empty spectrum") << "empty spectrum" << "holds no points";
        QTest::newRow("unknown shape") << "unknown shape" << "unknown shape name \"Bogus\"";
        QTest::newRow("bad colour") << "bad colour" << "Unknown color \"bluu\"";
        QTest::newRow("compare key missing") << "compare key missing" << "has no \"Compare spectrum color\" setting";
        // The title is required in the plain layout; keys_required_only_where_used() shows that
        // the model layout does without it.
        QTest::newRow("title missing, plain") << "title missing, plain" << "has no \"Plot title\" setting";
    }
    void failures_keep_the_previous_figure()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, message_part);
        Figure fig;
        Plotting::update_plot(&fig, data_, "before.txt", {}, nullptr, nullptr, "", true, nullptr);
        // The line name contains "before.txt", so it tells whether the old drawing is still there
        // once the call with "after.txt" has failed.
        const QStringList before = names(graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft)));

        Spectrum data = data_;
        std::vector<Component> comps;
        const Spectrum compare = make_spectrum(10, 100, 1, 105, 5, 0);
        const Spectrum* cmp = nullptr;
        if (case_name == "missing key") remove("Tick label size");
        // The text breaks off after the first key, so the file can be opened but not parsed; the
        // message starts the same way as for a missing file.
        if (case_name == "unreadable file") write_file_atomic(Plotting::PLOT_CONFIG_FILE, "{\"X axis label\": ");
        // Nothing creates this file, and init() sets the path back before the next row.
        if (case_name == "missing file") Plotting::PLOT_CONFIG_FILE = utf8_to_path(dir_.filePath("none.json").toStdString());
        if (case_name == "empty spectrum") data = Spectrum{};
        if (case_name == "unknown shape") comps = {component("Bogus", "Odd", {1, 2})};
        if (case_name == "bad colour") set("Raw spectrum color", "bluu");
        if (case_name == "compare key missing") {
            remove("Compare spectrum color");
            // The compare settings are needed only when a compare spectrum is drawn, so the
            // missing key goes unnoticed without one.
            cmp = &compare;
        }
        if (case_name == "title missing, plain") remove("Plot title");
        try {
            Plotting::update_plot(&fig, data, "after.txt", comps, nullptr, cmp, "cmp.txt", true, nullptr);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message_part), e.what());
        }
        // An update_plot that cleared the figure before running into the error would fail here.
        QCOMPARE(names(graphs_on(fig.main_axis_rect()->axis(QCPAxis::atLeft))), before);
    }

    // What the figure lacks for its legends, and that growing by it is enough: the estimate
    // may overstate, never understate.
    void legend_growth_covers_what_the_legends_lack()
    {
        Figure fig;
        Plotting::update_plot(&fig, data_, "run1.txt", model(), nullptr, nullptr, "", true, nullptr);
        // Three components and a short file name fit at the starting size, so no growth is asked
        // for.
        QCOMPARE(legend_growth_inches(&fig), QSizeF(0, 0));

        std::vector<Component> many;
        // Twelve labelled peaks from x = 110 to 187 give the right legend twelve entries, which
        // makes it too tall for the figure.
        for (int i = 0; i < 12; ++i)
            many.push_back(component("Lorentzian", "peak number " + std::to_string(i), {100, 110.0 + 7 * i, 6}));
        many.push_back(component("Linear", "Base", {0.01, 5}));
        // A long file name widens the left legend into the right one.
        const std::string name = "a_measurement_file_with_a_rather_long_name.txt";
        Plotting::update_plot(&fig, data_, name, many, nullptr, nullptr, "", true, nullptr);
        const QSizeF grow = legend_growth_inches(&fig);
        QVERIFY(grow.width() > 0);
        QVERIFY(grow.height() > 0);
        // The growth is an addition to the current size, which is the figure's starting 6 x 4
        // inches.
        fig.set_size_inches(6.0 + grow.width(), 4.0 + grow.height());
        // The legends have to be laid out again at the new size before the second estimate means
        // anything.
        Plotting::update_plot(&fig, data_, name, many, nullptr, nullptr, "", true, nullptr);
        QCOMPARE(legend_growth_inches(&fig), QSizeF(0, 0));
    }

    void keys_required_only_where_used()
    {
        // The keys are removed and not set to null, because a needed key that is absent makes
        // update_plot throw, as the failure rows show for the compare color and the title.
        remove("Compare spectrum color");
        remove("Compare spectrum label");
        remove("Compare spectrum offset");
        remove("Plot title");
        Figure fig;
        // No compare spectrum, model layout: neither the compare keys nor the title are needed.
        Plotting::update_plot(&fig, data_, "run1.txt", model(), nullptr, nullptr, "", true, nullptr);
        // Two plot areas confirm that the model layout was really drawn and did not fall back to
        // the plain one, where the title key is needed.
        QCOMPARE(fig.axisRectCount(), 2);
        QCOMPARE(titles(fig).size(), 0);
    }
};

QTEST_MAIN(TestUpdatePlot)
#include "test_update_plot.moc"
