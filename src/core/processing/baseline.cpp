#include "core/processing/baseline.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {

namespace {

// The factorisation A = L D L' of a symmetric pentadiagonal matrix, one row at a time, with the
// forward substitution of the right-hand side in the same step. D and the forward-substituted
// values of the last two rows stay in registers; the one division per row is the only long
// step of the chain from row to row.
struct LdlChain {
    double r1 = 0, r2 = 0;  // 1 / D of the two rows before
    double f1 = 0, f2 = 0;  // L^-1 b of the two rows before
    double l1_prev = 0;     // L(k - 1, k - 2)

    // Row k with a0 = A(k, k), a1 = A(k, k - 1), a2 = A(k, k - 2) (0 where absent) and b(k):
    // l1 = L(k, k - 1), l2 = L(k, k - 2) and g = (L^-1 b)(k) / D(k).
    void step(double a0, double a1, double a2, double b, double& l1, double& l2, double& g) {
        const double u = a1 - a2 * l1_prev;  // A(k, k-1) - L(k, k-2) D(k-2) L(k-1, k-2)
        const double m2 = a2 * r2, m1 = u * r1;
        double d = a0;
        d -= m2 * a2;
        d -= m1 * u;
        if (!(d > 0) || !std::isfinite(d)) throw Error("The baseline system cannot be solved: too few points carry weight.");
        double f = b;
        f -= m1 * f1;
        f -= m2 * f2;
        const double r = 1.0 / d;
        l1 = m1;
        l2 = m2;
        g = f * r;
        r2 = r1;
        r1 = r;
        f2 = f1;
        f1 = f;
        l1_prev = m1;
    }
};

// Below this size the system is solved from the top alone.
constexpr std::size_t kTwistFrom = 16;

// Solves the symmetric pentadiagonal A z = b: a0(i) = A(i, i), a1(i) = A(i, i - 1) (for i >= 1),
// a2(i) = A(i, i - 2) (for i >= 2), b(i). l1, l2 and z have n values (l1, l2 are scratch).
//
// From kTwistFrom rows on, the factorisation runs from both ends at once, which halves the
// chain of dependent divisions: rows [0, m) are factored from the top (A11 = L D L') and rows
// [m, n) from the bottom, the last two of those after the Schur complement of A11 has been
// taken off them (A21 A11^-1 A12 touches only rows and columns m, m + 1). The bottom half is
// stored by original row: l1[j], l2[j] couple row j to rows j + 1 and j + 2.
template <class Diag, class Sub1, class Sub2, class Rhs>
void pentadiagonal_solve(std::size_t n, Diag a0, Sub1 a1, Sub2 a2, Rhs b, double* l1, double* l2, double* z) {
    if (n < kTwistFrom) {
        LdlChain top;
        for (std::size_t i = 0; i < n; ++i)
            top.step(a0(i), i >= 1 ? a1(i) : 0.0, i >= 2 ? a2(i) : 0.0, b(i), l1[i], l2[i], z[i]);
        for (std::size_t k = n; k-- > 0;) {
            if (k + 1 < n) z[k] -= l1[k + 1] * z[k + 1];
            if (k + 2 < n) z[k] -= l2[k + 2] * z[k + 2];
        }
        return;
    }
    const std::size_t m = n / 2, bottom_first = n - m - 2;  // bottom rows before the last two
    LdlChain top, bottom;
    // Bottom row j: its neighbours below are j + 1 and j + 2.
    const auto bottom_step = [&](std::size_t j, double diag, double next, double rhs) {
        bottom.step(diag, next, j + 2 < n ? a2(j + 2) : 0.0, rhs, l1[j], l2[j], z[j]);
    };
    for (std::size_t k = 0; k < m; ++k) {
        top.step(a0(k), k >= 1 ? a1(k) : 0.0, k >= 2 ? a2(k) : 0.0, b(k), l1[k], l2[k], z[k]);
        if (k < bottom_first) {
            const std::size_t j = n - 1 - k;
            bottom_step(j, a0(j), j + 1 < n ? a1(j + 1) : 0.0, b(j));
        }
    }
    // The corner of A11^-1 (rows m - 2, m - 1) is M' diag(r0, r1) M with M = [1 0; -l 1].
    const double l = l1[m - 1], r0 = top.r2, r1 = top.r1;
    const double g00 = r0 + l * l * r1, g01 = -l * r1, g11 = r1;
    const double h1 = z[m - 1], h0 = z[m - 2] - l * h1;  // (A11^-1 b1) at rows m - 2, m - 1
    // A21 on rows m, m + 1 and columns m - 2, m - 1: [c00 c01; 0 c11].
    const double c00 = a2(m), c01 = a1(m), c11 = a2(m + 1);
    const double s00 = c00 * (g00 * c00 + g01 * c01) + c01 * (g01 * c00 + g11 * c01);
    const double s01 = c00 * g01 * c11 + c01 * g11 * c11;
    const double s11 = c11 * g11 * c11;
    bottom_step(m + 1, a0(m + 1) - s11, m + 2 < n ? a1(m + 2) : 0.0, b(m + 1) - c11 * h1);
    bottom_step(m, a0(m) - s00, a1(m + 1) - s01, b(m) - (c00 * h0 + c01 * h1));
    // Back substitution outward from the middle, both halves in one loop with the two rows
    // before in registers; the top half needs rows m and m + 1 of the bottom one first.
    const double t0 = z[m];
    const double t1 = z[m + 1] - l1[m] * t0;
    z[m + 1] = t1;
    const double e0 = c00 * t0, e1 = c01 * t0 + c11 * t1;  // A12 x2 at rows m - 2, m - 1
    const double x1 = z[m - 1] - (e1 - l * e0) * r1;
    const double x0 = z[m - 2] - e0 * r0 - l * x1;
    z[m - 1] = x1;
    z[m - 2] = x0;
    double below1 = x0, below2 = x1;  // top half: rows k + 1, k + 2
    double above1 = t1, above2 = t0;  // bottom half: rows j - 1, j - 2
    for (std::size_t step = 0; step + 2 < std::max(m, n - m); ++step) {
        if (step + 2 < m) {
            const std::size_t k = m - 3 - step;
            const double v = (z[k] - l2[k + 2] * below2) - l1[k + 1] * below1;
            z[k] = v;
            below2 = below1;
            below1 = v;
        }
        if (step + 2 < n - m) {
            const std::size_t j = m + 2 + step;
            const double v = (z[j] - l2[j - 2] * above2) - l1[j - 1] * above1;
            z[j] = v;
            above2 = above1;
            above1 = v;
        }
    }
}

void check_points(std::span<const double> x, std::span<const double> y, bool uses_x) {
    if (y.size() < 3) throw Error("A baseline needs at least 3 points; the spectrum has " + std::to_string(y.size()) + ".");
    if (uses_x && x.size() != y.size()) throw Error("The spectrum's X and Y columns differ in length.");
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!std::isfinite(y[i]))
            throw Error("The spectrum holds a non-finite Y value at point " + std::to_string(i) +
                        "; a baseline cannot be fitted.");
        if (uses_x && !std::isfinite(x[i]))
            throw Error("The spectrum holds a non-finite X value at point " + std::to_string(i) +
                        "; a baseline cannot be fitted.");
    }
}

