#pragma once
// Re w(t + i*y) of the Faddeeva function w(z) = exp(-z^2) erfc(-i z) along a line of fixed
// imaginary part, the form the Voigt profile needs: t_i = (x_i - center) / scale.
//
// Both methods of S. G. Johnson's Faddeeva package, which libcerf follows (the continued
// fraction far from the core, the sums of Algorithm 916 near it), run in SIMD kernels chosen
// at run time (AVX-512, AVX2, SSE2), with what depends on y alone computed once per call.
// libcerf takes only what they leave: t not finite, the band 10 <= |t| <= 28 at y <= 1e-10,
// and any call with y not finite and positive. The results are within 1e-14 (relative) of
// libcerf's re_w_of_z, by the same method with other rounding, and the same bits on every
// kernel. No allocation; safe on several threads at once.
#include <cstddef>
#include <string_view>

namespace varelix {

// out[i] = Re w((x[i] - center) / scale + i*y) for i < n. `out` may be `x`.
void re_faddeeva_line(const double* x, std::size_t n, double center, double scale, double y,
                      double* out);

// The same with a named kernel ("avx512", "avx2", "sse2", "scalar" = libcerf alone), for tests
// and benchmarks; false (and `out` untouched) when this machine cannot run it.
bool re_faddeeva_line_using(std::string_view kernel, const double* x, std::size_t n,
                            double center, double scale, double y, double* out);

// The kernel the dispatcher chose on this machine: "avx512", "avx2", "sse2" or "scalar".
const char* faddeeva_kernel_name();

}  // namespace varelix
