#pragma once
// Ported from libcerf 1.3 w_of_z / S. G. Johnson's Faddeeva package (MIT licence; see
// THIRD_PARTY.md). The kernel of re_faddeeva_line, written once with GCC vector extensions and
// compiled per instruction set (faddeeva_avx512.cpp, faddeeva_avx2.cpp, faddeeva_sse2.cpp);
// faddeeva.cpp includes it only for LineConstants. libcerf's method is kept: its regions and
// their borders, the continued fraction's number of terms per point, the sums' test of
// convergence (on values that may differ from libcerf's in the last bit, so in a rare tie a
// sum may stop one term, of relative size 2^-52, apart from it). The rounding is not: the
// continued fraction runs as a three-term recurrence without divisions, the sums take their
// exponentials, sines and cosines from the polynomial kernels below instead of libm, and each
// term's quotient by a^2 n^2 + y^2 is a product with a factor made once per line. The results
// are within 1e-14 of libcerf's re_w_of_z. The kernel files are built with -ffp-contract=off
// and every lane performs the same operations whatever its neighbours, so every instruction
// set gives the same bits.
//
// For each point it writes Re w(t + i*y), t = (x - center) / scale, and sets its `done` flag,
// everywhere except where libcerf leaves both methods ported here: t not finite, and the band
// 10 <= |t| <= 28 with y <= 1e-10 (there it sums from the nearest term outwards). Those points
// keep `done` 0 for the caller. y > 0 finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varelix::faddeeva_simd {

// libcerf's constants for the sums of Zaghloul and Ali's Algorithm 916.
inline constexpr double kA = 0.518321480430085929872;   // pi / sqrt(-log(eps*0.5))
inline constexpr double kC = 0.329973702884629072537;   // (2/pi) * a
inline constexpr double kA2 = 0.268657157075235951582;  // a^2
inline constexpr int kTerms = 52;

// exp(-a^2 n^2) for n = 1..52; the final 0 (underflow) ends every sum.
inline constexpr double kExpA2N2[kTerms] = {
    7.64405281671221563e-01, 3.41424527166548425e-01, 8.91072646929412548e-02,
    1.35887299055460086e-02, 1.21085455253437481e-03, 6.30452613933449404e-05,
    1.91805156577114683e-06, 3.40969447714832381e-08, 3.54175089099469393e-10,
    2.14965079583260682e-12, 7.62368911833724354e-15, 1.57982797110681093e-17,
    1.91294189103582677e-20, 1.35344656764205340e-23, 5.59535712428588720e-27,
    1.35164257972401769e-30, 1.90784582843501167e-34, 1.57351920291442930e-38,
    7.58312432328032845e-43, 2.13536275438697082e-47, 3.51352063787195769e-52,
    3.37800830266396920e-57, 1.89769439468301000e-62, 6.22929926072668851e-68,
    1.19481172006938722e-73, 1.33908181133005953e-79, 8.76924303483223939e-86,
    3.35555576166254986e-92, 7.50264110688173024e-99, 9.80192200745410268e-106,
    7.48265412822268959e-113, 3.33770122566809425e-120, 8.69934598159861140e-128,
    1.32486951484088852e-135, 1.17898144201315253e-143, 6.13039120236180012e-152,
    1.86258785950822098e-160, 3.30668408201432783e-169, 3.43017280887946235e-178,
    2.07915397775808219e-187, 7.36384545323984966e-197, 1.52394760394085741e-206,
    1.84281935046532100e-216, 1.30209553802992923e-226, 5.37588903521080531e-237,
    1.29689584599763145e-247, 1.82813078022866562e-258, 1.50576355348684241e-269,
    7.24692320799294194e-281, 2.03797051314726829e-292, 3.34880215927873807e-304,
    0.0};

// a n for n = 1..52, the factor of libcerf's sum5.
inline constexpr auto kAN = [] {
    struct Table {
        double v[kTerms];
        constexpr double operator[](int i) const { return v[i]; }
    } t{};
    for (int n = 1; n <= kTerms; ++n) t.v[n - 1] = kA * n;
    return t;
}();

