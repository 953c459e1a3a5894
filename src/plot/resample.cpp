/*
 * Resamples a grid of values to a pixel size with a chosen kernel and colours the result.
 * draw_grid calls resample_values, which asks axis_weights for one weight table per axis and then
 * filters in two passes, first along the rows and then down the columns. axis_weights takes its
 * reach and weights from kernel_radius and kernel_weight. Weights are not normalised in the
 * tables; the running weight sums are carried through both passes and divided out at the end,
 * which is also how empty cells drop out of a mean. Names become kinds by their position in the
 * name list.
 */
#include "plot/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/error.h"

namespace varelix::resample {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSincRadius = 4.0;  // radius of sinc and lanczos, as the usual default
constexpr double kKaiserAlpha = 6.33;
constexpr double kBesselRadius = 3.2383;

// At 0 the quotient would be 0/0, so its limit 1 is returned directly.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Cube of the positive part only. The bicubic kernel relies on this: its shifted terms have to
// vanish until their argument turns positive.
double pow3(double x) { return x <= 0.0 ? 0.0 : x * x * x; }

// Weights of one output axis: for output point i, the first cell and the weights of the cells
// first, first + 1, ... (cells beyond the edge clamped to it), plus the nearest cell.
struct AxisWeights {
    std::vector<int> first, count, nearest;
    std::vector<int> cells;      // flattened cell indices (clamped)
    std::vector<double> weights; // flattened weights, same layout
    // Holds points + 1 entries: the weights of output point i lie in cells and weights from
    // offset[i] up to, but not including, offset[i + 1].
    std::vector<std::size_t> offset;
};

// Builds the table for one axis; cells and points must be positive. Bilinear from 2 cells to 4
// points has step 0.5: point 1 has its centre at 0.75, so s is 0.25, and cells 0 and 1 get the
// weights 0.75 and 0.25.
AxisWeights axis_weights(int cells, int points, Interpolation kind)
{
    AxisWeights w;
    w.nearest.resize(static_cast<std::size_t>(points));
    w.offset.resize(static_cast<std::size_t>(points) + 1);
    const double step = static_cast<double>(cells) / points;  // cells per output point
    const bool box = kind == Interpolation::None || kind == Interpolation::Nearest;
    // Above 1 only when shrinking. With 8 cells on 2 points it is 4, so a bilinear kernel reaches
    // 4 cells to each side instead of 1 and no cell is skipped between points.
    const double scale = std::max(1.0, step);
    const double radius = kernel_radius(kind) * scale;
    for (int i = 0; i < points; ++i) {
        const double centre = (i + 0.5) * step;  // in cell units, cell c spans [c, c + 1)
        const int near = std::clamp(static_cast<int>(std::floor(centre)), 0, cells - 1);
        w.nearest[static_cast<std::size_t>(i)] = near;
        w.offset[static_cast<std::size_t>(i)] = w.cells.size();
        // Flat blocks: the nearest cell, also when there are more cells than points.
        if (box) {
            w.cells.push_back(near);
            w.weights.push_back(1.0);
            continue;
        }
        // Cell c has its centre at c + 0.5, so taking off 0.5 makes whole numbers fall on cell
        // centres and c - s the distance to weigh.
        const double s = centre - 0.5;  // position among cell centres
        const int lo = static_cast<int>(std::ceil(s - radius));
        const int hi = static_cast<int>(std::floor(s + radius));
        const std::size_t start = w.cells.size();
        double sum = 0.0;
        for (int c = lo; c <= hi; ++c) {
            const double k = kernel_weight(kind, std::abs(c - s) / scale);
            if (k == 0.0) continue;
            // The weight comes from the unclamped c and only the stored index is clamped, which is
            // what repeats the edge cell. One cell may therefore appear several times for a point:
            // in the 2-to-4 bilinear case, point 0 stores cell 0 twice, with 0.25 and 0.75.
            w.cells.push_back(std::clamp(c, 0, cells - 1));
            w.weights.push_back(k);
            sum += k;
        }
        // If no cell got a weight, or the weights cancel to 0, the entries of this point are
        // dropped and the nearest cell takes their place, so each point owns at least one entry.
        // The sum serves only this test.
        if (w.cells.size() == start || sum == 0.0) {
            w.cells.resize(start);
            w.weights.resize(start);
            w.cells.push_back(near);
            w.weights.push_back(1.0);
        }
    }
    // The closing entry lets the last point find its end through offset[i + 1] like the others.
    w.offset[static_cast<std::size_t>(points)] = w.cells.size();
    return w;
}

}  // namespace

