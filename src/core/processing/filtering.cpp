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

// Running median of odd width w over `keys` (size n + w - 1), giving n outputs. The window is
// kept as a sorted array; each step moves only the entries between the leaving and the
// entering value, which is cheap for the window widths smoothing uses.
void median_sorted_window(const std::vector<uint64_t>& keys, size_t w, size_t n, double* out) {
    std::vector<uint64_t> win(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(w));
    std::sort(win.begin(), win.end());
    const size_t mid = w / 2;
    out[0] = key_value(win[mid]);
    uint64_t* base = win.data();
    for (size_t i = 1; i < n; ++i) {
        const uint64_t old_key = keys[i - 1];
        const uint64_t new_key = keys[i + w - 1];
        if (old_key != new_key) {
            uint64_t* pos_old = std::lower_bound(base, base + w, old_key);
            if (new_key < old_key) {
                uint64_t* pos_new = std::upper_bound(base, pos_old, new_key);
                std::memmove(pos_new + 1, pos_new, static_cast<size_t>(pos_old - pos_new) * sizeof(uint64_t));
                *pos_new = new_key;
            } else {
                uint64_t* pos_new = std::lower_bound(pos_old + 1, base + w, new_key);
                std::memmove(pos_old, pos_old + 1, static_cast<size_t>(pos_new - pos_old - 1) * sizeof(uint64_t));
                *(pos_new - 1) = new_key;
            }
        }
        out[i] = key_value(win[mid]);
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

// A double-double running sum: the pair (hi, lo) keeps the rounding error of every addition,
// so differences of prefix sums stay accurate even after large values have passed.
struct TwoDouble {
    double hi = 0.0;
    double lo = 0.0;
};

inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

inline TwoDouble add(TwoDouble x, double y) {
    double s, e;
    two_sum(x.hi, y, s, e);
    e += x.lo;
    TwoDouble r;
    two_sum(s, e, r.hi, r.lo);
    return r;
}

inline double difference(TwoDouble a, TwoDouble b) {
    double s, e;
    two_sum(a.hi, -b.hi, s, e);
    return s + (e + (a.lo - b.lo));
}

// ---- Fourier transform ----------------------------------------------------------------------

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& fftw_planner_mutex() {
    static std::mutex m;
    return m;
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

    // Interior points, in blocks small enough to stay in the first-level cache.
    const size_t total = static_cast<size_t>(n);
    const size_t first = h, last = total - h;  // [first, last)
    constexpr size_t kBlock = 512;
    for (size_t b0 = first; b0 < last; b0 += kBlock) {
        const size_t b1 = std::min(last, b0 + kBlock);
        double* o = out.data();
        const double* yy = y.data();
        for (size_t i = b0; i < b1; ++i) o[i] = weight[0] * yy[i];
        for (size_t d = 1; d <= h; ++d) {
            const double c = weight[d];
            for (size_t i = b0; i < b1; ++i) o[i] += c * (yy[i - d] + yy[i + d]);
        }
    }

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

    // Prefix sums of the finite samples and prefix counts of the non-finite ones; a window's
    // sum is then the padded front copies, a slice of Y and the padded back copies.
    std::vector<TwoDouble> sum(static_cast<size_t>(n) + 1);
    std::vector<int64_t> nans(static_cast<size_t>(n) + 1, 0), pinf(nans), ninf(nans);
    for (int64_t i = 0; i < n; ++i) {
        const double v = y[static_cast<size_t>(i)];
        const size_t k = static_cast<size_t>(i);
        sum[k + 1] = std::isfinite(v) ? add(sum[k], v) : sum[k];
        nans[k + 1] = nans[k] + (std::isnan(v) ? 1 : 0);
        pinf[k + 1] = pinf[k] + (v == std::numeric_limits<double>::infinity() ? 1 : 0);
        ninf[k + 1] = ninf[k] + (v == -std::numeric_limits<double>::infinity() ? 1 : 0);
    }
    const double first = y.front(), last = y.back();
    const int64_t h = w / 2;
    const double wd = static_cast<double>(w);
    std::vector<double> out(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t a = i - h;      // first and last sample index covered, before clipping
        const int64_t b = a + w - 1;
        const int64_t front = a < 0 ? std::min<int64_t>(b, -1) - a + 1 : 0;
        const int64_t back = b >= n ? b - std::max<int64_t>(a, n) + 1 : 0;
        const int64_t lo = std::max<int64_t>(a, 0), hi = std::min<int64_t>(b, n - 1);

        int64_t c_nan = 0, c_pinf = 0, c_ninf = 0;
        double s = 0.0;
        if (lo <= hi) {
            const size_t l = static_cast<size_t>(lo), r = static_cast<size_t>(hi) + 1;
            s = difference(sum[r], sum[l]);
            c_nan = nans[r] - nans[l];
            c_pinf = pinf[r] - pinf[l];
            c_ninf = ninf[r] - ninf[l];
        }
        auto pad = [&](double v, int64_t count) {
            if (count == 0) return;
            if (std::isnan(v)) ++c_nan;
            else if (v == std::numeric_limits<double>::infinity()) ++c_pinf;
            else if (v == -std::numeric_limits<double>::infinity()) ++c_ninf;
            else s += static_cast<double>(count) * v;
        };
        pad(first, front);
        pad(last, back);

        double mean;
        if (c_nan > 0 || (c_pinf > 0 && c_ninf > 0)) mean = std::numeric_limits<double>::quiet_NaN();
        else if (c_pinf > 0) mean = std::numeric_limits<double>::infinity();
        else if (c_ninf > 0) mean = -std::numeric_limits<double>::infinity();
        else mean = s / wd;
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
    std::vector<uint64_t> keys(n + 2 * hs, order_key(0.0));
    for (size_t i = 0; i < n; ++i) keys[hs + i] = order_key(y[i]);
    std::vector<double> out(n);
    if (ws <= 1024) median_sorted_window(keys, ws, n, out.data());
    else median_rank_tree(keys, ws, n, out.data());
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
    double* data = fftw_alloc_real(n);
    fftw_complex* spec = fftw_alloc_complex(bins);
    if (!data || !spec) {
        fftw_free(data);
        fftw_free(spec);
        throw Error("Not enough memory for the Fourier transform.");
    }
    fftw_plan forward, backward;
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        forward = fftw_plan_dft_r2c_1d(ni, data, spec, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_1d(ni, spec, data, FFTW_ESTIMATE);
    }
    std::copy(y.begin(), y.end(), data);
    fftw_execute(forward);

    // Frequencies as k / (n dx): the half spectrum's bin k stands for bins k and n - k, whose
    // frequencies differ only in sign. A NaN frequency (dx = 0 at k = 0, or NaN in X) is kept.
    const double step = 1.0 / (static_cast<double>(n) * dx);
    for (size_t k = 0; k < bins; ++k) {
        const double f = static_cast<double>(k) * step;
        if (std::fabs(f) > cutoff) {
            spec[k][0] = 0.0;
            spec[k][1] = 0.0;
        }
    }
    // The inverse of a half spectrum is real by construction; an odd imaginary part of bin 0
    // (or of the Nyquist bin) cannot arise from real input.
    fftw_execute(backward);
    std::vector<double> out(n);
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) out[i] = data[i] * scale;
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
    }
    fftw_free(data);
    fftw_free(spec);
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