void check_lam(double lam) {
    if (!(lam > 0) || !std::isfinite(lam)) throw Error("lam must be a finite number greater than 0, got " + num::shortest(lam) + ".");
}

// Step counts are bounded so that a mistyped value cannot keep the program busy for hours.
constexpr int kMostSteps = 10000;
// Higher powers are numerically meaningless on a spectrum and would need a huge design matrix.
constexpr int kMostDegree = 25;

void check_at_least_one(const char* name, int v) {
    if (v < 1) throw Error(std::string(name) + " must be at least 1, got " + std::to_string(v) + ".");
    if (v > kMostSteps)
        throw Error(std::string(name) + " must be at most " + std::to_string(kMostSteps) + ", got " + std::to_string(v) + ".");
}

void check_als(double lam, double p, int niter) {
    check_lam(lam);
    if (!(p > 0 && p < 1)) throw Error("p must lie strictly between 0 and 1, got " + num::shortest(p) + ".");
    check_at_least_one("niter", niter);
}

void check_arpls(double lam, double ratio, int niter) {
    check_lam(lam);
    if (!(ratio > 0) || !std::isfinite(ratio))
        throw Error("ratio must be a finite number greater than 0, got " + num::shortest(ratio) + ".");
    check_at_least_one("niter", niter);
}

void check_polynomial(int degree, int iterations) {
    if (degree < 0) throw Error("degree must be at least 0, got " + std::to_string(degree) + ".");
    if (degree > kMostDegree)
        throw Error("degree must be at most " + std::to_string(kMostDegree) + ", got " + std::to_string(degree) + ".");
    check_at_least_one("iterations", iterations);
}

