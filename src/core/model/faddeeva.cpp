#include "core/model/faddeeva.h"

#include <cerf.h>

#include <cmath>
#include <string_view>

namespace varelix {

namespace faddeeva_simd {
void far_avx512(const double*, std::size_t, double, double, double, double, double*,
                unsigned char*);
void far_avx2(const double*, std::size_t, double, double, double, double, double*,
              unsigned char*);
void far_sse2(const double*, std::size_t, double, double, double, double, double*,
              unsigned char*);
}  // namespace faddeeva_simd

namespace {

using FarKernel = void (*)(const double*, std::size_t, double, double, double, double, double*,
                           unsigned char*);

struct Dispatch {
    FarKernel kernel = nullptr;
    const char* name = "scalar";
};

Dispatch choose() {
    Dispatch d;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        d = {&faddeeva_simd::far_avx512, "avx512"};
    } else if (__builtin_cpu_supports("avx2")) {
        d = {&faddeeva_simd::far_avx2, "avx2"};
    } else {
        d = {&faddeeva_simd::far_sse2, "sse2"};
    }
#endif
    return d;
}

const Dispatch& dispatch() {
    static const Dispatch d = choose();
    return d;
}

// Where libcerf's w_of_z takes the continued fraction for Im z = y > 0: |Re z| above this
// (Re z = 0 excepted). With y fixed, its test on (|x|, y) reduces to one threshold.
double far_threshold(double y) {
    if (y > 7) return -1.0;
    if (y > 0.1) return 6.0;
    if (y > 1e-10) return 8.0;
    return 28.0;
}

constexpr std::size_t kBlock = 256;

}  // namespace

const char* faddeeva_kernel_name() { return dispatch().name; }

namespace {
void line_with(FarKernel kernel, const double* x, std::size_t n, double center, double scale,
               double y, double* out) {
    if (!kernel || !(y > 0.0) || !std::isfinite(y)) {
        for (std::size_t i = 0; i < n; ++i) out[i] = re_w_of_z((x[i] - center) / scale, y);
        return;
    }
    const double far_from = far_threshold(y);
    unsigned char far[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const double* xb = x + start;
        double* ob = out + start;
        kernel(xb, m, center, scale, y, far_from, ob, far);
        for (std::size_t i = 0; i < m; ++i)
            if (!far[i]) ob[i] = re_w_of_z((xb[i] - center) / scale, y);
    }
}
}  // namespace

void re_faddeeva_line(const double* x, std::size_t n, double center, double scale, double y,
                      double* out) {
    line_with(dispatch().kernel, x, n, center, scale, y, out);
}

bool re_faddeeva_line_using(std::string_view kernel, const double* x, std::size_t n,
                            double center, double scale, double y, double* out) {
    FarKernel k = nullptr;
    if (kernel == "scalar") {
        k = nullptr;
#if defined(__x86_64__)
    } else if (kernel == "sse2") {
        k = &faddeeva_simd::far_sse2;
    } else if (kernel == "avx2" && __builtin_cpu_supports("avx2")) {
        k = &faddeeva_simd::far_avx2;
    } else if (kernel == "avx512" && __builtin_cpu_supports("avx512f")) {
        k = &faddeeva_simd::far_avx512;
#endif
    } else {
        return false;
    }
    line_with(k, x, n, center, scale, y, out);
    return true;
}

}  // namespace varelix
