// The PCA images: what each drawing holds, and the pixel sizes of the saved files.
#include <QtTest>
#include <QImage>
#include <QTemporaryDir>

#include "core/analysis/pca.h"
#include "plot/figure.h"
#include "plot/markup.h"
#include "plot/pca_plots.h"

using namespace varelix;

namespace {

// Builds a small PCA model and checks the scree, score pair and loading drawings made from it by
// reading graphs, axes and styles back from a Figure that is never shown. Each slot makes its own
// model, so the slots can run in any order. The last slot goes through PcaImageWriter instead and
// loads the saved PNG files to check their pixel sizes.
PcaModel small_model() {
    Eigen::MatrixXd data(4, 5);
    data << 1, 2, 3, 4, 5,
            2, 1, 0, 3, 3,
            5, 5, 1, 0, 2,
            0, 1, 2, 2, 9;
    // The four rows are the spectra and the five columns the x positions. Three components are
    // kept, so component indices run from 0 to 2.
    PcaModel m = compute_pca(data, 3, false);
    // compute_pca gets only the matrix, so the x values are set afterwards; there must be one for
    // each data column, because the loadings are drawn over them.
    m.x_common = Column{{100, 200, 300, 400, 500}, true};
    return m;
}

// Gives the one-decimal percentage used in the score axis labels, so a ratio of 0.5 becomes 50.0.
QString pct(double ratio) { return QString::number(ratio * 100.0, 'f', 1); }

}  // namespace

class TestPcaPlots : public QObject {
    Q_OBJECT
private slots:
    void scree_has_both_curves_on_twin_axes()
    {
        const PcaModel m = small_model();
        Figure fig;
        pca_plots::draw_scree(&fig, m);
        QCOMPARE(fig.graphCount(), 2);
        QCPAxisRect* rect = fig.axisRect();
        QCOMPARE(rect->axis(QCPAxis::atBottom)->label(), QStringLiteral("Principal Component"));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), QStringLiteral("Explained Variance (%)"));
        QCOMPARE(rect->axis(QCPAxis::atRight)->label(), QStringLiteral("Cumulative (%)"));
        QCOMPARE(fig.graph(0)->valueAxis(), rect->axis(QCPAxis::atLeft));
        QCOMPARE(fig.graph(1)->valueAxis(), rect->axis(QCPAxis::atRight));
        QCOMPARE(fig.graph(0)->data()->size(), 3);
        // explained_var holds fractions and is scaled by 100 for the axis, whereas cum_var below
        // is plotted as stored.
        QCOMPARE(fig.graph(0)->data()->at(0)->value, m.explained_var[0] * 100.0);
        QCOMPARE(fig.graph(1)->data()->at(2)->value, m.cum_var[2]);
        QCOMPARE(fig.graph(1)->pen().style(), Qt::DashLine);
        QCOMPARE(fig.graph(1)->pen().color(), QColor(Qt::red));
        QCOMPARE(fig.graph(1)->scatterStyle().shape(), QCPScatterStyle::ssSquare);
        QCOMPARE(fig.graph(0)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
        QCOMPARE(fig.axisRect()->insetLayout()->elementCount(), 0);  // no legend
    }

    void score_pair_plots_the_scores_in_spectrum_order()
    {
        const PcaModel m = small_model();
        Figure fig;
        // Components are passed counting from 0 but labelled counting from 1, so 0 and 2 appear as
        // PC1 and PC3.
        pca_plots::draw_score_pair(&fig, m, 0, 2);
        QCOMPARE(fig.plottableCount(), 1);
        auto* curve = qobject_cast<QCPCurve*>(fig.plottable(0));
        QVERIFY(curve);
        QCOMPARE(curve->data()->size(), 4);
        // A QCPCurve sorts its points by their own parameter and not by key, so scores that jump
        // back and forth can still be read in row order.
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(curve->data()->at(r)->key, m.scores(r, 0));
            QCOMPARE(curve->data()->at(r)->value, m.scores(r, 2));
        }
        QCOMPARE(curve->lineStyle(), QCPCurve::lsNone);
        QCOMPARE(fig.axisRect()->axis(QCPAxis::atBottom)->label(), "PC1 (" + pct(m.explained_var[0]) + "%)");
        QCOMPARE(fig.axisRect()->axis(QCPAxis::atLeft)->label(), "PC3 (" + pct(m.explained_var[2]) + "%)");
    }

    void loading_is_a_line_over_x_with_its_legend()
    {
        const PcaModel m = small_model();
        Figure fig;
        pca_plots::draw_loading(&fig, m, 1);
        QCOMPARE(fig.graphCount(), 1);
        QCOMPARE(fig.graph(0)->data()->at(4)->key, 500.0);
        QCOMPARE(fig.graph(0)->data()->at(4)->value, m.loadings(1, 4));
        QCOMPARE(fig.graph(0)->name(), QStringLiteral("PC2"));
        QCOMPARE(fig.axisRect()->axis(QCPAxis::atBottom)->label(), markup::render(QStringLiteral("Raman Shift (cm$^{-1}$)")));
        QCOMPARE(fig.axisRect()->axis(QCPAxis::atLeft)->label(), QStringLiteral("Loading"));
        QVERIFY(fig.axisRect()->insetLayout()->elementCount() == 1);  // the legend
    }

    void writer_saves_each_image_at_its_size()
    {
        const PcaModel m = small_model();
        QTemporaryDir dir;
        PcaImageWriter w;
        const std::filesystem::path d = dir.path().toStdString();
        w.scree(d / "scree_plot.png", m);
        w.score_pair(d / "scores.png", m, 0, 1);
        w.loading(d / "loading.png", m, 0);
        // A missing or unreadable file loads as a null image of size 0 x 0, so these lines also
        // fail when nothing was saved.
        QCOMPARE(QImage(dir.filePath("scree_plot.png")).size(), QSize(1200, 800));
        QCOMPARE(QImage(dir.filePath("scores.png")).size(), QSize(1000, 800));
        QCOMPARE(QImage(dir.filePath("loading.png")).size(), QSize(1400, 800));
    }
};

QTEST_MAIN(TestPcaPlots)
#include "test_pca_plots.moc"