// What depends on y alone, computed once per line (prepare_line in faddeeva_sse2.cpp).
struct LineConstants {
    double y = 0.0;
    double far_from = 0.0;   // |t| above this (t != 0): the continued fraction
    double erfcx_y = 0.0;    // erfcx(y): Re w(i*y), and the exp(-t^2) term's factor
    double cy = 0.0;         // c * y
    double half_cy = 0.0;    // (0.5 * c) * y
    double nu_y = 0.0;       // c3 * y of the term-count estimate
    bool sin_of_abs = false; // y > 5: libcerf's real-only form, on |t|
    double term[kTerms] = {};   // exp(-a^2 n^2) / (a^2 n^2 + y^2)
};

template <int W>
struct Lanes {
    typedef double vd __attribute__((vector_size(W * 8)));
    typedef std::int64_t vi __attribute__((vector_size(W * 8)));
    typedef std::int32_t vi32 __attribute__((vector_size(W * 4)));
};

template <int W>
inline typename Lanes<W>::vi bits_of(typename Lanes<W>::vd v) {
    typename Lanes<W>::vi b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

template <int W>
inline typename Lanes<W>::vd from_bits(typename Lanes<W>::vi b) {
    typename Lanes<W>::vd v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Whether any lane of a mask (all ones or all zeros per lane) is set: one test instruction of
// the file's instruction set, not a scan through memory.
template <int W>
inline bool any_lane(typename Lanes<W>::vi m) {
#if defined(__AVX512F__)
    if constexpr (W == 8) return _mm512_test_epi64_mask(__m512i(m), __m512i(m)) != 0;
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return !_mm256_testz_si256(__m256i(m), __m256i(m));
#endif
#if defined(__SSE2__)
    if constexpr (W == 2) return _mm_movemask_pd(__m128d(m)) != 0;
#endif
    if constexpr (W > 2 && W % 2 == 0) {
        // Wider than a register of this instruction set: the two halves at once.
        typename Lanes<W / 2>::vi lo, hi;
        std::memcpy(&lo, &m, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
        return any_lane<W / 2>(lo | hi);
    }
    bool any = false;
    for (int l = 0; l < W; ++l) any |= m[l] != 0;
    return any;
}

// done[l] = 1 where the mask's lane l is set, 0 elsewhere.
template <int W>
inline void store_flags(typename Lanes<W>::vi m, unsigned char* done) {
    typedef unsigned char vb __attribute__((vector_size(W)));
    const vb b = __builtin_convertvector(m & 1, vb);
    std::memcpy(done, &b, W);
}

// The largest or the smallest lane, by halves.
template <int W, bool kMax>
inline double extreme_lane(typename Lanes<W>::vd v) {
    if constexpr (W == 1) {
        return v[0];
    } else {
        typename Lanes<W / 2>::vd lo, hi;
        std::memcpy(&lo, &v, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof lo, sizeof hi);
        return extreme_lane<W / 2, kMax>(kMax ? (lo > hi ? lo : hi) : (lo < hi ? lo : hi));
    }
}

// floor(v) for 0 < v < 2^31: one rounding instruction where the instruction set has one.
// (The AVX-512 forms with a full zeroing mask: the plain ones start from an undefined
// register, which GCC 12 warns about.)
template <int W>
inline typename Lanes<W>::vd floor_positive(typename Lanes<W>::vd v) {
#if defined(__AVX512F__)
    if constexpr (W == 8)
        return typename Lanes<W>::vd(_mm512_maskz_roundscale_pd(
            0xff, __m512d(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#endif
#if defined(__AVX__)
    if constexpr (W == 4) return typename Lanes<W>::vd(_mm256_round_pd(__m256d(v), _MM_FROUND_FLOOR));
#endif
    using vi32 = typename Lanes<W>::vi32;
    return __builtin_convertvector(__builtin_convertvector(v, vi32), typename Lanes<W>::vd);
}

// c / d in single precision (d converted down, the quotient back up), W >= 4.
template <int W>
inline typename Lanes<W>::vd reciprocal_in_float(typename Lanes<W>::vd d, float c) {
#if defined(__AVX512F__)
    if constexpr (W == 8)
        return typename Lanes<W>::vd(_mm512_maskz_cvtps_pd(
            0xff, _mm256_div_ps(_mm256_set1_ps(c), _mm512_maskz_cvtpd_ps(0xff, __m512d(d)))));
#endif
#if defined(__AVX__)
    if constexpr (W == 4)
        return typename Lanes<W>::vd(
            _mm256_cvtps_pd(_mm_div_ps(_mm_set1_ps(c), _mm256_cvtpd_ps(__m256d(d)))));
#endif
    typedef float vf __attribute__((vector_size(W * 4)));
    return __builtin_convertvector(c / __builtin_convertvector(d, vf), typename Lanes<W>::vd);
}

// libcerf's number of continued-fraction terms, floor(3.9 + 11.398 / d) for d >= 0.2023 (so
// at most 60). Only the floor matters, so the quotient is taken in single precision (a
// quarter of the divider's time or less) wherever it lies clearly between two integers:
// its error is below 1e-5 and the margin 1e-4; a vector with a lane closer to an integer
// takes libcerf's double division instead.
template <int W>
inline typename Lanes<W>::vd term_count(typename Lanes<W>::vd d, typename Lanes<W>::vi lanes) {
    using vd = typename Lanes<W>::vd;
    constexpr double c0 = 3.9, c1 = 11.398;
    // Lanes outside `lanes` (whose count is not used) may hold any d: 1 keeps them in range.
    d = lanes ? d : vd{} + 1.0;
    if constexpr (W >= 4) {
        const vd v = c0 + reciprocal_in_float<W>(d, static_cast<float>(c1));
        const vd fl = floor_positive<W>(v);
        const vd frac = v - fl;
        if (!any_lane<W>(lanes & ((frac < 1e-4) | (frac > 1 - 1e-4)))) return fl;
    }
    return floor_positive<W>(c0 + c1 / d);
}

// U vectors of W points at once in the continued fraction. libcerf evaluates it from the
// inside out, w <- z - nu / w for nu = (n - 1) / 2, ..., 1/2, starting from w = z, one division
// per level in one dependent chain. Here w = P / Q with the three-term recurrence
// P <- z P - nu Q, Q <- P (from P = z, Q = 1), which has no division until the end, and the
// real part of i / w is y E / |P|^2 with y E = Im(P conj(Q)) carried along as
// E <- |P|^2 + nu E (from E = 1): a sum of positive terms, where forming it from P and Q at
// the end would cancel. Every lane keeps libcerf's terms; the lanes are aligned at the last
// term (nu = 1/2), so a level's nu is the same for all, and a lane whose first term has not
// come yet keeps its starting values (so its result does not depend on its neighbours). In
// the general region (|z| < 4000, at most 19 levels, |z| > 6) |P| stays far below overflow.
template <int W, int U>
inline void far_group(const double* x, double center, double scale, const LineConstants& k,
                      double* out, unsigned char* done, double* t) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    constexpr double ispi = 0.56418958354775628694807945156;  // 1 / sqrt(pi)
    constexpr double c2 = 0.08254, c4 = 0.2023;
    const double ya = k.y;
    const vd zero = vd{} + 0.0;
    vd xs[U], ax[U], r[U], first[U], tg[U], pr[U], pi[U], qr[U], qi[U], dd[U];
    vi is_far[U], short_form[U];
    vd top = zero;      // the first nu of each lane of any vector
    double all_from[U];  // the first level at which every lane of vector u runs
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        vd xv;
        std::memcpy(&xv, x + u * W, sizeof xv);
        xs[u] = (xv - center) / scale;
        std::memcpy(t + u * W, &xs[u], sizeof xs[u]);
        ax[u] = from_bits<W>(bits_of<W>(xs[u]) & 0x7fffffffffffffff);
        // NaN and inf fail these comparisons, so they stay with the caller.
        is_far[u] = (ax[u] > k.far_from) & (ax[u] != 0.0) & (ax[u] < __builtin_inf());
        const vd sum = ax[u] + ya;
        const vi nu1 = sum > 1e7;
        const vi nu2 = (sum > 4000) & ~nu1;
        short_form[u] = nu1 | nu2;
        const vi general = is_far[u] & ~short_form[u];

        // The two short forms only where a lane needs them: their divisions would otherwise
        // be most of the cost.
        r[u] = zero;
        if (any_lane<W>(short_form[u] & is_far[u])) {
            if (any_lane<W>(nu1 & is_far[u])) {
                // nu == 1: w = i/sqrt(pi) / z, scaled against overflow.
                const vi xgt = ax[u] > ya;
                const vd yax = ya / xs[u];
                const vd d1a = ispi / (xs[u] + yax * ya);
                const vd xya = xs[u] / ya;
                const vd d1b = ispi / (xya * xs[u] + ya);
                r[u] = xgt ? d1a * yax : d1b;
            }
            if (any_lane<W>(nu2 & is_far[u])) {
                // nu == 2: w = i/sqrt(pi) * z / (z*z - 0.5).
                const vd dr = xs[u] * xs[u] - ya * ya - 0.5;
                const vd di = 2 * xs[u] * ya;
                const vd d2 = ispi / (dr * dr + di * di);
                r[u] = nu2 ? d2 * (xs[u] * di - ya * dr) : r[u];
            }
        }

        // Each lane's number of terms, libcerf's estimate (c3 * y is the same product for
        // every point).
        first[u] = zero;
        all_from[u] = 0.0;
        if (any_lane<W>(general)) {
            const vd axg = general ? ax[u] : zero;  // keeps the conversion below in range
            const vd n = term_count<W>(c2 * axg + k.nu_y + c4, general);
            first[u] = general ? 0.5 * (n - 1) : zero;
            top = first[u] > top ? first[u] : top;
            all_from[u] = extreme_lane<W, false>(first[u]);
        }
        // Lanes outside the general region run with z = 1 + i*y (unused, and kept away from
        // overflow and subnormal numbers).
        tg[u] = general ? xs[u] : zero + 1.0;
        pr[u] = tg[u];
        pi[u] = zero + ya;
        qr[u] = zero + 1.0;
        qi[u] = zero;
        dd[u] = zero + 1.0;
    }
    // nu = levels, levels - 1/2, ..., 1/2 (multiples of 1/2, exact).
    for (double nu = extreme_lane<W, true>(top); nu > 0.4; nu -= 0.5) {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            const vd p2 = pr[u] * pr[u] + pi[u] * pi[u];
            const vd npr = tg[u] * pr[u] - ya * pi[u] - nu * qr[u];
            const vd npi = tg[u] * pi[u] + ya * pr[u] - nu * qi[u];
            const vd ndd = p2 + nu * dd[u];
            if (nu <= all_from[u]) {  // the usual case: no lane waits
                dd[u] = ndd;
                qr[u] = pr[u];
                qi[u] = pi[u];
                pr[u] = npr;
                pi[u] = npi;
                continue;
            }
            const vi begun = nu <= first[u];
            if (!any_lane<W>(begun)) continue;
            dd[u] = begun ? ndd : dd[u];
            qr[u] = begun ? pr[u] : qr[u];
            qi[u] = begun ? pi[u] : qi[u];
            pr[u] = begun ? npr : pr[u];
            pi[u] = begun ? npi : pi[u];
        }
    }
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        const vd p2 = pr[u] * pr[u] + pi[u] * pi[u];
        const vd res = short_form[u] ? r[u] : (ispi * ya) * dd[u] / p2;
        // Only the far lanes change: `out` may be `x`, read again for the other points.
        vd o;
        std::memcpy(&o, out + u * W, sizeof o);
        o = is_far[u] ? res : o;
        std::memcpy(out + u * W, &o, sizeof o);
        store_flags<W>(is_far[u], done + u * W);
    }
}

// c[0] + c[1] v + ... + c[N-1] v^(N-1) by Estrin's scheme: pairs, then pairs of pairs, so the
// chain of dependent operations is about log2(N) multiply-adds long instead of N.
template <int W, int N>
inline typename Lanes<W>::vd polynomial(typename Lanes<W>::vd v, const double (&c)[N]) {
    using vd = typename Lanes<W>::vd;
    vd p[(N + 1) / 2];
#pragma GCC unroll 16
    for (int j = 0; 2 * j < N; ++j)
        p[j] = 2 * j + 1 < N ? c[2 * j] + c[2 * j + 1] * v : vd{} + c[2 * j];
    vd power = v * v;
#pragma GCC unroll 16
    for (int m = (N + 1) / 2; m > 1; m = (m + 1) / 2) {
#pragma GCC unroll 16
        for (int j = 0; 2 * j < m; ++j) p[j] = 2 * j + 1 < m ? p[2 * j] + p[2 * j + 1] * power : p[2 * j];
        power = power * power;
    }
    return p[0];
}

// exp(v) for -708 <= v <= 709, within about 1 ulp: v = k ln2 + r with |r| <= ln2/2 (ln2 in two
// parts, the first short enough that k times it is exact), exp(r) by its Taylor series to r^14
// (the rest is below 1e-17), then 2^k put into the exponent.
template <int W>
inline typename Lanes<W>::vd exp_lanes(typename Lanes<W>::vd v) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    constexpr double round_shift = 0x1.8p52;  // adding it rounds to an integer
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2_hi = 0.6931471806019545, ln2_lo = -4.2009150726810846e-11;
    static constexpr double inv_fact[] = {  // 1/2! .. 1/14!
        0.5,
        0.16666666666666666,
        0.041666666666666664,
        0.008333333333333333,
        0.001388888888888889,
        0.0001984126984126984,
        2.48015873015873e-05,
        2.7557319223985893e-06,
        2.755731922398589e-07,
        2.505210838544172e-08,
        2.08767569878681e-09,
        1.6059043836821613e-10,
        1.1470745597729725e-11};
    const vd shifted = v * log2e + round_shift;
    const vd k = shifted - round_shift;
    const vd r = (v - k * ln2_hi) - k * ln2_lo;
    const vd e = 1.0 + (r + r * r * polynomial<W>(r, inv_fact));
    // The low bits of `shifted` hold k.
    const vi ki = bits_of<W>(shifted) - bits_of<W>(vd{} + round_shift);
    return e * from_bits<W>((ki + 1023) << 52);
}

// sin(v) and cos(v) for |v| <= 1e5: v = q pi/2 + r with |r| <= pi/4 (pi/2 in three parts, the
// first two short enough that q times them is exact), the Taylor series of sin to r^19 and of
// cos to r^20, and the quadrant q mod 4 choosing between them and their signs.
template <int W>
inline void sincos_lanes(typename Lanes<W>::vd v, typename Lanes<W>::vd& sin_v,
                         typename Lanes<W>::vd& cos_v) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    constexpr double round_shift = 0x1.8p52;
    constexpr double two_over_pi = 0.6366197723675814;
    constexpr double pio2_1 = 1.5707963267341256, pio2_2 = 6.077100506303966e-11,
                     pio2_3 = 2.0222662487959506e-21;
    static constexpr double sin_c[] = {  // (-1)^k / (2k+1)!, k = 1..9
        -0.16666666666666666,   0.008333333333333333,   -0.0001984126984126984,
        2.7557319223985893e-06, -2.505210838544172e-08, 1.6059043836821613e-10,
        -7.647163731819816e-13, 2.8114572543455206e-15, -8.22063524662433e-18};
    static constexpr double cos_c[] = {  // (-1)^k / (2k)!, k = 2..10
        0.041666666666666664,   -0.001388888888888889,  2.48015873015873e-05,
        -2.755731922398589e-07, 2.08767569878681e-09,   -1.1470745597729725e-11,
        4.779477332387385e-14,  -1.5619206968586225e-16, 4.110317623312165e-19};
    const vd shifted = v * two_over_pi + round_shift;
    const vd q = shifted - round_shift;
    const vd r = ((v - q * pio2_1) - q * pio2_2) - q * pio2_3;
    const vd z = r * r;
    const vd s = r + r * z * polynomial<W>(z, sin_c);
    const vd c = 1.0 - (0.5 * z - z * z * polynomial<W>(z, cos_c));
    const vi quadrant = bits_of<W>(shifted);
    const vi odd = (quadrant & 1) != 0;
    const vd sv = odd ? c : s;  // sin v up to its sign
    const vd cv = odd ? s : c;  // cos v up to its sign
    sin_v = (quadrant & 2) != 0 ? -sv : sv;
    cos_v = ((quadrant + 1) & 2) != 0 ? -cv : cv;
}

