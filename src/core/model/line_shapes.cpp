#include "core/model/line_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/base/error.h"
#include "core/model/faddeeva.h"
#include "core/model/guess.h"

namespace varelix {
namespace {

// Each kernel either writes or adds its values, so the composite sum needs no scratch buffer.
struct Assign {
    static void apply(double& o, double v) { o = v; }
};
struct Accumulate {
    static void apply(double& o, double v) { o += v; }
};

constexpr double kPi = std::numbers::pi;

// std::exp, with the arguments whose result is exactly 0 or +inf answered directly: glibc
// takes a slow path (with errno) for those, and they are most points of a narrow peak on a
// wide axis. exp(a) rounds to 0 for a < -745.2 and overflows for a > 709.8; nan passes through.
inline double exp_(double a) {
    if (a < -746.0) return 0.0;
    if (a > 710.0) return std::numeric_limits<double>::infinity();
    return std::exp(a);
}

// The shapes without a library call in their loop also run on AVX2 or AVX-512 lanes where the
// CPU has them (chosen at load time). Each lane does the same IEEE operations in the same order
// (this file is built without contraction into fused multiply-adds), so the bits are those of
// the scalar loop. ThreadSanitizer cannot run the clones' load-time resolvers (they run before
// its runtime starts), so its build keeps the scalar loops.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VARELIX_SHAPE_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define VARELIX_SHAPE_CLONES
#endif

// Constant subexpressions are hoisted out of the loops; every element still sees the same
// operations, in the same order, as the formula in line_shapes.h, so the results are those of
// the formula computed element by element (the Lorentzian and the Voigt profile multiply by a
// reciprocal where the formula divides: the last digit may differ).

template <class Op>
void gaussian_impl(std::span<const double> xs, double intensity, double center, double fwhm,
                   std::span<double> out) {
    const double s = fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    const double height = intensity / (s * std::sqrt(2.0 * kPi));
    const double denom = 2.0 * (s * s);
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = x[i] - center;
        Op::apply(o[i], height * exp_(-(d * d) / denom));
    }
}

template <class Op>
[[gnu::always_inline]] inline void lorentzian_impl(std::span<const double> xs, double intensity, double center, double fwhm,
                     std::span<double> out) {
    const double w = fwhm / 2.0;
    const double pw = kPi * w;
    // A product with the reciprocal instead of a second division per point: the divider is
    // what bounds this loop.
    const double inv_w = 1.0 / w;
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (x[i] - center) * inv_w;
        Op::apply(o[i], intensity / (pw * (1.0 + t * t)));
    }
}

// The area-normalised Voigt profile V(x - center) of m <= kVoigtChunk points, for sigma and
// gamma not both 0.
constexpr std::size_t kVoigtChunk = 512;
void voigt_profile(const double* x, std::size_t m, double center, double sigma, double gamma,
                   double* out) {
    if (sigma == 0.0) {
        // Pure Lorentzian of half width gamma.
        const double g2 = gamma * gamma;
        for (std::size_t i = 0; i < m; ++i) {
            const double u = x[i] - center;
            out[i] = gamma / (kPi * (u * u + g2));
        }
    } else if (gamma == 0.0) {
        // Pure Gaussian of standard deviation sigma.
        const double norm = sigma * std::sqrt(2.0 * kPi);
        const double denom = 2.0 * (sigma * sigma);
        for (std::size_t i = 0; i < m; ++i) {
            const double u = x[i] - center;
            out[i] = exp_(-(u * u) / denom) / norm;
        }
    } else {
        // re_faddeeva_line keeps no state (libcerf 1.3, its fallback, neither: w_of_z only
        // writes two diagnostic ints no result is computed from), so several workers may run
        // Voigt fits at once without a lock.
        const double scale = sigma * std::numbers::sqrt2;
        // A product rather than a quotient per point (a rounding in the last digit).
        const double inv_norm = 1.0 / (sigma * std::sqrt(2.0 * kPi));
        re_faddeeva_line(x, m, center, scale, gamma / scale, out);
        for (std::size_t i = 0; i < m; ++i) out[i] = out[i] * inv_norm;
    }
}

template <class Op>
void voigt_impl(std::span<const double> xs, double intensity, double center, double sigma,
                double gamma, std::span<double> out) {
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    if (sigma == 0.0 && gamma == 0.0) {
        // The limit of both widths going to 0: a delta line, infinite at the center.
        const double peak = intensity * std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            const double u = x[i] - center;
            Op::apply(o[i], u == 0.0 ? peak : (std::isnan(u) ? u : 0.0));
        }
        return;
    }
    // The value is intensity * profile, the form voigt_unit relies on.
    double v[kVoigtChunk];
    for (std::size_t start = 0; start < n; start += kVoigtChunk) {
        const std::size_t m = std::min(kVoigtChunk, n - start);
        voigt_profile(x + start, m, center, sigma, gamma, v);
        for (std::size_t i = 0; i < m; ++i) Op::apply(o[start + i], intensity * v[i]);
    }
}

