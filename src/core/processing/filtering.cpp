#include "core/processing/filtering.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

using std::int64_t;
using std::size_t;

// ---- Parameter handling ---------------------------------------------------------------------

// trunc() of a window size or order. Values beyond +-2^62 saturate there: every filter clips
// its window to the spectrum's length long before that, and the arithmetic stays in range.
int64_t trunc_count(double v, const char* param) {
    if (!std::isfinite(v)) {
        throw Error(std::string("Parameter '") + param + "' must be a finite number, not " +
                    num::shortest(v) + ".");
    }
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    v = std::clamp(std::trunc(v), -kLimit, kLimit);
    return static_cast<int64_t>(v);
}

// An even integer is raised by one (-4 becomes -3); an odd one stays.
int64_t make_odd(int64_t v) { return v % 2 == 0 ? v + 1 : v; }

[[noreturn]] void throw_empty(const char* filter) {
    throw Error(std::string("Cannot apply ") + filter + " to an empty spectrum.");
}

// ---- Savitzky-Golay -------------------------------------------------------------------------

// Orthonormal basis (column-major, wl rows, po + 1 columns) of the polynomials of degree <= po
// sampled at wl equally spaced points. Built by Arnoldi iteration on the points scaled to
// [-1, 1] with Gram-Schmidt applied twice, which stays accurate for orders where the plain
// Vandermonde matrix is numerically singular.
std::vector<double> polynomial_basis(int64_t wl, int64_t po) {
    const size_t rows = static_cast<size_t>(wl);
    const size_t cols = static_cast<size_t>(po + 1);
    std::vector<double> q(rows * cols);
    const double half = static_cast<double>(wl - 1) / 2.0;
    std::vector<double> t(rows);
    for (size_t j = 0; j < rows; ++j) t[j] = (static_cast<double>(j) - half) / half;

    const double inv_sqrt = 1.0 / std::sqrt(static_cast<double>(wl));
    for (size_t j = 0; j < rows; ++j) q[j] = inv_sqrt;
    for (size_t k = 1; k < cols; ++k) {
        double* v = &q[k * rows];
        const double* prev = &q[(k - 1) * rows];
        for (size_t j = 0; j < rows; ++j) v[j] = t[j] * prev[j];
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t m = 0; m < k; ++m) {
                const double* u = &q[m * rows];
                double dot = 0.0;
                for (size_t j = 0; j < rows; ++j) dot += u[j] * v[j];
                for (size_t j = 0; j < rows; ++j) v[j] -= dot * u[j];
            }
        }
        double norm = 0.0;
        for (size_t j = 0; j < rows; ++j) norm += v[j] * v[j];
        norm = std::sqrt(norm);
        for (size_t j = 0; j < rows; ++j) v[j] /= norm;
    }
    return q;
}

// The first (or last) `h` outputs: one least-squares polynomial through the wl samples at
// `window`, evaluated at the window rows [row0, row0 + h).
void savgol_edge(const std::vector<double>& q, size_t rows, size_t cols, const double* window,
                 size_t row0, size_t h, double* out) {
    std::vector<double> coef(cols);
    for (size_t k = 0; k < cols; ++k) {
        const double* u = &q[k * rows];
        double dot = 0.0;
        for (size_t j = 0; j < rows; ++j) dot += u[j] * window[j];
        coef[k] = dot;
    }
    for (size_t i = 0; i < h; ++i) {
        double v = 0.0;
        for (size_t k = 0; k < cols; ++k) v += q[k * rows + row0 + i] * coef[k];
        out[i] = v;
    }
}

