// The heat-map image item and the colour bar in a figure: cells land where their data
// coordinates say, in every orientation and at export resolution.
#include <QtTest>

#include "plot/colorbar.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/grid_image.h"

using varelix::Figure;
using varelix::GridImageItem;
namespace colormaps = varelix::colormaps;
namespace resample = varelix::resample;

namespace {

// A 2 x 2 grid {0, 1; 2, 3} on x 0..2 and y 0..2 with gray, one plot area filling the figure.
struct Scene {
    Figure fig;
    QCPAxisRect* rect = nullptr;
    GridImageItem* item = nullptr;

    Scene(bool reversed_y, bool colorbar)
    {
        fig.set_size_inches(3, 3);
        rect = varelix::draw::new_axis_rect(&fig);
        fig.plotLayout()->addElement(0, 0, rect);
        rect->axis(QCPAxis::atBottom)->setRange(0, 2);
        rect->axis(QCPAxis::atLeft)->setRange(0, 2);
        rect->axis(QCPAxis::atLeft)->setRangeReversed(reversed_y);
        item = new GridImageItem(&fig, rect);
        item->set_grid(resample::Grid{2, 2, {0, 1, 2, 3}}, 0, 2, 0, 2);
        item->set_style(colormaps::get("gray"), 0, 3, resample::Interpolation::None);
        if (colorbar) varelix::add_colorbar(&fig, rect, colormaps::get("gray"), 0, 3, "Intensity", {}, {});
        fig.layout_at_figure_size();
    }

    // The colour at data (x, y) in a render at `dpi`.
    QRgb at(double x, double y, double dpi = 100)
    {
        const QImage img = fig.render_image(dpi, false);
        const double s = dpi / 100;
        const double px = rect->axis(QCPAxis::atBottom)->coordToPixel(x) * s;
        const double py = rect->axis(QCPAxis::atLeft)->coordToPixel(y) * s;
        return img.pixel(static_cast<int>(px), static_cast<int>(py)) | 0xFF000000;
    }
};

}  // namespace

class TestGridImage : public QObject {
    Q_OBJECT
private slots:
    void cells_follow_their_coordinates_data()
    {
        QTest::addColumn<bool>("reversed_y");
        QTest::addColumn<bool>("colorbar");
        QTest::addColumn<double>("dpi");
        QTest::newRow("y up") << false << false << 100.0;
        QTest::newRow("y down") << true << false << 100.0;
        QTest::newRow("with colour bar, 300 dpi") << false << true << 300.0;
    }
    void cells_follow_their_coordinates()
    {
        QFETCH(bool, reversed_y);
        QFETCH(bool, colorbar);
        QFETCH(double, dpi);
        Scene s(reversed_y, colorbar);
        const auto& gray = colormaps::get("gray");
        // Row 0 spans y 0..1 and column 0 x 0..1, whichever way the axis runs.
        QCOMPARE(s.at(0.5, 0.5, dpi), gray.color(0.0));
        QCOMPARE(s.at(1.5, 0.5, dpi), gray.color(1.0 / 3));
        QCOMPARE(s.at(0.5, 1.5, dpi), gray.color(2.0 / 3));
        QCOMPARE(s.at(1.5, 1.5, dpi), gray.color(1.0));
    }

    void colour_bar_sits_beside_the_plot_area()
    {
        Scene s(false, true);
        auto* scale = qobject_cast<QCPColorScale*>(s.fig.plotLayout()->element(0, 1));
        QVERIFY(scale);
        QCOMPARE(scale->dataRange(), QCPRange(0, 3));
        QCOMPARE(scale->axis()->label(), QString("Intensity"));
        QVERIFY(scale->outerRect().left() >= s.rect->outerRect().right());
        // The gradient's ends are the colormap's ends.
        QCOMPARE(scale->gradient().color(0.0, QCPRange(0, 1)), colormaps::get("gray").color(0.0));
        QCOMPARE(scale->gradient().color(1.0, QCPRange(0, 1)), colormaps::get("gray").color(1.0));
        // A range without width is opened so the bar can be drawn.
        QCOMPARE(varelix::colorbar_range(5, 5), QCPRange(4.5, 5.5));
        QCOMPARE(varelix::colorbar_range(0, 0), QCPRange(-0.1, 0.1));
    }
};

QTEST_MAIN(TestGridImage)
#include "test_grid_image.moc"
