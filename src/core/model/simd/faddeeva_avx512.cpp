// The far-region Faddeeva kernel for avx512 (8 lanes); built with this file's target flags.
#if defined(__x86_64__)
#include "core/model/simd/faddeeva_kernel.h"

namespace varelix::faddeeva_simd {

void far_avx512(const double* x, std::size_t n, double center, double scale, double y,
               double far_from, double* out, unsigned char* far) {
    far_block<8>(x, n, center, scale, y, far_from, out, far);
}

}  // namespace varelix::faddeeva_simd
#endif