// out[i] = w[0] y[i] + sum over d = 1 .. h of w[d] (y[i-d] + y[i+d]), for first <= i < last.
// Eight outputs at a time, their sums in eight independent registers (which the compiler may
// pair into vector registers), so that nothing is stored until a group is done.
void interior_sums(const double* __restrict y, const double* __restrict w, size_t h, size_t first, size_t last,
                   double* __restrict out) {
    size_t i = first;
    for (; i + 8 <= last; i += 8) {
        const double* p = y + i;
        double s0 = w[0] * p[0], s1 = w[0] * p[1], s2 = w[0] * p[2], s3 = w[0] * p[3];
        double s4 = w[0] * p[4], s5 = w[0] * p[5], s6 = w[0] * p[6], s7 = w[0] * p[7];
        for (size_t d = 1; d <= h; ++d) {
            const double c = w[d];
            const double* a = p - d;
            const double* b = p + d;
            s0 += c * (a[0] + b[0]);
            s1 += c * (a[1] + b[1]);
            s2 += c * (a[2] + b[2]);
            s3 += c * (a[3] + b[3]);
            s4 += c * (a[4] + b[4]);
            s5 += c * (a[5] + b[5]);
            s6 += c * (a[6] + b[6]);
            s7 += c * (a[7] + b[7]);
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
        out[i + 4] = s4;
        out[i + 5] = s5;
        out[i + 6] = s6;
        out[i + 7] = s7;
    }
    for (; i < last; ++i) {
        double acc = w[0] * y[i];
        for (size_t d = 1; d <= h; ++d) acc += w[d] * (y[i - d] + y[i + d]);
        out[i] = acc;
    }
}

// ---- Median ---------------------------------------------------------------------------------

// Doubles mapped to unsigned keys whose integer order is a total order on the values:
// -inf < ... < -0 < +0 < ... < inf < NaN (every NaN the same key).
uint64_t order_key(double v) {
    if (std::isnan(v)) return ~uint64_t{0};
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return (bits & (uint64_t{1} << 63)) ? ~bits : bits | (uint64_t{1} << 63);
}

double key_value(uint64_t key) {
    if (key == ~uint64_t{0}) return std::numeric_limits<double>::quiet_NaN();
    const uint64_t bits = (key & (uint64_t{1} << 63)) ? key & ~(uint64_t{1} << 63) : ~key;
    return std::bit_cast<double>(bits);
}

// First position in the sorted a[0 .. n) whose key is not below `key` (n >= 1); written
// without branches on the data, so the two searches of a step overlap in the processor.
inline size_t lower_bound_index(const uint64_t* a, size_t n, uint64_t key) {
    const uint64_t* base = a;
    while (n > 1) {
        const size_t half = n / 2;
        base = (base[half] < key) ? base + half : base;
        n -= half;
    }
    return static_cast<size_t>(base - a) + (*base < key ? 1 : 0);
}

// Running median of odd width w over Y extended by h = w / 2 zeros at both ends, giving n
// outputs. The window is kept as a sorted array of keys; each step moves only the entries
// between the leaving and the entering value, which is cheap for the widths smoothing uses.
// Equal keys are equal values, so where among its equals a key is inserted does not matter.
void median_sorted_window(std::span<const double> y, size_t w, double* out) {
    const size_t n = y.size(), h = w / 2;
    const uint64_t zero = order_key(0.0);
    auto key_at = [&](size_t j) { return (j < h || j >= h + n) ? zero : order_key(y[j - h]); };
    std::vector<uint64_t> win(w);
    for (size_t j = 0; j < w; ++j) win[j] = key_at(j);
    std::sort(win.begin(), win.end());
    out[0] = key_value(win[h]);
    uint64_t* base = win.data();
    for (size_t i = 1; i < n; ++i) {
        const uint64_t old_key = key_at(i - 1);
        const uint64_t new_key = key_at(i + w - 1);
        if (old_key != new_key) {
            const size_t p_old = lower_bound_index(base, w, old_key);
            const size_t p_new = lower_bound_index(base, w, new_key);
            // Entering below the leaving value: [p_new, p_old) moves up one place; above it:
            // (p_old, p_new) moves down one. Chosen without a branch, as either is as likely.
            const bool down = new_key < old_key;
            const size_t from = down ? p_new : p_old + 1;
            const size_t to = down ? p_new + 1 : p_old;
            const size_t count = down ? p_old - p_new : p_new - p_old - 1;
            std::memmove(base + to, base + from, count * sizeof(uint64_t));
            base[down ? p_new : p_new - 1] = new_key;
        }
        out[i] = key_value(win[h]);
    }
}

// The same for wide windows: a Fenwick tree of counts over the ranks of all samples, so a
// step costs O(log n) whatever the width.
void median_rank_tree(const std::vector<uint64_t>& keys, size_t w, size_t n, double* out) {
    const size_t total = keys.size();
    std::vector<uint32_t> order(total);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> rank(total);
    for (size_t r = 0; r < total; ++r) rank[order[r]] = static_cast<uint32_t>(r);

    std::vector<int32_t> tree(total + 1, 0);
    auto add = [&](size_t r, int32_t d) {
        for (size_t i = r + 1; i <= total; i += i & (~i + 1)) tree[i] += d;
    };
    size_t top = 1;
    while (top * 2 <= total) top *= 2;
    // The rank holding the (k+1)-th smallest of the counted samples.
    auto kth = [&](size_t k) {
        size_t pos = 0;
        int64_t remaining = static_cast<int64_t>(k) + 1;
        for (size_t step = top; step > 0; step /= 2) {
            if (pos + step <= total && tree[pos + step] < remaining) {
                pos += step;
                remaining -= tree[pos];
            }
        }
        return pos;  // 0-based rank
    };
    for (size_t j = 0; j < w; ++j) add(rank[j], 1);
    const size_t mid = w / 2;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            add(rank[i - 1], -1);
            add(rank[i + w - 1], 1);
        }
        out[i] = key_value(keys[order[kth(mid)]]);
    }
}

