// The far-region Faddeeva kernel for sse2 (2 lanes); built with this file's target flags.
#if defined(__x86_64__)
#include "core/model/simd/faddeeva_kernel.h"

namespace varelix::faddeeva_simd {

void far_sse2(const double* x, std::size_t n, double center, double scale, double y,
               double far_from, double* out, unsigned char* far) {
    far_block<2>(x, n, center, scale, y, far_from, out, far);
}

}  // namespace varelix::faddeeva_simd
#endif
