#pragma once
// Ported from libcerf 1.3 w_of_z / S. G. Johnson's Faddeeva package (MIT licence; see
// THIRD_PARTY.md). The kernel of re_faddeeva_line, written once with GCC vector extensions and
// compiled per instruction set (faddeeva_avx512.cpp, faddeeva_avx2.cpp, faddeeva_sse2.cpp);
// faddeeva.cpp includes it only for LineConstants. The kernel files are built with
// -ffp-contract=off so every lane performs libcerf's operations exactly (no fused
// multiply-add), and the exponentials and sines of the core region are libm's own, so the
// results match libcerf's re_w_of_z bit for bit.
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

// What depends on y alone, computed once per line (prepare_line in faddeeva_sse2.cpp).
struct LineConstants {
    double y = 0.0;
    double far_from = 0.0;   // |t| above this (t != 0): the continued fraction
    double erfcx_y = 0.0;    // erfcx(y): Re w(i*y), and the exp(-t^2) term's factor
    double cy = 0.0;         // c * y
    double half_cy = 0.0;    // (0.5 * c) * y
    double nu_y = 0.0;       // c3 * y of the term-count estimate
    bool sin_of_abs = false; // y > 5: libcerf's real-only form, on |t|
    double denom[kTerms] = {};  // a^2 n^2 + y^2
};

template <int W>
struct Lanes {
    typedef double vd __attribute__((vector_size(W * 8)));
    typedef std::int64_t vi __attribute__((vector_size(W * 8)));
    typedef std::int32_t vi32 __attribute__((vector_size(W * 4)));
};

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
    bool any = false;
    for (int l = 0; l < W; ++l) any |= m[l] != 0;
    return any;
}

// libcerf's number of continued-fraction terms, floor(3.9 + 11.398 / d) for d >= 0.2023 (so
// at most 60). Only the floor matters, so the quotient is taken in single precision (a
// quarter of the divider's time or less) wherever it lies clearly between two integers:
// its error is below 1e-5 and the margin 1e-4; a vector with a lane closer to an integer
// takes libcerf's double division instead.
template <int W>
inline typename Lanes<W>::vd term_count(typename Lanes<W>::vd d, typename Lanes<W>::vi lanes) {
    using vd = typename Lanes<W>::vd;
    using vi32 = typename Lanes<W>::vi32;
    constexpr double c0 = 3.9, c1 = 11.398;
    auto floor_of = [](vd v) {  // v > 0
        return __builtin_convertvector(__builtin_convertvector(v, vi32), vd);
    };
    // Lanes outside `lanes` (whose count is not used) may hold any d: 1 keeps them in range.
    d = lanes ? d : vd{} + 1.0;
    if constexpr (W >= 4) {
        typedef float vf __attribute__((vector_size(W * 4)));
        const vf qf = static_cast<float>(c1) / __builtin_convertvector(d, vf);
        const vd v = c0 + __builtin_convertvector(qf, vd);
        const vd fl = floor_of(v);
        const vd frac = v - fl;
        if (!any_lane<W>(lanes & ((frac < 1e-4) | (frac > 1 - 1e-4)))) return fl;
    }
    return floor_of(c0 + c1 / d);
}