void check_rubberband(double parabola) {
    if (!std::isfinite(parabola)) throw Error("parabola must be a finite number, got " + num::shortest(parabola) + ".");
}

// Bands of lam D'D + diag(w) for the second-difference matrix D ((n-2) x n, rows [1 -2 1]).
struct Bands {
    std::vector<double> d0, d1, d2;
};

Bands penalty_bands(std::size_t n, double lam) {
    Bands b{std::vector<double>(n, 0.0), std::vector<double>(n - 1, 0.0), std::vector<double>(n - 2, 0.0)};
    constexpr double row[3] = {1.0, -2.0, 1.0};
    for (std::size_t r = 0; r + 2 < n; ++r) {
        for (int a = 0; a < 3; ++a) {
            b.d0[r + a] += lam * row[a] * row[a];
            if (a >= 1) b.d1[r + a - 1] += lam * row[a] * row[a - 1];
            if (a == 2) b.d2[r] += lam * row[2] * row[0];
        }
    }
    return b;
}

// Solves (diag(w) + lam D'D) z = w y again and again in the same buffers: no copy of the
// bands and no allocation per solve.
class SmoothSolver {
public:
    SmoothSolver(std::size_t n, double lam) : penalty_(penalty_bands(n, lam)), l1_(n), l2_(n), z_(n) {}
    // z for the weights w; valid until the next call.
    const std::vector<double>& solve(std::span<const double> w, std::span<const double> y) {
        const double* p0 = penalty_.d0.data();
        const double* p1 = penalty_.d1.data();
        const double* p2 = penalty_.d2.data();
        pentadiagonal_solve(
            y.size(), [&](std::size_t i) { return p0[i] + w[i]; }, [&](std::size_t i) { return p1[i - 1]; },
            [&](std::size_t i) { return p2[i - 2]; }, [&](std::size_t i) { return w[i] * y[i]; }, l1_.data(),
            l2_.data(), z_.data());
        return z_;
    }

private:
    Bands penalty_;
    std::vector<double> l1_, l2_, z_;
};

double checked_value(const CorrectionParam& p, double v) {
    if (!std::isfinite(v))
        throw Error("Parameter '" + p.name + "' must be a finite number, got " + num::shortest(v) + ".");
    if (p.whole && (v != std::trunc(v) || std::fabs(v) > 1e9))
        throw Error("Parameter '" + p.name + "' must be a whole number, got " + num::shortest(v) + ".");
    return v;
}

}  // namespace

std::vector<double> resolve_correction_values(const std::vector<CorrectionParam>& params,
                                              const CorrectionValues& given, std::string_view owner) {
    for (const auto& entry : given) {
        const std::string& name = entry.first;  // clang 14 cannot capture a structured binding
        const bool known = std::any_of(params.begin(), params.end(), [&](const CorrectionParam& p) { return p.name == name; });
        if (!known) throw Error("Unknown parameter '" + name + "' for " + std::string(owner) + ".");
    }
    std::vector<double> out;
    out.reserve(params.size());
    for (const CorrectionParam& p : params) {
        const auto it = given.find(p.name);
        out.push_back(it == given.end() ? p.default_value : checked_value(p, it->second));
    }
    return out;
}

std::vector<double> solve_pentadiagonal(std::vector<double> d0, std::vector<double> d1, std::vector<double> d2,
                                        std::vector<double> b) {
    const std::size_t n = d0.size();
    if (d1.size() + 1 != n || d2.size() + 2 != n || b.size() != n)
        throw Error("The pentadiagonal system's bands do not fit its size.");
    std::vector<double> l1(n), l2(n), z(n);
    pentadiagonal_solve(
        n, [&](std::size_t i) { return d0[i]; }, [&](std::size_t i) { return d1[i - 1]; },
        [&](std::size_t i) { return d2[i - 2]; }, [&](std::size_t i) { return b[i]; }, l1.data(), l2.data(), z.data());
    return z;
}

