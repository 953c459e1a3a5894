// Background subtraction and normalisation of spectra (declared in processing.h).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/base/error.h"
#include "core/processing/processing.h"

namespace varelix {
namespace {

// Each operation builds new columns and leaves its input untouched, after checking that X and Y
// have equal lengths. The single-spectrum operations find one reference first (a lowest value, a
// line or a peak) and then apply it to each row, so X passes through unchanged. Subtracting two
// spectra on different grids takes more steps: find the common X range, cut both to it, then
// interpolate the one with more points onto the other's grid. NaN marks a missing value and also
// serves as the "nothing found yet" start of the searches.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The points of (x, y) with lo <= x <= hi, in row order.
void keep_in_range(const Column& x, const Column& y, double lo, double hi, std::vector<double>& kx,
                   std::vector<double>& ky) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        // A NaN X fails both comparisons and is dropped, which the sort in interpolate relies on
        // for a consistent order. A NaN Y is kept.
        if (x[i] >= lo && x[i] <= hi) {
            kx.push_back(x[i]);
            ky.push_back(y[i]);
        }
    }
}

// Linear interpolation of the points (px, py) at each grid value, with the end values held
// constant beyond the ends. The points are ordered by X first (stably), so they may come in
// any order; of points sharing one X, the last in that order wins.
std::vector<double> interpolate(const std::vector<double>& grid, const std::vector<double>& px,
                                const std::vector<double>& py) {
    // Row numbers are sorted instead of the values, so each X stays paired with its Y.
    std::vector<std::size_t> order(px.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return px[a] < px[b]; });
    std::vector<double> xs(px.size()), ys(px.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        xs[i] = px[order[i]];
        ys[i] = py[order[i]];
    }

    std::vector<double> out(grid.size());
    if (xs.empty()) {
        std::fill(out.begin(), out.end(), kNaN);
        return out;
    }
    const std::size_t last = xs.size() - 1;
    for (std::size_t g = 0; g < grid.size(); ++g) {
        const double v = grid[g];
        if (std::isnan(v)) {
            out[g] = kNaN;
            continue;
        }
        // j: the last point with xs[j] <= v.
        const std::size_t up = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), v) - xs.begin());
        if (up == 0) {
            out[g] = ys[0];
        } else if (up > last) {
            out[g] = ys[last];
        } else {
            // Here xs[j] <= v < xs[j + 1], so the divisor below is never zero, even with repeated
            // X. For xs = {1, 2, 2, 4} and v = 2, up is 3 and j is 2: the later of the two equal
            // points is used.
            const std::size_t j = up - 1;
            const double slope = (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]);
            double r = slope * (v - xs[j]) + ys[j];
            // An overflowing slope times a zero distance: measure from the other node instead.
            if (std::isnan(r)) {
                r = slope * (v - xs[j + 1]) + ys[j + 1];
                // Two equal infinite Y values give a NaN slope from either node; their shared
                // value is the answer. A NaN Y never equals itself, so it stays NaN.
                if (std::isnan(r) && ys[j] == ys[j + 1]) r = ys[j];
            }
            out[g] = r;
        }
    }
    return out;
}

void check_lengths(const Spectrum& s) {
    if (s.x.size() != s.y.size()) throw Error("X and Y of a spectrum must have the same length.");
}

// Smallest and largest X, NaN ignored; false when there is no such value.
bool x_range(const Column& x, double& lo, double& hi) {
    // Starting inverted lets the first real value set both bounds.
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    bool any = false;
    for (double v : x.values) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
    return any;
}

}  // namespace

Spectrum Processing::substract_minimum(const Spectrum& data) {
    check_lengths(data);
    double m = kNaN;
    for (double v : data.y.values) {
        // The first non-NaN value replaces the NaN start. If Y holds none, m stays NaN and so does
        // the whole result.
        if (!std::isnan(v) && (std::isnan(m) || v < m)) m = v;
    }
    Spectrum out;
    out.x = data.x;
    out.y.is_integer = data.y.is_integer;
    out.y.values.reserve(data.y.size());
    for (double v : data.y.values) out.y.values.push_back(v - m);
    return out;
}

