// Lines stroked piece by piece look like lines stroked whole: a noisy solid line with square
// caps and a dashed one whose pattern must run on across the pieces, each rendered at 150 dpi
// and compared pixel by pixel with QCustomPlot's own graph.
#include <QtTest>

#include <cmath>

#include "plot/figure.h"
#include "plot/line_graph.h"

using varelix::Figure;
using varelix::LineGraph;

namespace {

// The figure of one line, stroked in pieces or whole.
QImage render_line(bool pieces, Qt::PenStyle style, Qt::PenCapStyle cap)
{
    Figure fig;
    auto* rect = new QCPAxisRect(&fig);
    fig.plotLayout()->addElement(0, 0, rect);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    QCPGraph* g = pieces ? new LineGraph(x, y) : new QCPGraph(x, y);
    QVector<double> keys, values;
    for (int i = 0; i < 700; ++i) {
        keys << i;
        values << std::sin(i * 0.05) * 10 + std::sin(i * 2.3) * 3;  // a wave with fast wiggles
    }
    g->setData(keys, values, true);
    QPen pen(QColor(0, 0, 255, 204), 1.5, style);
    pen.setCapStyle(cap);
    g->setPen(pen);
    x->setRange(-10, 710);
    y->setRange(-15, 15);
    return fig.render_image(150, false);
}

// Pixels whose colour differs by more than a faint antialiasing shade.
int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int r = 0; r < a.height(); ++r)
        for (int c = 0; c < a.width(); ++c) {
            const QRgb p = a.pixel(c, r), q = b.pixel(c, r);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60) ++n;
        }
    return n;
}

}  // namespace

class TestLineGraph : public QObject {
    Q_OBJECT
private slots:
    void pieces_draw_the_same_line()
    {
        const struct {
            Qt::PenStyle style;
            Qt::PenCapStyle cap;
        } cases[] = {{Qt::SolidLine, Qt::SquareCap}, {Qt::DashLine, Qt::FlatCap}, {Qt::DotLine, Qt::FlatCap}};
        for (const auto& c : cases) {
            const QImage whole = render_line(false, c.style, c.cap);
            const QImage pieces = render_line(true, c.style, c.cap);
            QCOMPARE(pieces.size(), whole.size());
            // Inked pixels of the line, for scale: a few seams may differ, a restarted dash
            // pattern or a missing cap would change hundreds.
            int inked = 0;
            for (int r = 0; r < whole.height(); ++r)
                for (int col = 0; col < whole.width(); ++col) inked += qBlue(whole.pixel(col, r)) > qRed(whole.pixel(col, r)) + 60;
            const int differ = differing_pixels(whole, pieces);
            QVERIFY2(inked > 3000, qPrintable(QString::number(inked)));
            QVERIFY2(differ < inked / 100, qPrintable(QStringLiteral("style %1: %2 of %3 pixels differ")
                                                          .arg(int(c.style)).arg(differ).arg(inked)));
        }
    }
};

QTEST_MAIN(TestLineGraph)
#include "test_line_graph.moc"