// One vector of points in libcerf's sums (core_group).
template <int W>
struct CoreLanes {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    vd xs, x, arg, sinxy, cos2xy, sinc, expx2, exp2ax, expm2ax;
    vd prod2ax, prodm2ax, s1, s2, s3, s5;
    vi taylor, running;

    void start(const double* t, const LineConstants& k) {
        std::memcpy(&xs, t, sizeof xs);
        x = xs < 0 ? -xs : xs;
        taylor = x < 5e-4;
        // The sines of the real part first: they do not wait for the sums. libcerf takes
        // them of |t| in its form for y > 5, of t otherwise (the same value).
        arg = k.sin_of_abs ? x : xs;
        const vd xy = arg * k.y;
        vd cosxy;
        sincos_lanes<W>(xy, sinxy, cosxy);
        // cos(2xy) from the same reduction.
        cos2xy = (cosxy - sinxy) * (cosxy + sinxy);
        const vd axy = xy < 0 ? -xy : xy;
        sinc = axy < 1e-4 ? 1 - (0.1666666666666666666667) * xy * xy : sinxy / xy;

        // exp(-x^2), exp(2ax) and exp(-2ax): Taylor polynomials near 0 as libcerf,
        // exp_lanes elsewhere.
        const vd x2 = x * x;
        expx2 = exp_lanes<W>(-x2);
        exp2ax = exp_lanes<W>((2 * kA) * x);
        expm2ax = 1 / exp2ax;
        if (any_lane<W>(taylor)) {
            const vd ax2 = 1.036642960860171859744 * x;
            expx2 = taylor ? 1 - x2 * (1 - 0.5 * x2) : expx2;
            exp2ax =
                taylor ? 1 + ax2 * (1 + ax2 * (0.5 + 0.166666666666666666667 * ax2)) : exp2ax;
            expm2ax =
                taylor ? 1 - ax2 * (1 - ax2 * (0.5 - 0.166666666666666666667 * ax2)) : expm2ax;
        }
        const vd zero = vd{} + 0.0;
        prod2ax = prodm2ax = zero + 1.0;
        s1 = s2 = s3 = s5 = zero;
        running = x == x;
    }

