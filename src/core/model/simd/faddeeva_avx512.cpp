// The Faddeeva line kernel for avx512 (8 lanes); built with this file's target flags.
#if defined(__x86_64__)
#include "core/model/simd/faddeeva_kernel.h"

namespace varelix::faddeeva_simd {

std::size_t line_avx512(const double* x, std::size_t n, double center, double scale,
                       const LineConstants& k, double* out, unsigned char* done) {
    return line_block<8>(x, n, center, scale, k, out, done);
}

}  // namespace varelix::faddeeva_simd
#endif