std::vector<double> Baseline::als(std::span<const double> y, double lam, double p, int niter) {
    check_als(lam, p, niter);
    check_points({}, y, false);
    const std::size_t n = y.size();
    SmoothSolver solver(n, lam);
    const double q = 1 - p;
    std::vector<double> w(n, 1.0);
    for (int it = 0;; ++it) {
        const std::vector<double>& z = solver.solve(w, y);
        if (it + 1 == niter) return z;
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            // Products of the comparisons rather than branches, which the noise would mispredict.
            const double next = (y[i] > z[i]) * p + (y[i] < z[i]) * q;
            changed |= next != w[i];
            w[i] = next;
        }
        // The same weights give the same system, so every further step would return this z.
        if (!changed) return z;
    }
}

std::vector<double> Baseline::arpls(std::span<const double> y, double lam, double ratio, int niter) {
    check_arpls(lam, ratio, niter);
    check_points({}, y, false);
    const std::size_t n = y.size();
    SmoothSolver solver(n, lam);
    std::vector<double> w(n, 1.0), w_new(n), d(n);
    for (int it = 0;; ++it) {
        const std::vector<double>& z = solver.solve(w, y);
        if (it + 1 == niter) return z;
        double sum = 0;
        std::size_t count = 0;
        // Sums over the negative d by multiplying with the comparison (adding an exact zero for
        // the others): the noise makes a branch on the sign unpredictable.
        for (std::size_t i = 0; i < n; ++i) {
            d[i] = y[i] - z[i];
            const bool negative = d[i] < 0;
            sum += d[i] * negative;
            count += negative;
        }
        if (count == 0) return z;
        const double m = sum / static_cast<double>(count);
        double var = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = (d[i] - m) * (d[i] < 0);
            var += e * e;
        }
        const double s = std::sqrt(var / static_cast<double>(count));
        if (!(s > 0)) return z;
        const double offset = 2.0 * s - m;
        double diff2 = 0, norm2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            w_new[i] = 1.0 / (1.0 + std::exp(2.0 * (d[i] - offset) / s));
            diff2 += (w_new[i] - w[i]) * (w_new[i] - w[i]);
            norm2 += w[i] * w[i];
        }
        if (!(std::sqrt(diff2) / std::sqrt(norm2) > ratio)) return z;
        w.swap(w_new);
    }
}

std::vector<double> Baseline::polynomial(std::span<const double> x, std::span<const double> y, int degree,
                                         int iterations) {
    check_polynomial(degree, iterations);
    check_points(x, y, true);
    const int n = static_cast<int>(y.size());
    if (degree >= n)
        throw Error("degree must be less than the number of points (" + std::to_string(n) + "), got " +
                    std::to_string(degree) + ".");
    // X mapped onto [-1, 1] keeps the power basis well conditioned.
    const auto [lo_it, hi_it] = std::minmax_element(x.begin(), x.end());
    const double lo = *lo_it, hi = *hi_it;
    if (degree > 0 && !(hi > lo)) throw Error("degree must be 0 when every X is the same.");
    const double mid = (hi + lo) / 2, half = hi > lo ? (hi - lo) / 2 : 1.0;
    Eigen::MatrixXd v(n, degree + 1);
    for (int i = 0; i < n; ++i) {
        const double t = (x[i] - mid) / half;
        double power = 1;
        for (int k = 0; k <= degree; ++k, power *= t) v(i, k) = power;
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(v);
    if (qr.rank() < degree + 1)
        throw Error("degree " + std::to_string(degree) + " needs at least " + std::to_string(degree + 1) +
                    " distinct X values.");
    // The least-squares fit is the projection Q Q' onto the columns' span: two thin products
    // per iteration instead of a solve.
    const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(n, degree + 1);
    Eigen::VectorXd work = Eigen::Map<const Eigen::VectorXd>(y.data(), n);
    Eigen::VectorXd fit;
    for (int it = 0; it < iterations; ++it) {
        fit = q * (q.transpose() * work);
        work = work.cwiseMin(fit);
    }
    return std::vector<double>(fit.data(), fit.data() + n);
}

std::vector<double> Baseline::rubberband(std::span<const double> x, std::span<const double> y, double parabola) {
    check_rubberband(parabola);
    check_points(x, y, true);
    const std::size_t n = y.size();
    const auto [lo_it, hi_it] = std::minmax_element(x.begin(), x.end());
    const double lo = *lo_it, hi = *hi_it;
    if (!(hi > lo)) throw Error("A rubber band needs at least two distinct X values.");
    const double mid = (hi + lo) / 2, half = (hi - lo) / 2;
    std::vector<double> bend(n), yb(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (x[i] - mid) / half;
        bend[i] = parabola * t * t;
        yb[i] = y[i] + bend[i];
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return x[a] < x[b] || (x[a] == x[b] && yb[a] < yb[b]);
    });
    // Monotone chain: the lower hull keeps only left turns.
    std::vector<std::size_t> hull;
    for (std::size_t k : order) {
        if (!hull.empty() && x[hull.back()] == x[k]) continue;  // the lowest of equal X came first
        while (hull.size() >= 2) {
            const std::size_t a = hull[hull.size() - 2], b = hull.back();
            const double cross = (x[b] - x[a]) * (yb[k] - yb[a]) - (yb[b] - yb[a]) * (x[k] - x[a]);
            if (cross > 0) break;
            hull.pop_back();
        }
        hull.push_back(k);
    }
    std::vector<double> out(n);
    std::size_t seg = 0;
    for (std::size_t k : order) {
        while (seg + 2 < hull.size() && x[hull[seg + 1]] < x[k]) ++seg;
        const std::size_t a = hull[seg], b = hull[seg + 1];
        const double f = (x[k] - x[a]) / (x[b] - x[a]);
        out[k] = yb[a] + f * (yb[b] - yb[a]) - bend[k];
    }
    return out;
}

