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

// U vectors of W points at once: the continued fraction is one chain of dependent divisions
// per vector, so several chains side by side keep the divider busy.
template <int W, int U>
inline void far_group(const double* x, double center, double scale, double ya, double far_from,
                      double* out, unsigned char* far) {
    using vd = typename Lanes<W>::vd;
    using vi = typename Lanes<W>::vi;
    using vi32 = typename Lanes<W>::vi32;
    constexpr double ispi = 0.56418958354775628694807945156;  // 1 / sqrt(pi)
    constexpr double c0 = 3.9, c1 = 11.398, c2 = 0.08254, c3 = 0.1421, c4 = 0.2023;
    const vd zero = vd{} + 0.0;
    vd xs[U], ax[U], r[U], nu[U], wr[U], wi[U];
    vi is_far[U], short_form[U];
    for (int u = 0; u < U; ++u) {
        vd xv;
        std::memcpy(&xv, x + u * W, sizeof xv);
        xs[u] = (xv - center) / scale;
        ax[u] = xs[u] < 0 ? -xs[u] : xs[u];
        // NaN and inf fail these comparisons, so they stay with the caller.
        is_far[u] = (ax[u] > far_from) & (ax[u] != 0.0) & (ax[u] < __builtin_inf());
        const vd sum = ax[u] + ya;
        const vi nu1 = sum > 1e7;
        const vi nu2 = (sum > 4000) & ~nu1;
        short_form[u] = nu1 | nu2;
        const vi general = is_far[u] & ~short_form[u];

        // The two short forms only where a lane needs them: their divisions would otherwise
        // be most of the cost.
        r[u] = zero;
        if (any_lane<W>(nu1)) {
            // nu == 1: w = i/sqrt(pi) / z, scaled against overflow.
            const vi xgt = ax[u] > ya;
            const vd yax = ya / xs[u];
            const vd d1a = ispi / (xs[u] + yax * ya);
            const vd xya = xs[u] / ya;
            const vd d1b = ispi / (xya * xs[u] + ya);
            r[u] = xgt ? d1a * yax : d1b;
        }
        if (any_lane<W>(nu2)) {
            // nu == 2: w = i/sqrt(pi) * z / (z*z - 0.5).
            const vd dr = xs[u] * xs[u] - ya * ya - 0.5;
            const vd di = 2 * xs[u] * ya;
            const vd d2 = ispi / (dr * dr + di * di);
            r[u] = nu2 ? d2 * (xs[u] * di - ya * dr) : r[u];
        }

        // The general continued fraction, each lane with its own number of terms.
        const vd axg = general ? ax[u] : zero;  // keeps the conversion below in range
        const vd nuf = c0 + c1 / (c2 * axg + c3 * ya + c4);
        nu[u] = __builtin_convertvector(__builtin_convertvector(nuf, vi32), vd);  // floor (> 0)
        nu[u] = general ? 0.5 * (nu[u] - 1) : zero;
        wr[u] = xs[u];
        wi[u] = zero + ya;
    }
    for (;;) {
        bool any = false;
        for (int u = 0; u < U; ++u) {
            const vi active = nu[u] > 0.4;
            any |= any_lane<W>(active);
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
            far[u * W + l] = is_far[u][l] != 0;
            if (is_far[u][l]) out[u * W + l] = res[l];
        }
    }
}

template <int W>
inline void far_block(const double* x, std::size_t n, double center, double scale, double y,
                      double far_from, double* out, unsigned char* far) {
    constexpr int kGroup = 4;
    std::size_t i = 0;
    for (; i + kGroup * W <= n; i += kGroup * W)
        far_group<W, kGroup>(x + i, center, scale, y, far_from, out + i, far + i);
    for (; i + W <= n; i += W) far_group<W, 1>(x + i, center, scale, y, far_from, out + i, far + i);
    for (; i < n; ++i) far[i] = 0;
}

}  // namespace varelix::faddeeva_simd