// ---- Moving average -------------------------------------------------------------------------

// A compensated running sum (Neumaier): `s` carries the sum, `c` the rounding errors, each
// captured exactly, so a sliding sum stays accurate after large values have left the window.
// The error terms do not feed back into `s`, which keeps the dependency chain one add long.
struct CompensatedSum {
    double s = 0.0;
    double c = 0.0;
    void add(double x) {
        const double t = s + x;
        const double bb = t - s;
        c += (s - (t - bb)) + (x - bb);
        s = t;
    }
    double value() const { return s + c; }
};

// ---- Fourier transform ----------------------------------------------------------------------

// Plans for the transform pair of one length, made once and reused: planning computes the
// twiddle factors, which costs more than the transforms themselves. Plans are executed on
// fresh arrays from fftw_alloc_* (FFTW's alignment), which new-array execution allows, also
// from several threads at once. Everything else FFTW does (planning and destroying plans)
// touches its planner's shared state, so it runs under planner_mutex. Recursive, because the
// cache drops plans while it holds the lock.
std::recursive_mutex& planner_mutex() {
    static std::recursive_mutex m;
    return m;
}

struct FftPlans {
    int n = 0;
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
    FftPlans() = default;
    FftPlans(const FftPlans&) = delete;
    FftPlans& operator=(const FftPlans&) = delete;
    ~FftPlans() {
        std::lock_guard<std::recursive_mutex> lock(planner_mutex());
        if (forward) fftw_destroy_plan(forward);
        if (backward) fftw_destroy_plan(backward);
    }
};

// The plans of the most recently used lengths, most recent last. A transform holds its plans
// while it runs, so a length that another thread evicts meanwhile is destroyed only when that
// transform is done.
std::shared_ptr<const FftPlans> fft_plans(int n, double* data, fftw_complex* spectrum_bins) {
    // The mutex first, so that it outlives the cache at exit.
    std::recursive_mutex& mutex = planner_mutex();
    static std::vector<std::shared_ptr<const FftPlans>> cache;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i]->n == n) {
            std::rotate(cache.begin() + static_cast<std::ptrdiff_t>(i),
                        cache.begin() + static_cast<std::ptrdiff_t>(i) + 1, cache.end());
            return cache.back();
        }
    }
    auto plans = std::make_shared<FftPlans>();
    plans->n = n;
    plans->forward = fftw_plan_dft_r2c_1d(n, data, spectrum_bins, FFTW_ESTIMATE);
    plans->backward = fftw_plan_dft_c2r_1d(n, spectrum_bins, data, FFTW_ESTIMATE);
    if (!plans->forward || !plans->backward) throw Error("The Fourier transform could not be prepared.");
    constexpr size_t kKept = 8;
    if (cache.size() == kKept) cache.erase(cache.begin());
    cache.push_back(plans);
    return plans;
}

// ---- Registry wrappers ----------------------------------------------------------------------

std::vector<double> run_savitzky_golay(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> p) {
    return Filtering::savitzky_golay(x, y, p[0], p[1]);
}
std::vector<double> run_moving_average(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> p) {
    return Filtering::moving_average(x, y, p[0]);
}
std::vector<double> run_median_filter(std::span<const double> x, std::span<const double> y,
                                      std::span<const double> p) {
    return Filtering::median_filter(x, y, p[0]);
}
std::vector<double> run_fft_lowpass(std::span<const double> x, std::span<const double> y,
                                    std::span<const double> p) {
    return Filtering::fft_lowpass(x, y, p[0]);
}

