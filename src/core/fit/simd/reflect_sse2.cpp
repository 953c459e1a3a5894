// The Householder kernels for sse2, 1 column at a time in the dot products; built
// with this file's target flags.
#include "core/fit/simd/reflect_kernel.h"

namespace varelix::householder_simd {

const Kernels kSse2 = kernels<1>("sse2");

}  // namespace varelix::householder_simd