const std::vector<std::string>& interpolation_names()
{
    // The order must match the enumerators of Interpolation, because find_interpolation casts the
    // position to the enum: "bicubic" is at index 3 and Bicubic has the value 3. Add or move a
    // name in both places together.
    static const std::vector<std::string> names = {
        "none",    "nearest", "bilinear", "bicubic",  "spline16", "spline36", "hanning", "hamming", "hermite",
        "kaiser",  "quadric", "catrom",   "gaussian", "bessel",   "mitchell", "sinc",    "lanczos"};
    return names;
}

std::optional<Interpolation> find_interpolation(const std::string& name)
{
    const auto& names = interpolation_names();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<Interpolation>(it - names.begin());
}

Interpolation interpolation(const std::string& name)
{
    if (auto kind = find_interpolation(name)) return *kind;
    throw Error("'" + name + "' is not a known interpolation name.");
}

// Reach in cells before any widening. kernel_weight cuts off at this distance and axis_weights
// uses it to choose which cells to visit, so a kernel's formula and its radius have to be changed
// together.
double kernel_radius(Interpolation kind)
{
    switch (kind) {
    case Interpolation::None:
    case Interpolation::Nearest: return 0.5;
    case Interpolation::Bilinear:
    case Interpolation::Hanning:
    case Interpolation::Hamming:
    case Interpolation::Hermite:
    case Interpolation::Kaiser: return 1.0;
    case Interpolation::Quadric: return 1.5;
    case Interpolation::Bicubic:
    case Interpolation::Spline16:
    case Interpolation::Catrom:
    case Interpolation::Gaussian:
    case Interpolation::Mitchell: return 2.0;
    case Interpolation::Spline36: return 3.0;
    case Interpolation::Bessel: return kBesselRadius;
    case Interpolation::Sinc:
    case Interpolation::Lanczos: return kSincRadius;
    }
    return 1.0;
}

double kernel_weight(Interpolation kind, double x)
{
    x = std::abs(x);
    // The formulas hold only inside the radius; past it the triangle would turn negative and the
    // cosine kernels would rise again.
    if (x > kernel_radius(kind)) return 0.0;
    switch (kind) {
    case Interpolation::None:
    case Interpolation::Nearest: return x < 0.5 ? 1.0 : 0.0;
    case Interpolation::Bilinear: return 1.0 - x;
    case Interpolation::Bicubic:  // cubic B-spline
        // Worked values: x = 0 gives (8 - 4) / 6 = 2/3, x = 1 gives (27 - 32 + 6) / 6 = 1/6 and x
        // = 2 gives 0. At a cell centre the neighbours still count, so this kernel smooths and
        // does not pass through the cell values.
        return (pow3(x + 2) - 4 * pow3(x + 1) + 6 * pow3(x) - 4 * pow3(x - 1)) / 6.0;
    case Interpolation::Spline16:
        // The pieces meet at 0 for x = 1, and the outer one dips below 0, for example -0.075 at x
        // = 1.5. Such negative lobes let results overshoot the range of the cells.
        if (x < 1.0) return ((x - 9.0 / 5.0) * x - 1.0 / 5.0) * x + 1.0;
        return ((-1.0 / 3.0 * (x - 1) + 4.0 / 5.0) * (x - 1) - 7.0 / 15.0) * (x - 1);
    case Interpolation::Spline36:
        if (x < 1.0) return ((13.0 / 11.0 * x - 453.0 / 209.0) * x - 3.0 / 209.0) * x + 1.0;
        if (x < 2.0) return ((-6.0 / 11.0 * (x - 1) + 270.0 / 209.0) * (x - 1) - 156.0 / 209.0) * (x - 1);
        return ((1.0 / 11.0 * (x - 2) - 45.0 / 209.0) * (x - 2) + 26.0 / 209.0) * (x - 2);
    case Interpolation::Hanning: return 0.5 + 0.5 * std::cos(kPi * x);
    // Ends at 0.54 - 0.46 = 0.08 for x = 1, not at 0 as hanning does.
    case Interpolation::Hamming: return 0.54 + 0.46 * std::cos(kPi * x);
    case Interpolation::Hermite: return (2.0 * x - 3.0) * x * x + 1.0;
    case Interpolation::Kaiser:
        return std::cyl_bessel_i(0.0, kKaiserAlpha * std::sqrt(std::max(0.0, 1.0 - x * x))) /
               std::cyl_bessel_i(0.0, kKaiserAlpha);
    case Interpolation::Quadric:
        if (x < 0.5) return 0.75 - x * x;
        return 0.5 * (x - 1.5) * (x - 1.5);
    case Interpolation::Catrom:
        if (x < 1.0) return 0.5 * (2.0 + x * x * (-5.0 + x * 3.0));
        return 0.5 * (4.0 + x * (-8.0 + x * (5.0 - x)));
    case Interpolation::Gaussian: return std::exp(-2.0 * x * x) * std::sqrt(2.0 / kPi);
    case Interpolation::Bessel:
        // pi / 4 is the limit of the quotient at 0, where the division itself would be 0/0.
        return x == 0.0 ? kPi / 4.0 : std::cyl_bessel_j(1.0, kPi * x) / (2.0 * x);
    case Interpolation::Mitchell: {
        constexpr double b = 1.0 / 3.0, c = 1.0 / 3.0;
        if (x < 1.0)
            return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
    }
    case Interpolation::Sinc: return sinc(x);
    case Interpolation::Lanczos: return sinc(x) * sinc(x / kSincRadius);
    }
    return 0.0;
}