bool voigt_unit(std::span<const double> xs, const double* p, std::span<double> out) {
    if (p[2] == 0.0 && p[3] == 0.0) return false;
    for (std::size_t start = 0; start < xs.size(); start += kVoigtChunk) {
        const std::size_t m = std::min(kVoigtChunk, xs.size() - start);
        voigt_profile(xs.data() + start, m, p[1], p[2], p[3], out.data() + start);
    }
    return true;
}

template <class Op>
[[gnu::always_inline]] inline void asym_lorentzian_impl(std::span<const double> xs, double intensity, double center, double fwhm,
                          double alpha, std::span<double> out) {
    const double half = fwhm / 2.0;
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = x[i] - center;
        double w = half * (1.0 + alpha * d);
        if (w < 1e-10) w = 1e-10;  // a nan width stays nan
        const double t = d * (1.0 / w);  // as the Lorentzian forms it: alpha 0 gives its bits
        Op::apply(o[i], intensity / (kPi * w * (1.0 + t * t)));
    }
}

template <class Op>
[[gnu::always_inline]] inline void fano_impl(std::span<const double> xs, double intensity, double center, double fwhm, double q,
               std::span<double> out) {
    const double half = fwhm / 2.0;
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double e = (x[i] - center) / half;
        const double qe = q + e;
        Op::apply(o[i], intensity * (qe * qe) / (1.0 + e * e));
    }
}

template <class Op>
[[gnu::always_inline]] inline void linear_impl(std::span<const double> xs, double slope, double intercept, std::span<double> out) {
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) Op::apply(o[i], slope * x[i] + intercept);
}

template <class Op>
void sigmoid_impl(std::span<const double> xs, double amplitude, double center, double steepness,
                  double baseline, std::span<double> out) {
    const double* x = xs.data();
    double* o = out.data();
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = x[i] - center;
        Op::apply(o[i], amplitude / (1.0 + exp_(-d / steepness)) + baseline);
    }
}

// ---- Registry rows: the parameter names and the kernel adapter of each shape ----------------

constexpr std::string_view kGaussianParams[] = {"intensity", "center", "fwhm"};
constexpr std::string_view kLorentzianParams[] = {"intensity", "center", "fwhm"};
constexpr std::string_view kVoigtParams[] = {"intensity", "center", "sigma", "gamma"};
constexpr std::string_view kAsymLorentzianParams[] = {"intensity", "center", "fwhm", "alpha"};
constexpr std::string_view kFanoParams[] = {"intensity", "center", "fwhm", "q"};
constexpr std::string_view kLinearParams[] = {"slope", "intercept"};
constexpr std::string_view kSigmoidParams[] = {"amplitude", "center", "steepness", "baseline"};

template <class Op>
void gaussian_k(std::span<const double> x, const double* p, std::span<double> out) {
    gaussian_impl<Op>(x, p[0], p[1], p[2], out);
}
template <class Op>
VARELIX_SHAPE_CLONES void lorentzian_k(std::span<const double> x, const double* p, std::span<double> out) {
    lorentzian_impl<Op>(x, p[0], p[1], p[2], out);
}
template <class Op>
void voigt_k(std::span<const double> x, const double* p, std::span<double> out) {
    voigt_impl<Op>(x, p[0], p[1], p[2], p[3], out);
}
template <class Op>
VARELIX_SHAPE_CLONES void asym_lorentzian_k(std::span<const double> x, const double* p, std::span<double> out) {
    asym_lorentzian_impl<Op>(x, p[0], p[1], p[2], p[3], out);
}
template <class Op>
VARELIX_SHAPE_CLONES void fano_k(std::span<const double> x, const double* p, std::span<double> out) {
    fano_impl<Op>(x, p[0], p[1], p[2], p[3], out);
}
template <class Op>
VARELIX_SHAPE_CLONES void linear_k(std::span<const double> x, const double* p, std::span<double> out) {
    linear_impl<Op>(x, p[0], p[1], out);
}
template <class Op>
void sigmoid_k(std::span<const double> x, const double* p, std::span<double> out) {
    sigmoid_impl<Op>(x, p[0], p[1], p[2], p[3], out);
}

// ---- Guess rules: each shape's estimates from a span (listed at GuessRule, line_shapes.h) ---

