// The Householder kernels for avx2, 2 columns at a time in the dot products; built
// with this file's target flags.
#include "core/fit/simd/reflect_kernel.h"

namespace varelix::householder_simd {

const Kernels kAvx2 = kernels<2>("avx2");

}  // namespace varelix::householder_simd
