#pragma once
// Ported from libcerf 1.3 w_of_z / S. G. Johnson's Faddeeva package (MIT licence; see
// THIRD_PARTY.md). The far-region kernel of re_faddeeva_line, written once with GCC vector
// extensions and compiled per instruction set (faddeeva_avx512.cpp, faddeeva_avx2.cpp, faddeeva_sse2.cpp).
// Included only by those files; they are built with -ffp-contract=off so every lane performs
// libcerf's operations exactly (no fused multiply-add).
//
// For each point it writes Re w(t + i*y), t = (x - center) / scale, when |t| > far_from and
// t != 0 and t is finite, the region where the continued fraction is used; other points are
// left for the caller (their `far` flag is 0). y > 0 finite.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varelix::faddeeva_simd {

template <int W>
struct Lanes {
    typedef double vd __attribute__((vector_size(W * 8)));
    typedef std::int64_t vi __attribute__((vector_size(W * 8)));
    typedef std::int32_t vi32 __attribute__((vector_size(W * 4)));
};

template <int W>
inline bool any_lane(typename Lanes<W>::vi m) {
    bool any = false;
    for (int l = 0; l < W; ++l) any |= m[l] != 0;
    return any;
}

template <int W>
inline void far_block(const double* x, std::size_t n, double center, double scale, double y,
                      double far_from, double* out, unsigned char* far) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    using vi32 = typename Lanes<W>::vi32;
    constexpr double ispi = 0.56418958354775628694807945156;  // 1 / sqrt(pi)
    constexpr double c0 = 3.9, c1 = 11.398, c2 = 0.08254, c3 = 0.1421, c4 = 0.2023;
    const double ya = y;
    const vd zero = vd{} + 0.0;
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        vd xv;
        std::memcpy(&xv, x + i, sizeof xv);
        const vd xs = (xv - center) / scale;
        const vd ax = xs < 0 ? -xs : xs;
        // NaN and inf fail these comparisons, so they stay with the caller.
        const vi is_far = (ax > far_from) & (ax != 0.0) & (ax < __builtin_inf());
        const vd sum = ax + ya;
        const vi nu1 = sum > 1e7;
        const vi nu2 = (sum > 4000) & ~nu1;
        const vi general = is_far & ~nu1 & ~nu2;

        // The two short forms only where a lane needs them: their divisions are most of a
        // block's cost otherwise.
        vd r12 = zero;
        if (any_lane<W>(nu1)) {
            // nu == 1: w = i/sqrt(pi) / z, scaled against overflow.
            const vi xgt = ax > ya;
            const vd yax = ya / xs;
            const vd d1a = ispi / (xs + yax * ya);
            const vd xya = xs / ya;
            const vd d1b = ispi / (xya * xs + ya);
            r12 = xgt ? d1a * yax : d1b;
        }
        if (any_lane<W>(nu2)) {
            // nu == 2: w = i/sqrt(pi) * z / (z*z - 0.5).
            const vd dr = xs * xs - ya * ya - 0.5;
            const vd di = 2 * xs * ya;
            const vd d2 = ispi / (dr * dr + di * di);
            r12 = nu2 ? d2 * (xs * di - ya * dr) : r12;
        }

        // The general continued fraction, each lane with its own number of terms.
        const vd axg = general ? ax : zero;  // keeps the conversion below in range
        const vd nuf = c0 + c1 / (c2 * axg + c3 * ya + c4);
        vd nu = __builtin_convertvector(__builtin_convertvector(nuf, vi32), vd);  // floor (> 0)
        nu = general ? 0.5 * (nu - 1) : zero;
        vd wr = xs, wi = zero + ya;
        for (;;) {
            const vi active = nu > 0.4;
            if (!any_lane<W>(active)) break;
            const vd denom = nu / (wr * wr + wi * wi);
            wr = active ? xs - wr * denom : wr;
            wi = active ? ya + wi * denom : wi;
            nu = active ? nu - 0.5 : nu;
        }
        const vd dg = ispi / (wr * wr + wi * wi);
        const vd rg = dg * wi;

        const vd r = (nu1 | nu2) ? r12 : rg;
        for (int l = 0; l < W; ++l) {
            far[i + l] = is_far[l] != 0;
            if (is_far[l]) out[i + l] = r[l];
        }
    }
    for (; i < n; ++i) far[i] = 0;
}

}  // namespace varelix::faddeeva_simd