// Gaussian and Lorentzian alike.
void guess_peak(const GuessSpan& s, std::span<std::optional<double>> v) {
    v[0] = s.area;
    v[1] = s.x[s.peak];
    v[2] = std::abs(s.d) / 4;
}
void guess_voigt(const GuessSpan& s, std::span<std::optional<double>> v) {
    v[0] = s.area;
    v[1] = s.x[s.peak];
    v[2] = std::abs(s.d) / 8;
    v[3] = std::abs(s.d) / 8;
}
void guess_asym_lorentzian(const GuessSpan& s, std::span<std::optional<double>> v) {
    guess_peak(s, v);
    v[3] = guess_asym_alpha(s.x, s.y, s.r, s.peak, *v[1], *v[2]);
}
void guess_fano(const GuessSpan& s, std::span<std::optional<double>> v) {
    v[0] = s.r_max;
    v[1] = s.last - s.d / 2;
    v[2] = std::abs(s.d) / 4;
    v[3] = kFanoGuessQ;
}
void guess_linear(const GuessSpan& s, std::span<std::optional<double>> v) {
    const double slope = s.d == 0.0 ? 0.0 : (s.y.back() - s.y.front()) / s.d;
    v[0] = slope;
    v[1] = s.y.front() - slope * s.first;
}
void guess_sigmoid(const GuessSpan& s, std::span<std::optional<double>> v) {
    v[0] = std::abs(s.y.back() - s.y.front());
    v[1] = s.last - s.d / 2;
    v[2] = 0.5;
    v[3] = s.y_min;
}

// `model_dict`. Adding a shape: its kernel, its parameter names and its guess rule above, and
// one row here.
const LineShape kModelDict[] = {
    {"Gaussian", kGaussianParams, &gaussian_k<Assign>, &gaussian_k<Accumulate>, &guess_peak},
    {"Lorentzian", kLorentzianParams, &lorentzian_k<Assign>, &lorentzian_k<Accumulate>,
     &guess_peak},
    {"Voigt", kVoigtParams, &voigt_k<Assign>, &voigt_k<Accumulate>, &guess_voigt, &voigt_unit},
    {"Asym_Lorentzian", kAsymLorentzianParams, &asym_lorentzian_k<Assign>,
     &asym_lorentzian_k<Accumulate>, &guess_asym_lorentzian},
    {"Fano", kFanoParams, &fano_k<Assign>, &fano_k<Accumulate>, &guess_fano},
    {"Linear", kLinearParams, &linear_k<Assign>, &linear_k<Accumulate>, &guess_linear},
    {"Sigmoid", kSigmoidParams, &sigmoid_k<Assign>, &sigmoid_k<Accumulate>, &guess_sigmoid},
};

}  // namespace

void gaussian(std::span<const double> x, double intensity, double center, double fwhm,
              std::span<double> out) {
    gaussian_impl<Assign>(x, intensity, center, fwhm, out);
}
void lorentzian(std::span<const double> x, double intensity, double center, double fwhm,
                std::span<double> out) {
    lorentzian_impl<Assign>(x, intensity, center, fwhm, out);
}
void voigt(std::span<const double> x, double intensity, double center, double sigma, double gamma,
           std::span<double> out) {
    voigt_impl<Assign>(x, intensity, center, sigma, gamma, out);
}
void asym_lorentzian(std::span<const double> x, double intensity, double center, double fwhm,
                     double alpha, std::span<double> out) {
    asym_lorentzian_impl<Assign>(x, intensity, center, fwhm, alpha, out);
}
void fano(std::span<const double> x, double intensity, double center, double fwhm, double q,
          std::span<double> out) {
    fano_impl<Assign>(x, intensity, center, fwhm, q, out);
}
void linear(std::span<const double> x, double slope, double intercept, std::span<double> out) {
    linear_impl<Assign>(x, slope, intercept, out);
}
void sigmoid(std::span<const double> x, double amplitude, double center, double steepness,
             double baseline, std::span<double> out) {
    sigmoid_impl<Assign>(x, amplitude, center, steepness, baseline, out);
}

int LineShape::param_index(std::string_view param) const {
    for (std::size_t i = 0; i < param_names.size(); ++i)
        if (param_names[i] == param) return static_cast<int>(i);
    return -1;
}

std::span<const LineShape> model_dict() { return kModelDict; }

const LineShape* find_shape(std::string_view name) {
    for (const LineShape& s : kModelDict)
        if (s.name == name) return &s;
    return nullptr;
}

std::string_view shape_names_text() {
    static const std::string text = [] {
        std::string t;
        for (const LineShape& s : kModelDict) {
            if (!t.empty()) t += ", ";
            t += s.name;
        }
        return t;
    }();
    return text;
}

std::vector<double> evaluate_shape(const LineShape& shape, std::span<const double> x,
                                   std::span<const double> params) {
    if (params.size() < shape.param_count())
        throw Error("The shape " + std::string(shape.name) + " needs " +
                    std::to_string(shape.param_count()) + " parameter values, got " +
                    std::to_string(params.size()) + ".");
    std::vector<double> out(x.size());
    shape.eval(x, params.data(), out);
    return out;
}

}  // namespace varelix
