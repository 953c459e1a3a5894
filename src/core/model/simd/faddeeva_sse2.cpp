// The Faddeeva line kernel for sse2 (2 lanes); built with this file's target flags.
#if defined(__x86_64__)
#include <cerf.h>

#include "core/model/simd/faddeeva_kernel.h"

namespace varelix::faddeeva_simd {

std::size_t line_sse2(const double* x, std::size_t n, double center, double scale,
                     const LineConstants& k, double* out, unsigned char* done) {
    return line_block<2>(x, n, center, scale, k, out, done);
}

// Here rather than in faddeeva.cpp: this file is built without contraction, so the
// per-line factors are the same on every machine.
void prepare_line(double y, LineConstants& k) {
    k.y = y;
    // Where libcerf's w_of_z takes the continued fraction: |t| above this (t = 0 excepted).
    // With y fixed, its test on (|t|, y) reduces to one threshold.
    k.far_from = y > 7 ? -1.0 : y > 0.1 ? 6.0 : y > 1e-10 ? 8.0 : 28.0;
    k.erfcx_y = erfcx(y);
    k.cy = kC * y;
    k.half_cy = (0.5 * kC) * y;
    k.nu_y = 0.1421 * y;
    k.sin_of_abs = y > 5;
    for (int n = 1; n <= kTerms; ++n) k.term[n - 1] = kExpA2N2[n - 1] / (kA2 * (n * n) + y * y);
}

}  // namespace varelix::faddeeva_simd
#endif