// The two passes give the same mean as a full two-dimensional kernel, because each weight is the
// product of a row weight and a column weight. A grid whose values do not number rows * cols is
// treated like an empty one.
std::vector<double> resample_values(const Grid& grid, int width, int height, Interpolation kind)
{
    if (grid.rows <= 0 || grid.cols <= 0 || width <= 0 || height <= 0 ||
        grid.values.size() != static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.cols))
        return {};
    const AxisWeights wx = axis_weights(grid.cols, width, kind);
    const AxisWeights wy = axis_weights(grid.rows, height, kind);
    const std::size_t W = static_cast<std::size_t>(width);

    // Horizontal pass: per grid row and output column, the weighted sum over finite cells and
    // the sum of their weights, so the vertical pass can leave empty cells out exactly.
    std::vector<double> hsum(static_cast<std::size_t>(grid.rows) * W), hweight(hsum.size());
    for (int r = 0; r < grid.rows; ++r) {
        const double* row = grid.values.data() + static_cast<std::size_t>(r) * grid.cols;
        for (std::size_t i = 0; i < W; ++i) {
            double s = 0.0, sw = 0.0;
            for (std::size_t k = wx.offset[i]; k < wx.offset[i + 1]; ++k) {
                const double v = row[wx.cells[k]];
                // An empty cell adds neither value nor weight. With weights 0.75 and 0.25, a 10
                // and an empty cell give the sums 7.5 and 0.75, which still divide to 10.
                if (std::isnan(v)) continue;
                s += wx.weights[k] * v;
                sw += wx.weights[k];
            }
            hsum[static_cast<std::size_t>(r) * W + i] = s;
            hweight[static_cast<std::size_t>(r) * W + i] = sw;
        }
    }

    std::vector<double> out(W * static_cast<std::size_t>(height));
    for (int j = 0; j < height; ++j) {
        const std::size_t jj = static_cast<std::size_t>(j);
        const int near_row = wy.nearest[jj];
        for (std::size_t i = 0; i < W; ++i) {
            const double nearest = grid.values[static_cast<std::size_t>(near_row) * grid.cols + wx.nearest[i]];
            double& o = out[jj * W + i];
            // A point over an empty cell stays empty whatever its neighbours hold, so gaps keep
            // their cell outline and are not filled in by wide kernels.
            if (std::isnan(nearest)) {
                o = nearest;
                continue;
            }
            double s = 0.0, sw = 0.0;
            for (std::size_t k = wy.offset[jj]; k < wy.offset[jj + 1]; ++k) {
                const std::size_t at = static_cast<std::size_t>(wy.cells[k]) * W + i;
                // hsum already carries the row weights, so it is scaled by the column weight
                // alone; hweight gets the same factor to keep the final quotient a true mean.
                s += wy.weights[k] * hsum[at];
                sw += wy.weights[k] * hweight[at];
            }
            // Kernels with negative lobes can cancel out next to empty cells; the nearest cell
            // is the only sound value there.
            o = std::abs(sw) > 1e-9 ? s / sw : nearest;
        }
    }
    return out;
}

QImage draw_grid(const Grid& grid, QSize size, const colormaps::Colormap& cmap, double vmin, double vmax,
                 Interpolation kind)
{
    const std::vector<double> values = resample_values(grid, size.width(), size.height(), kind);
    if (values.empty()) return {};
    // The format needs an alpha channel because empty cells are drawn transparent.
    QImage img(size, QImage::Format_ARGB32);
    const double span = vmax - vmin;
    const std::size_t W = static_cast<std::size_t>(size.width());
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double* v = values.data() + static_cast<std::size_t>(y) * W;
        for (std::size_t x = 0; x < W; ++x) {
            // Maps vmin to 0 and vmax to 1, so 150 between 100 and 300 gives 0.25. The span test
            // avoids dividing by 0 when the bounds are equal. Values outside the bounds are passed
            // on below 0 or above 1, and NaN is passed on as it is, which leaves both cases to the
            // colormap.
            const double t = std::isnan(v[x]) ? v[x] : (span > 0 ? (v[x] - vmin) / span : 0.0);
            line[x] = cmap.color(t);
        }
    }
    return img;
}

}  // namespace varelix::resample