    // Term n. Each lane adds to libcerf's sums up to its own last term; s5 serves only the
    // test and runs on for every lane, so that no term waits on the test of the one before.
    template <bool kAnyTaylor>
    void term(int n, const LineConstants& k) {
        constexpr double relerr = 0x1p-52;  // DBL_EPSILON
        const vd coef = k.term[n - 1] * expx2;
        prod2ax *= exp2ax;
        prodm2ax *= expm2ax;
        const vd t3 = coef * prod2ax;
        const vd t5 = t3 * kAN[n - 1];
        s1 = running ? s1 + coef : s1;
        s2 = running ? s2 + coef * prodm2ax : s2;
        s3 = running ? s3 + t3 : s3;
        s5 += t5;
        // libcerf's tests of convergence: on sum3 in the Taylor form, on sum5 (the slowest
        // to decay; it only feeds Im w) otherwise.
        if constexpr (kAnyTaylor)
            running &= ~(taylor ? t3 < relerr * s3 : t5 < relerr * s5);
        else
            running &= ~(t5 < relerr * s5);
    }

    void finish(const LineConstants& k, double* res) const {
        const vd coef1 = expx2 * k.erfcx_y - k.cy * s1;
        const vd coef2 = kC * arg * expx2;
        const vd ret = coef1 * cos2xy + coef2 * sinxy * sinc;
        const vd re = ret + k.half_cy * (s2 + s3);
        std::memcpy(res, &re, sizeof re);
    }
};