const std::vector<BaselineMethod>& Baseline::methods() {
    static const std::vector<BaselineMethod> list = {
        {"als", "Asymmetric least squares",
         {{"lam", 1e5, false, "smoothness: larger values give a stiffer baseline"},
          {"p", 0.01, false, "asymmetry: weight of points above the baseline (0 < p < 1)"},
          {"niter", 10, true, "number of reweighting steps"}}},
        {"arpls", "Asymmetrically reweighted penalized least squares (arPLS)",
         {{"lam", 1e5, false, "smoothness: larger values give a stiffer baseline"},
          {"ratio", 1e-6, false, "stop when the weights change by less than this fraction"},
          {"niter", 100, true, "most reweighting steps"}}},
        {"polynomial", "Iterative polynomial fit",
         {{"degree", 5, true, "degree of the polynomial"}, {"iterations", 100, true, "number of fits"}}},
        {"rubberband", "Rubber band (lower convex hull)",
         {{"parabola", 0, false, "height of a parabola added before the hull, in Y units (0: none)"}}},
    };
    return list;
}

const BaselineMethod* Baseline::find_method(std::string_view name) {
    for (const BaselineMethod& m : methods())
        if (m.name == name) return &m;
    return nullptr;
}

namespace {

const BaselineMethod& method_or_throw(std::string_view method) {
    const BaselineMethod* m = Baseline::find_method(method);
    if (!m) {
        std::string names;
        for (const BaselineMethod& b : Baseline::methods()) names += (names.empty() ? "" : ", ") + b.name;
        throw Error("Unknown baseline method '" + std::string(method) + "'. Available: " + names + ".");
    }
    return *m;
}

}  // namespace

void Baseline::check(std::string_view method, const CorrectionValues& values) {
    const BaselineMethod& m = method_or_throw(method);
    const std::vector<double> v = resolve_correction_values(m.params, values, "baseline method '" + m.name + "'");
    if (m.name == "als") check_als(v[0], v[1], static_cast<int>(v[2]));
    else if (m.name == "arpls") check_arpls(v[0], v[1], static_cast<int>(v[2]));
    else if (m.name == "polynomial") check_polynomial(static_cast<int>(v[0]), static_cast<int>(v[1]));
    else check_rubberband(v[0]);
}

std::vector<double> Baseline::compute(std::string_view method, const CorrectionValues& values,
                                      std::span<const double> x, std::span<const double> y) {
    const BaselineMethod* m = &method_or_throw(method);
    const std::vector<double> v = resolve_correction_values(m->params, values, "baseline method '" + m->name + "'");
    if (m->name == "als") return als(y, v[0], v[1], static_cast<int>(v[2]));
    if (m->name == "arpls") return arpls(y, v[0], v[1], static_cast<int>(v[2]));
    if (m->name == "polynomial") return polynomial(x, y, static_cast<int>(v[0]), static_cast<int>(v[1]));
    return rubberband(x, y, v[0]);
}

Spectrum Baseline::subtract(std::string_view method, const CorrectionValues& values, const Spectrum& data) {
    const std::vector<double> base = compute(method, values, data.x.values, data.y.values);
    Spectrum out;
    out.x = data.x;
    out.y.values.resize(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) out.y.values[i] = data.y[i] - base[i];
    return out;
}

}  // namespace varelix