// ---- Parameter text -------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads digits with single underscores between them (Python's rule) from s at i, appending the
// digits to `out`. Returns how many digits were read; a misplaced underscore makes it fail (-1).
int read_digits(std::string_view s, size_t& i, std::string& out) {
    int count = 0;
    while (i < s.size()) {
        if (is_digit(s[i])) {
            out.push_back(s[i++]);
            ++count;
        } else if (s[i] == '_' && count > 0 && i + 1 < s.size() && is_digit(s[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return count;
}

}  // namespace

// ---- The filters ----------------------------------------------------------------------------

std::vector<double> Filtering::savitzky_golay(std::span<const double> x, std::span<const double> y,
                                              double window_length, double polyorder) {
    const int64_t n = static_cast<int64_t>(y.size());
    int64_t wl = std::max<int64_t>(make_odd(trunc_count(window_length, "window_length")), 3);
    const int64_t order = trunc_count(polyorder, "polyorder");
    if (wl > n) wl = (n % 2 == 1) ? n : n - 1;
    if (wl < 1) throw_empty("savitzky_golay");
    const int64_t po = std::min(wl - 1, std::max<int64_t>(0, order));

    std::vector<double> out(y.begin(), y.end());
    // A polynomial of degree wl - 1 passes through every window: the samples come back.
    if (po >= wl - 1) return out;

    const double work = static_cast<double>(wl) * static_cast<double>(po + 1) * static_cast<double>(po + 1);
    if (work > 2e9) {
        throw Error("Savitzky-Golay window " + std::to_string(wl) + " with polynomial order " +
                    std::to_string(po) + " is too large to compute.");
    }

    const size_t rows = static_cast<size_t>(wl);
    const size_t cols = static_cast<size_t>(po + 1);
    const size_t h = rows / 2;
    const std::vector<double> q = polynomial_basis(wl, po);

    // Weights of the centre row of the projection onto the polynomials; the row is symmetric
    // about its middle, so pairs of samples share one weight.
    std::vector<double> weight(h + 1);
    for (size_t d = 0; d <= h; ++d) {
        double a = 0.0, b = 0.0;
        for (size_t k = 0; k < cols; ++k) {
            const double c = q[k * rows + h];
            a += c * q[k * rows + h + d];
            b += c * q[k * rows + h - d];
        }
        weight[d] = 0.5 * (a + b);
    }

    // Interior points, eight at a time with their sums held in registers.
    const size_t total = static_cast<size_t>(n);
    interior_sums(y.data(), weight.data(), h, h, total - h, out.data());

    savgol_edge(q, rows, cols, y.data(), 0, h, out.data());
    savgol_edge(q, rows, cols, y.data() + (total - rows), rows - h, h, out.data() + (total - h));
    return out;
}

std::vector<double> Filtering::moving_average(std::span<const double> x, std::span<const double> y,
                                              double window_size) {
    const int64_t w = trunc_count(window_size, "window_size");
    const int64_t n = static_cast<int64_t>(y.size());
    if (w < 1) return std::vector<double>(y.begin(), y.end());
    if (n == 0) throw_empty("moving_average");

    // The window slides over Y extended by h copies of each end value, never built: extended
    // sample j is Y[clamp(j - h)]. Finite samples go into a compensated sum; infinities and
    // NaN are counted instead, so they leave the window without a trace.
    const int64_t h = w / 2;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto sample = [&](int64_t j) { return y[static_cast<size_t>(std::clamp<int64_t>(j - h, 0, n - 1))]; };
    CompensatedSum sum;
    int64_t c_nan = 0, c_pinf = 0, c_ninf = 0;
    // Counts `count` copies of v in (sign +1) or out (sign -1) of the window.
    auto count_non_finite = [&](double v, int64_t count) {
        if (std::isnan(v)) c_nan += count;
        else if (v == kInf) c_pinf += count;
        else c_ninf += count;
    };
    auto enter = [&](double v, int64_t count) {
        if (count == 0) return;
        if (!std::isfinite(v)) {
            count_non_finite(v, count);
        } else {
            const double c = static_cast<double>(count);
            const double p = c * v;
            sum.add(p);
            sum.c += std::fma(c, v, -p);  // the product's rounding error, exactly
        }
    };
    // The first window: extended samples 0 .. w-1, that is h copies of Y[0], then Y[0 .. b],
    // then copies of Y[n-1] when the window reaches past the end.
    const int64_t b = w - 1 - h;
    enter(y.front(), h);
    for (int64_t i = 0; i <= std::min<int64_t>(b, n - 1); ++i) enter(y[static_cast<size_t>(i)], 1);
    if (b >= n) enter(y.back(), b - n + 1);

    std::vector<double> out(static_cast<size_t>(n));
    const double wd = static_cast<double>(w);
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0) {
            const double in = sample(i + w - 1), gone = sample(i - 1);
            if (std::isfinite(in) && std::isfinite(gone)) {
                // The difference is exact as a pair (d, e), so one add moves the window.
                const double d = in - gone;
                const double bb = d - in;
                sum.c += (in - (d - bb)) + (-gone - bb);
                sum.add(d);
            } else {
                if (std::isfinite(in)) sum.add(in);
                else count_non_finite(in, 1);
                if (std::isfinite(gone)) sum.add(-gone);
                else count_non_finite(gone, -1);
            }
        }
        double mean;
        if (c_nan > 0 || (c_pinf > 0 && c_ninf > 0)) mean = std::numeric_limits<double>::quiet_NaN();
        else if (c_pinf > 0) mean = kInf;
        else if (c_ninf > 0) mean = -kInf;
        else mean = sum.value() / wd;
        out[static_cast<size_t>(i)] = mean;
    }
    return out;
}

std::vector<double> Filtering::median_filter(std::span<const double> x, std::span<const double> y,
                                             double window_size) {
    const int64_t w = make_odd(trunc_count(window_size, "window_size"));
    if (w < 0) {
        throw Error("The median window must not be negative (window_size = " + num::shortest(window_size) + ").");
    }
    const size_t n = y.size();
    if (w == 1) return std::vector<double>(y.begin(), y.end());
    const int64_t h = (w - 1) / 2;
    // Every window then holds all n samples and more zeros than that: the median is 0.
    if (h >= static_cast<int64_t>(n)) return std::vector<double>(n, 0.0);

    const size_t hs = static_cast<size_t>(h), ws = static_cast<size_t>(w);
    std::vector<double> out(n);
    if (ws <= 1024) {
        median_sorted_window(y, ws, out.data());
    } else {
        std::vector<uint64_t> keys(n + 2 * hs, order_key(0.0));
        for (size_t i = 0; i < n; ++i) keys[hs + i] = order_key(y[i]);
        median_rank_tree(keys, ws, n, out.data());
    }
    return out;
}

std::vector<double> Filtering::fft_lowpass(std::span<const double> x, std::span<const double> y,
                                           double cutoff) {
    const size_t n = y.size();
    if (x.size() != n) {
        throw Error("X and Y must have the same length (" + std::to_string(x.size()) + " and " +
                    std::to_string(n) + " values).");
    }
    if (n < 2) return std::vector<double>(y.begin(), y.end());
    if (n > static_cast<size_t>(INT_MAX)) throw Error("The spectrum is too long for the Fourier transform.");

    long double diff_sum = 0.0L;
    for (size_t i = 1; i < n; ++i) diff_sum += static_cast<long double>(x[i] - x[i - 1]);
    const double dx = static_cast<double>(diff_sum / static_cast<long double>(n - 1));

    const int ni = static_cast<int>(n);
    const size_t bins = n / 2 + 1;
    struct Buffers {
        double* data = nullptr;
        fftw_complex* spectrum_bins = nullptr;
        ~Buffers() {
            fftw_free(data);
            fftw_free(spectrum_bins);
        }
    } buf;
    buf.data = fftw_alloc_real(n);
    buf.spectrum_bins = fftw_alloc_complex(bins);
    if (!buf.data || !buf.spectrum_bins) throw Error("Not enough memory for the Fourier transform.");
    const std::shared_ptr<const FftPlans> plans = fft_plans(ni, buf.data, buf.spectrum_bins);

    std::copy(y.begin(), y.end(), buf.data);
    fftw_execute_dft_r2c(plans->forward, buf.data, buf.spectrum_bins);

    // Frequencies as numpy's fftfreq gives them, k * (1 / (n dx)): the half spectrum's bin k
    // stands for bins k and n - k, whose frequencies differ only in sign. A NaN frequency
    // (dx = 0 at k = 0, or NaN in X) compares false and is kept.
    const double step = 1.0 / (static_cast<double>(n) * dx);
    for (size_t k = 0; k < bins; ++k) {
        const double f = static_cast<double>(k) * step;
        if (std::fabs(f) > cutoff) {
            buf.spectrum_bins[k][0] = 0.0;
            buf.spectrum_bins[k][1] = 0.0;
        }
    }
    // The inverse of a half spectrum is real by construction: this is numpy's real part of
    // the full inverse transform.
    fftw_execute_dft_c2r(plans->backward, buf.spectrum_bins, buf.data);
    std::vector<double> out(n);
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) out[i] = buf.data[i] * scale;
    return out;
}

