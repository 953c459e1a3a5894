/*
 * Selects the points of a span, subtracts the saved model from them, and turns the result into
 * starting values and bounds for one line shape. guess_parameters condenses the points into a
 * GuessSpan, lets the shape's registry rule fill the estimates, then adds bounds by parameter
 * name. The asymmetric Lorentzian's rule calls back into guess_asym_alpha here, which finds one
 * level crossing on each side of the peak.
 */
#include "core/model/guess.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/base/error.h"
#include "core/model/line_shapes.h"

namespace varelix {

SpanPoints select_span_points(const Spectrum* display, const std::vector<Component>& components,
                              double xmin, double xmax) {
    SpanPoints out;
    if (!display) return out;
    const auto& xs = display->x.values;
    const auto& ys = display->y.values;
    const std::size_t n = std::min(xs.size(), ys.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Both ends are inclusive, and a NaN X fails the comparisons and is dropped.
        if (xs[i] >= xmin && xs[i] <= xmax) {
            out.x.push_back(xs[i]);
            out.y.push_back(ys[i]);
        }
    }
    const std::vector<double> model = evaluate_model(components, out.x);
    out.residual.resize(out.x.size());
    for (std::size_t i = 0; i < out.x.size(); ++i) out.residual[i] = out.y[i] - model[i];
    return out;
}

namespace {

// x where the points (x over y) reach `level`, after a stable sort by y, by linear
// interpolation; nullopt when the level lies outside the range of y. Among equal y the last
// point of the run at or below the level is the left end of the interpolated piece.
std::optional<double> crossing(std::vector<std::pair<double, double>> pts, double level) {
    // pts: (y, x)
    if (pts.empty() || !std::isfinite(level)) return std::nullopt;
    std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Besides rejecting levels out of range, this keeps upper_bound from returning begin(), so the
    // subtraction of 1 below cannot wrap.
    if (level < pts.front().first || level > pts.back().first) return std::nullopt;
    auto it = std::upper_bound(pts.begin(), pts.end(), level,
                               [](double v, const auto& p) { return v < p.first; });
    // With sorted y 1, 3, 3, 5 and level 3, upper_bound gives index 3 and j is 2, the later of the
    // two equal points.
    const std::size_t j = static_cast<std::size_t>(it - pts.begin()) - 1;  // pts[j].y <= level
    // The level equals the largest y, so there is no right neighbour to interpolate towards.
    if (j + 1 >= pts.size()) return pts.back().second;
    const auto& a = pts[j];
    const auto& b = pts[j + 1];  // b.y > level >= a.y, so no division by zero
    return a.second + (b.second - a.second) * (level - a.first) / (b.first - a.first);
}

}  // namespace

double guess_asym_alpha(std::span<const double> x, std::span<const double> y, std::span<const double> r,
                        std::size_t p, double center, double fwhm) {
    const std::size_t n = x.size();
    if (n == 0 || p >= n || y.size() != n || r.size() != n || fwhm == 0.0) return 0.0;
    const double level = y[p] - (y[p] - r[p]) / 2.0;
    std::vector<std::pair<double, double>> left, right;
    // Point p goes into both halves, so neither is empty even when the peak is the first or last
    // point.
    for (std::size_t i = 0; i <= p; ++i) left.emplace_back(y[i], x[i]);
    for (std::size_t i = p; i < n; ++i) right.emplace_back(y[i], x[i]);
    const auto xl = crossing(std::move(left), level);
    const auto xr = crossing(std::move(right), level);
    if (!xl || !xr) return 0.0;
    // With center 10, crossings at 9 and 12 and fwhm 2 this is 2 * (2 - 1) / 4 = 0.5. The bracket
    // equals xr + xl - 2 * center, so swapping the sides on a falling axis does not change the
    // sign.
    const double alpha = 2.0 * ((*xr - center) - (center - *xl)) / (fwhm * fwhm);
    return std::isfinite(alpha) ? alpha : 0.0;
}

std::vector<ParamGuess> guess_parameters(std::string_view shape_name, double xmin, double xmax,
                                         std::span<const double> x, std::span<const double> y,
                                         std::span<const double> r) {
    const LineShape* shape = find_shape(shape_name);
    if (!shape) throw Error("Unknown model: " + std::string(shape_name));
    const std::size_t n = x.size();
    if (n == 0) throw Error("No data points in range.");
    if (y.size() != n || r.size() != n) throw Error("The selected X, Y and residual differ in length.");

    GuessSpan span;
    span.x = x;
    span.y = y;
    span.r = r;
    span.first = x[0];
    span.last = x[n - 1];
    span.d = span.last - span.first;
    // First position of the largest residual; a NaN never wins.
    for (std::size_t i = 1; i < n; ++i)
        if (r[i] > r[span.peak] || (std::isnan(r[span.peak]) && !std::isnan(r[i]))) span.peak = i;
    double integral = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) integral += (x[i + 1] - x[i]) * (r[i] + r[i + 1]) / 2.0;
    // A falling axis makes the steps negative: x 3, 2, 1 with r 0, 4, 0 sums to -4 and gives area
    // 4. A single point gives 0.
    span.area = std::abs(integral);
    span.r_max = r[span.peak];
    // Ranks NaN above every number; with a plain < a NaN in y[0] would stay the minimum.
    span.y_min = *std::min_element(y.begin(), y.end(), [](double a, double b) {
        return a < b || (!std::isnan(a) && std::isnan(b));
    });

    // Rules write by index, so the size must match the shape; entries start empty and stay so
    // where a rule sets nothing.
    std::vector<std::optional<double>> estimates(shape->param_count());
    shape->guess(span, estimates);

    std::vector<ParamGuess> out;
    for (std::size_t i = 0; i < shape->param_count(); ++i) {
        const std::string_view param = shape->param_names[i];
        ParamGuess g;
        g.name = param;
        g.value = estimates[i];
        if (param == "intensity" || param == "fwhm") {
            g.min = 0.0;
        } else if (param == "center") {
            // The requested limits, not the outermost points, so the axis direction has no effect.
            g.min = xmin;
            g.max = xmax;
        }
        out.push_back(g);
    }
    return out;
}

}  // namespace varelix