template <int W, int U, bool kAnyTaylor>
inline void core_terms(CoreLanes<W> (&c)[U], const LineConstants& k) {
    for (int n = 1; n <= kTerms; ++n) {
        typename Lanes<W>::vi running = c[0].running & 0;
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u) {
            c[u].template term<kAnyTaylor>(n, k);
            running |= c[u].running;
        }
        if (!any_lane<W>(running)) break;
    }
}

// Re w(t + i*y) for U vectors of W points, 0 < |t| < 10, outside the continued fraction's
// region: libcerf's sums (the Taylor form below |t| = 5e-4), each lane with its own number of
// terms. The vectors run side by side, each one's chains filling the other's waits.
template <int W, int U>
inline void core_group(const double* t, const LineConstants& k, double* res) {
    CoreLanes<W> c[U];
    bool any_taylor = false;
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        c[u].start(t + u * W, k);
        any_taylor |= any_lane<W>(c[u].taylor);
    }
    if (any_taylor)
        core_terms<W, U, true>(c, k);
    else
        core_terms<W, U, false>(c, k);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) c[u].finish(k, res + u * W);
}

// The longest line_block takes.
inline constexpr std::size_t kBlock = 256;

// Returns how many points it left undone. n <= kBlock.
template <int W>
inline std::size_t line_block(const double* x, std::size_t n, double center, double scale,
                              const LineConstants& k, double* out, unsigned char* done) {
    constexpr int kGroup = W == 8 ? 4 : 8;
    double tb[kBlock];  // t of every point, for the second pass
    std::size_t i = 0;
    for (; i + kGroup * W <= n; i += kGroup * W)
        far_group<W, kGroup>(x + i, center, scale, k, out + i, done + i, tb + i);
    for (; i + W <= n; i += W)
        far_group<W, 1>(x + i, center, scale, k, out + i, done + i, tb + i);
    if (i < n) {
        // The last few points, padded to a whole vector with a copy of the last.
        double xt[W], ot[W], tt[W];
        unsigned char dt[W];
        for (int l = 0; l < W; ++l) xt[l] = x[i + l < n ? i + l : n - 1];
        far_group<W, 1>(xt, center, scale, k, ot, dt, tt);
        for (std::size_t l = 0; i + l < n; ++l) {
            done[i + l] = dt[l];
            tb[i + l] = tt[l];
            if (dt[l]) out[i + l] = ot[l];
        }
    }

    // The points near the core, gathered two vectors at a time, so that the two overlap
    // (the last group padded with a copy of its first point).
    constexpr int kCoreVectors = 2;
    constexpr int kCore = kCoreVectors * W;
    double t[kCore], res[kCore];
    std::size_t at[kCore];
    int m = 0;
    auto flush = [&] {
        for (int l = m; l < kCore; ++l) t[l] = t[0];
        core_group<W, kCoreVectors>(t, k, res);
        for (int l = 0; l < m; ++l) {
            out[at[l]] = res[l];
            done[at[l]] = 1;
        }
        m = 0;
    };
    std::size_t left = 0;
    for (i = 0; i < n; ++i) {
        if (i + 8 <= n) {
            // Far points are most: eight finished ones at a time.
            std::uint64_t flags8;
            std::memcpy(&flags8, done + i, 8);
            if (flags8 == 0x0101010101010101) {
                i += 7;
                continue;
            }
        }
        if (done[i]) continue;
        const double ti = tb[i];
        if (ti == 0.0) {
            out[i] = k.erfcx_y;
            done[i] = 1;
        } else if (std::abs(ti) < 10.0) {  // NaN fails
            t[m] = ti;
            at[m++] = i;
            if (m == kCore) flush();
        } else {
            ++left;
        }
    }
    if (m > 0) flush();
    return left;
}

}  // namespace varelix::faddeeva_simd