// ---- The registry ---------------------------------------------------------------------------

const std::vector<FilterInfo>& Filtering::registry() {
    static const std::vector<FilterInfo> entries = {
        {"savitzky_golay",
         "Savitzky-Golay smoothing",
         {{"window_length", FilterParamKind::Count}, {"polyorder", FilterParamKind::Count}},
         run_savitzky_golay},
        {"moving_average",
         "boxcar mean, ends extended with the end values",
         {{"window_size", FilterParamKind::Count}},
         run_moving_average},
        {"median_filter",
         "running median, zeros beyond the ends",
         {{"window_size", FilterParamKind::Count}},
         run_median_filter},
        {"fft_lowpass", "Fourier low-pass", {{"cutoff", FilterParamKind::Real}}, run_fft_lowpass},
    };
    return entries;
}

const FilterInfo* Filtering::find_filter(std::string_view name) {
    for (const FilterInfo& f : registry()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::vector<std::string> Filtering::filter_names_sorted() {
    std::vector<std::string> names;
    for (const FilterInfo& f : registry()) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<double> Filtering::check_params(std::string_view name, const Json& params) {
    const FilterInfo* info = find_filter(name);
    if (!info) throw Error("Unknown filter '" + std::string(name) + "'.");
    if (!params.is_object()) throw Error("Filter parameters must be given as an object of names and values.");
    for (const Json::Member& m : params.as_object()) {
        const bool known = std::any_of(info->params.begin(), info->params.end(),
                                       [&](const FilterParam& p) { return p.name == m.first; });
        if (!known) throw Error("Unknown parameter '" + m.first + "' for filter '" + info->name + "'.");
    }
    std::vector<double> values;
    for (const FilterParam& p : info->params) {
        const Json* v = params.find(p.name);
        if (!v) throw Error("Missing parameter '" + p.name + "' for filter '" + info->name + "'.");
        if (!v->is_number()) {
            throw Error("Parameter '" + p.name + "' of filter '" + info->name + "' must be a number.");
        }
        values.push_back(v->as_double());
    }
    return values;
}

std::vector<double> Filtering::apply_filter_by_name(std::string_view name, const Json& params,
                                                    std::span<const double> x,
                                                    std::span<const double> y) {
    const std::vector<double> values = check_params(name, params);
    return find_filter(name)->function(x, y, values);
}

Spectrum Filtering::apply_filter_by_name(std::string_view name, const Json& params, const Spectrum& data) {
    Spectrum out;
    out.y.values = apply_filter_by_name(name, params, data.x.values, data.y.values);
    out.x = data.x;
    out.y.is_integer = false;  // filtered values are doubles, also where they happen to be whole
    return out;
}

// ---- Parameter text -------------------------------------------------------------------------

std::optional<Json> Filtering::parse_param_text(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;

    std::string clean;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') clean.push_back(text[i++]);

    if (text.find('.') == std::string_view::npos) {
        if (read_digits(text, i, clean) == 0 || i != text.size()) return std::nullopt;
        int64_t v = 0;
        const char* begin = clean.data() + (clean[0] == '+' ? 1 : 0);
        auto res = std::from_chars(begin, clean.data() + clean.size(), v);
        if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
        return Json(v);
    }

    // A decimal number: digits with a point somewhere, an optional exponent.
    const int int_digits = read_digits(text, i, clean);
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    clean.push_back(text[i++]);
    const int frac_digits = (i < text.size() && is_digit(text[i])) ? read_digits(text, i, clean) : 0;
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        clean.push_back(text[i++]);
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean.push_back(text[i++]);
        if (read_digits(text, i, clean) == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const std::optional<double> v = num::parse_double(clean);
    if (!v) return std::nullopt;
    return Json(*v);
}

std::string Filtering::param_text(const Json& value) {
    if (value.is_int()) return num::integer(value.as_int());
    if (value.is_double()) return num::shortest(value.as_double());
    if (value.is_string()) return value.as_string();
    return write_json_compact(value);
}

}  // namespace varelix
