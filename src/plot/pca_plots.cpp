/*
 * Draws the scree, score and loading plots of a PCA model into a Figure and saves them as images.
 * Each drawing function starts with single_rect, which clears the figure and sets its size, so one
 * Figure can serve for image after image. The model's values then go into plottables, and the axis
 * ranges follow last because they are taken from that data. PcaImageWriter owns the shared Figure
 * and saves right after each drawing, since the next drawing replaces the content.
 */
#include "plot/pca_plots.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/numbers.h"
#include "plot/colors.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/legend.h"

namespace varelix {

namespace {

// matplotlib's scatter marker of area 15 pt^2 is a circle of diameter 2*sqrt(15/pi) pt; the
// figure draws at 100 px per inch before scaling to the output dpi.
constexpr double kScatterDiameterPx = 4.370 * 100.0 / 72.0;
// The line markers are 6 pt wide: 6 * 100 / 72 = 8.33 px.
constexpr double kMarkerPx = 6.0 * 100.0 / 72.0;

// Clearing comes first so that cell (0, 0) is free for the new rect. The layout owns the rect, so
// the returned pointer must not be deleted or kept past the next clearing.
QCPAxisRect* single_rect(Figure* fig, double width_in, double height_in) {
    fig->clear_figure();
    fig->set_size_inches(width_in, height_in);
    QCPAxisRect* rect = draw::new_axis_rect(fig);
    fig->plotLayout()->addElement(0, 0, rect);
    fig->set_main_axis_rect(rect);
    return rect;
}

// The index counts from 0 and the label from 1: i = 0 with a share of 0.4567 gives "PC1 (45.7%)".
// An index without a variance entry takes NaN rather than reading past the end.
QString pc_label(const PcaModel& m, std::size_t i) {
    const double p = i < m.explained_var.size() ? m.explained_var[i] * 100.0 : NAN;
    return QString::fromStdString("PC" + std::to_string(i + 1) + " (" + num::fixed(p, 1) + "%)");
}

// The column index must be below m.cols(); Eigen checks it by an assertion only.
std::vector<double> column(const Eigen::MatrixXd& m, std::size_t j) {
    std::vector<double> out(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index r = 0; r < m.rows(); ++r) out[static_cast<std::size_t>(r)] = m(r, static_cast<Eigen::Index>(j));
    return out;
}

// ssMultiples lets the ticker widen the step to 2, 3 or more when ticks get crowded, but never to
// a fraction, so no tick falls between two components.
void integer_ticks(QCPAxis* axis) {
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(1.0);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    axis->setTicker(ticker);
}

}  // namespace

namespace pca_plots {

void draw_scree(Figure* fig, const PcaModel& m) {
    QCPAxisRect* rect = single_rect(fig, 6.0, 4.0);
    draw::enable_twin_y(rect);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    QCPAxis* ya2 = rect->axis(QCPAxis::atRight);
    std::vector<double> pcs, percent;
    for (std::size_t i = 0; i < m.explained_var.size(); ++i) {
        pcs.push_back(static_cast<double>(i + 1));
        percent.push_back(m.explained_var[i] * 100.0);
    }
    QCPGraph* left = draw::add_line(xa, ya, pcs, percent, {colors::cycle_color(0)}, QString());
    left->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colors::cycle_color(0), kMarkerPx));
    // cum_var is drawn unscaled, so it must already be in percent, whereas explained_var holds
    // fractions and was multiplied by 100 above.
    QCPGraph* right = draw::add_line(xa, ya2, pcs, m.cum_var, {QColor(Qt::red), Qt::DashLine}, QString());
    right->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, QPen(Qt::red), QBrush(Qt::red), kMarkerPx));
    draw::set_label(xa, QStringLiteral("Principal Component"));
    draw::set_label(ya, QStringLiteral("Explained Variance (%)"));
    draw::set_label(ya2, QStringLiteral("Cumulative (%)"));
    integer_ticks(xa);
    draw::autoscale(xa);
    draw::autoscale(ya);
    draw::autoscale(ya2);
}

void draw_score_pair(Figure* fig, const PcaModel& m, std::size_t i, std::size_t j) {
    QCPAxisRect* rect = single_rect(fig, 5.0, 4.0);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    // A curve keeps the spectra's order and, unlike a graph, does not sort by the horizontal value.
    auto* points = new QCPCurve(xa, ya);
    // In scores a row is a spectrum and a column is a component.
    const std::vector<double> xs = column(m.scores, i), ys = column(m.scores, j);
    points->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()));
    points->setLineStyle(QCPCurve::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colors::cycle_color(0), kScatterDiameterPx));
    draw::set_label(xa, pc_label(m, i));
    draw::set_label(ya, pc_label(m, j));
    for (QCPAxis* axis : {xa, ya}) {
        // The range lookup reports through this flag whether there was data; without any, the axis
        // keeps its default range.
        bool found = false;
        QCPRange span = axis == xa ? points->getKeyRange(found) : points->getValueRange(found);
        if (found) axis->setRange(draw::with_margins(span));
    }
}

void draw_loading(Figure* fig, const PcaModel& m, std::size_t i) {
    QCPAxisRect* rect = single_rect(fig, 7.0, 4.0);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    // In loadings a component is a row, not a column as in scores. The row is copied into a vector
    // of its own so that its values are contiguous, which the pointer range below relies on.
    const Eigen::RowVectorXd row = m.loadings.row(static_cast<Eigen::Index>(i));
    const std::vector<double> y(row.data(), row.data() + row.size());
    const QString name = QString::fromStdString("PC" + std::to_string(i + 1));
    QCPGraph* line = draw::add_line(xa, ya, m.x_common.values, y, {colors::cycle_color(0)}, name);
    draw::set_label(xa, QStringLiteral("Raman Shift (cm$^{-1}$)"));
    draw::set_label(ya, QStringLiteral("Loading"));
    draw::autoscale(xa);
    draw::autoscale(ya);
    if (QCPLegend* legend = draw::add_legend(rect, {line}, std::nullopt)) place_legend_best(fig, rect, legend);
}

}  // namespace pca_plots

PcaImageWriter::PcaImageWriter() : fig_(std::make_unique<Figure>()) {}
// Defined here because deleting the unique_ptr needs the complete Figure type, which the header
// only declares.
PcaImageWriter::~PcaImageWriter() = default;

namespace {
void save_full_size(Figure* fig, const std::filesystem::path& path) {
    // The path passes through UTF-8, which is what fromStdString expects, so names outside ASCII
    // survive. A 6 x 4 in figure at 200 dpi gives 1200 x 800 px.
    fig->save(QString::fromStdString(path_to_utf8(path)), pca_plots::kDpi, false);
}
}  // namespace

void PcaImageWriter::scree(const std::filesystem::path& path, const PcaModel& model) {
    pca_plots::draw_scree(fig_.get(), model);
    save_full_size(fig_.get(), path);
}

void PcaImageWriter::score_pair(const std::filesystem::path& path, const PcaModel& model, std::size_t i, std::size_t j) {
    pca_plots::draw_score_pair(fig_.get(), model, i, j);
    save_full_size(fig_.get(), path);
}

void PcaImageWriter::loading(const std::filesystem::path& path, const PcaModel& model, std::size_t i) {
    pca_plots::draw_loading(fig_.get(), model, i);
    save_full_size(fig_.get(), path);
}

}  // namespace varelix
