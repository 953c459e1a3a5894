// The Householder kernels for avx512, 4 columns at a time in the dot products; built
// with this file's target flags.
#include "core/fit/simd/reflect_kernel.h"

namespace varelix::householder_simd {

const Kernels kAvx512 = kernels<4>("avx512");

}  // namespace varelix::householder_simd