// U vectors of W points at once in the continued fraction: it is one chain of dependent
// divisions per vector, so several chains side by side keep the divider busy.
template <int W, int U>
inline void far_group(const double* x, double center, double scale, const LineConstants& k,
                      double* out, unsigned char* done) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    constexpr double ispi = 0.56418958354775628694807945156;  // 1 / sqrt(pi)
    constexpr double c2 = 0.08254, c4 = 0.2023;
    const double ya = k.y;
    const vd zero = vd{} + 0.0;
    vd xs[U], ax[U], r[U], nu[U], wr[U], wi[U];
    vi is_far[U], short_form[U];
    bool running[U];
    for (int u = 0; u < U; ++u) {
        vd xv;
        std::memcpy(&xv, x + u * W, sizeof xv);
        xs[u] = (xv - center) / scale;
        ax[u] = xs[u] < 0 ? -xs[u] : xs[u];
        // NaN and inf fail these comparisons, so they stay with the caller.
        is_far[u] = (ax[u] > k.far_from) & (ax[u] != 0.0) & (ax[u] < __builtin_inf());
        const vd sum = ax[u] + ya;
        const vi nu1 = sum > 1e7;
        const vi nu2 = (sum > 4000) & ~nu1;
        short_form[u] = nu1 | nu2;
        const vi general = is_far[u] & ~short_form[u];
        running[u] = any_lane<W>(general);

        // The two short forms only where a lane needs them: their divisions would otherwise
        // be most of the cost.
        r[u] = zero;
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

        // The general continued fraction, each lane with its own number of terms, the
        // estimate of libcerf (c3 * y is the same product for every point).
        nu[u] = zero;
        if (running[u]) {
            const vd axg = general ? ax[u] : zero;  // keeps the conversion below in range
            nu[u] = term_count<W>(c2 * axg + k.nu_y + c4, general);
            nu[u] = general ? 0.5 * (nu[u] - 1) : zero;
        }
        wr[u] = xs[u];
        wi[u] = zero + ya;
    }
    for (;;) {
        bool any = false;
        for (int u = 0; u < U; ++u) {
            // A group whose lanes have all finished divides no more.
            if (!running[u]) continue;
            const vi active = nu[u] > 0.4;
            running[u] = any_lane<W>(active);
            if (!running[u]) continue;
            any = true;
            const vd denom = nu[u] / (wr[u] * wr[u] + wi[u] * wi[u]);
            wr[u] = active ? xs[u] - wr[u] * denom : wr[u];
            wi[u] = active ? ya + wi[u] * denom : wi[u];
            nu[u] = active ? nu[u] - 0.5 : nu[u];
        }
        if (!any) break;
    }
    for (int u = 0; u < U; ++u) {
        const vd dg = ispi / (wr[u] * wr[u] + wi[u] * wi[u]);
        const vd res = short_form[u] ? r[u] : dg * wi[u];
        for (int l = 0; l < W; ++l) {
            done[u * W + l] = is_far[u][l] != 0;
            if (is_far[u][l]) out[u * W + l] = res[l];
        }
    }
}