Spectrum Processing::substract_linear(const Spectrum& data) {
    check_lengths(data);
    if (data.x.empty() || data.y.empty()) throw Error("Cannot subtract a line from an empty spectrum.");
    const double xf = data.x.values.front(), yf = data.y.values.front();
    const double xl = data.x.values.back(), yl = data.y.values.back();
    // The line joins the first and last rows as stored, not the smallest and largest X. For (0,
    // 1), (1, 5), (2, 3) slope and intercept are both 1, leaving 0, 3, 0.
    const double slope = (yl - yf) / (xl - xf);
    const double intercept = yf - slope * xf;
    Spectrum out;
    out.x = data.x;
    out.y.values.reserve(data.y.size());
    for (std::size_t i = 0; i < data.y.size(); ++i) {
        out.y.values.push_back(data.y.values[i] - (slope * data.x.values[i] + intercept));
    }
    return out;
}

std::pair<Column, Column> Processing::substract_spectrum(const Column& x1, const Column& y1,
                                                         const Column& x2, const Column& y2) {
    if (x1.size() != y1.size() || x2.size() != y2.size()) {
        throw Error("X and Y of a spectrum must have the same length.");
    }
    // Identical grids are subtracted row by row, without sorting or dropping rows. A NaN in X
    // makes this comparison false, since NaN differs from itself.
    if (x1.values == x2.values) {
        Column y;
        y.is_integer = y1.is_integer && y2.is_integer;
        y.values.reserve(y1.size());
        for (std::size_t i = 0; i < y1.size(); ++i) y.values.push_back(y1[i] - y2[i]);
        return {x1, y};
    }

    double lo1, hi1, lo2, hi2;
    const bool has1 = x_range(x1, lo1, hi1);
    const bool has2 = x_range(x2, lo2, hi2);
    const double lo = std::max(lo1, lo2), hi = std::min(hi1, hi2);
    // Ranges that only touch are refused: 0 to 2 against 2 to 5 gives lo = hi = 2.
    if (!has1 || !has2 || !(lo < hi)) throw Error("No overlap between the two spectra.");

    std::vector<double> kx1, ky1, kx2, ky2;
    keep_in_range(x1, y1, lo, hi, kx1, ky1);
    keep_in_range(x2, y2, lo, hi, kx2, ky2);

    Column x, y;
    // The spectrum with fewer points left supplies the grid, the first one on a tie. If it has no
    // point inside the overlap, the result is empty. Both branches compute first minus second.
    if (kx1.size() <= kx2.size()) {
        const std::vector<double> ref = interpolate(kx1, kx2, ky2);
        x.is_integer = x1.is_integer;
        x.values = std::move(kx1);
        // Sized from x.values because kx1 has just been moved from.
        y.values.resize(x.values.size());
        for (std::size_t i = 0; i < y.values.size(); ++i) y.values[i] = ky1[i] - ref[i];
    } else {
        const std::vector<double> own = interpolate(kx2, kx1, ky1);
        x.is_integer = x2.is_integer;
        x.values = std::move(kx2);
        y.values.resize(x.values.size());
        for (std::size_t i = 0; i < y.values.size(); ++i) y.values[i] = own[i] - ky2[i];
    }
    return {x, y};
}

Spectrum Processing::norm_spectrum(const Spectrum& data, double x_min, double x_max) {
    check_lengths(data);
    double m = kNaN;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double xv = data.x.values[i], yv = data.y.values[i];
        // The bounds are inclusive and only choose the peak; every row is divided by it. With 4 as
        // the peak inside, an 8 outside becomes 2. If no usable point lies inside, m stays NaN and
        // all of Y becomes NaN.
        if (xv >= x_min && xv <= x_max && !std::isnan(yv) && (std::isnan(m) || yv > m)) m = yv;
    }
    Spectrum out;
    out.x = data.x;
    out.y.values.reserve(data.y.size());
    for (double v : data.y.values) out.y.values.push_back(v / m);
    return out;
}

}  // namespace varelix