// Re w(t + i*y) for W points 0 < |t| < 10 outside the continued fraction's region: libcerf's
// sums (the Taylor form below |t| = 5e-4), each lane with its own number of terms.
template <int W>
inline void core_group(const double* t, const LineConstants& k, double* res) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    constexpr double relerr = 0x1p-52;  // DBL_EPSILON
    const double y = k.y;
    vd xs;
    std::memcpy(&xs, t, sizeof xs);
    const vd x = xs < 0 ? -xs : xs;
    const vi taylor = x < 5e-4;

    // exp(-x^2), exp(2ax) and exp(-2ax): Taylor polynomials near 0 as libcerf, libm's exp
    // (the same function libcerf calls, hence the same bits) elsewhere.
    const vd x2 = x * x;
    const vd ax2 = 1.036642960860171859744 * x;
    vd expx2 = 1 - x2 * (1 - 0.5 * x2);
    vd exp2ax = 1 + ax2 * (1 + ax2 * (0.5 + 0.166666666666666666667 * ax2));
    vd expm2ax = 1 - ax2 * (1 - ax2 * (0.5 - 0.166666666666666666667 * ax2));
    for (int l = 0; l < W; ++l) {
        if (taylor[l]) continue;
        expx2[l] = std::exp(-x[l] * x[l]);
        exp2ax[l] = std::exp((2 * kA) * x[l]);
        expm2ax[l] = 1 / exp2ax[l];
    }

    // Each lane keeps libcerf's sums up to its own last term. The running sums go on for every
    // lane (the terms only shrink) and are copied out as a lane converges, so no sum waits on
    // the test of the term before.
    const vd zero = vd{} + 0.0;
    vd prod2ax = zero + 1.0, prodm2ax = zero + 1.0;
    vd s1 = zero, s2 = zero, s3 = zero, s5 = zero;
    vd sum1 = zero, sum2 = zero, sum3 = zero;
    vi done = x != x;
    for (int n = 1; n <= kTerms; ++n) {
        const vd coef = kExpA2N2[n - 1] * expx2 / k.denom[n - 1];
        prod2ax *= exp2ax;
        prodm2ax *= expm2ax;
        const vd t3 = coef * prod2ax;
        const vd t5 = t3 * (kA * n);
        s1 += coef;
        s2 += coef * prodm2ax;
        s3 += t3;
        s5 += t5;
        // libcerf's tests of convergence: on sum3 in the Taylor form, on sum5 (the slowest
        // to decay; it only feeds Im w) otherwise.
        const vi converged = taylor ? t3 < relerr * s3 : t5 < relerr * s5;
        const vi now = converged & ~done;
        sum1 = now ? s1 : sum1;
        sum2 = now ? s2 : sum2;
        sum3 = now ? s3 : sum3;
        done |= converged;
        if (!any_lane<W>(~done)) break;
    }

    // libcerf's real part: on |t| in its form for y > 5, on t otherwise (the same value).
    const vd arg = k.sin_of_abs ? x : xs;
    vd sinxy, cos2xy;
    for (int l = 0; l < W; ++l) {
        sinxy[l] = std::sin(arg[l] * y);
        cos2xy[l] = std::cos(2 * arg[l] * y);
    }
    const vd xy = arg * y;
    const vd axy = xy < 0 ? -xy : xy;
    const vd sinc = axy < 1e-4 ? 1 - (0.1666666666666666666667) * xy * xy : sinxy / xy;
    const vd coef1 = expx2 * k.erfcx_y - k.cy * sum1;
    const vd coef2 = kC * arg * expx2;
    const vd ret = coef1 * cos2xy + coef2 * sinxy * sinc;
    const vd re = ret + k.half_cy * (sum2 + sum3);
    std::memcpy(res, &re, sizeof re);
}

// Returns how many points it left undone.
template <int W>
inline std::size_t line_block(const double* x, std::size_t n, double center, double scale,
                              const LineConstants& k, double* out, unsigned char* done) {
    // Enough chains to cover a division's latency: the 8-lane divider is busy with 4.
    constexpr int kGroup = W == 8 ? 4 : 8;
    std::size_t i = 0;
    for (; i + kGroup * W <= n; i += kGroup * W)
        far_group<W, kGroup>(x + i, center, scale, k, out + i, done + i);
    for (; i + W <= n; i += W) far_group<W, 1>(x + i, center, scale, k, out + i, done + i);
    if (i < n) {
        // The last few points, padded to a whole vector with a copy of the last.
        double xt[W], ot[W];
        unsigned char dt[W];
        for (int l = 0; l < W; ++l) xt[l] = x[i + l < n ? i + l : n - 1];
        far_group<W, 1>(xt, center, scale, k, ot, dt);
        for (std::size_t l = 0; i + l < n; ++l) {
            done[i + l] = dt[l];
            if (dt[l]) out[i + l] = ot[l];
        }
    }

    // The points near the core, gathered W at a time (the last group padded with a copy of
    // its first point).
    double t[W], res[W];
    std::size_t at[W];
    int m = 0;
    auto flush = [&] {
        for (int l = m; l < W; ++l) t[l] = t[0];
        core_group<W>(t, k, res);
        for (int l = 0; l < m; ++l) {
            out[at[l]] = res[l];
            done[at[l]] = 1;
        }
        m = 0;
    };
    std::size_t left = 0;
    for (i = 0; i < n; ++i) {
        if (done[i]) continue;
        const double ti = (x[i] - center) / scale;
        if (ti == 0.0) {
            out[i] = k.erfcx_y;
            done[i] = 1;
        } else if (std::abs(ti) < 10.0) {  // NaN fails
            t[m] = ti;
            at[m++] = i;
            if (m == W) flush();
        } else {
            ++left;
        }
    }
    if (m > 0) flush();
    return left;
}

}  // namespace varelix::faddeeva_simd
