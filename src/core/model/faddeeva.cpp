/*
 * Computes Re w over a line of points by running a SIMD kernel block by block and finishing with
 * libcerf whatever points the kernel flags as undone. The default kernel is chosen from the CPU's
 * features on first use and then shared through a function-local static; the by-name entry skips
 * that choice and does its own CPU test. Both routes end in line_with, where a null kernel means
 * libcerf alone.
 */
#include "core/model/faddeeva.h"

#include <cerf.h>

#include <cmath>
#include <string_view>

#include "core/model/simd/faddeeva_kernel.h"

namespace varelix {

namespace faddeeva_simd {
std::size_t line_avx512(const double*, std::size_t, double, double, const LineConstants&,
                        double*, unsigned char*);
std::size_t line_avx2(const double*, std::size_t, double, double, const LineConstants&,
                      double*, unsigned char*);
std::size_t line_sse2(const double*, std::size_t, double, double, const LineConstants&,
                      double*, unsigned char*);
void prepare_line(double y, LineConstants& k);
}  // namespace faddeeva_simd

namespace {

// Returns how many points of the block it left undone (their `done` flag 0).
using Kernel = std::size_t (*)(const double*, std::size_t, double, double,
                               const faddeeva_simd::LineConstants&, double*, unsigned char*);

struct Dispatch {
    Kernel kernel = nullptr;
    const char* name = "scalar";
};

// Tests the widest set first, because a CPU with AVX-512 reports AVX2 as well; SSE2 needs no test,
// being part of the x86-64 baseline.
Dispatch choose() {
    Dispatch d;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        d = {&faddeeva_simd::line_avx512, "avx512"};
    } else if (__builtin_cpu_supports("avx2")) {
        d = {&faddeeva_simd::line_avx2, "avx2"};
    } else {
        d = {&faddeeva_simd::line_sse2, "sse2"};
    }
#endif
    return d;
}

const Dispatch& dispatch() {
    static const Dispatch d = choose();
    return d;
}

void line_with(Kernel kernel, const double* x, std::size_t n, double center, double scale,
               double y, double* out) {
    if (!kernel || !(y > 0.0) || !std::isfinite(y)) {
        for (std::size_t i = 0; i < n; ++i) out[i] = re_w_of_z((x[i] - center) / scale, y);
        return;
    }
    faddeeva_simd::LineConstants k;
    faddeeva_simd::prepare_line(y, k);
    using faddeeva_simd::kBlock;
    unsigned char done[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        // The last block may be short: n = 2 * kBlock + 3 gives a third pass with m = 3.
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const double* xb = x + start;
        double* ob = out + start;
        // With no point left the flags need no scan. When out is x, the loop below reads xb[i]
        // after the kernel has run, so it relies on ob[i] being unwritten wherever done[i] is 0.
        if (kernel(xb, m, center, scale, k, ob, done) == 0) continue;
        for (std::size_t i = 0; i < m; ++i)
            if (!done[i]) ob[i] = re_w_of_z((xb[i] - center) / scale, y);
    }
}

}  // namespace

const char* faddeeva_kernel_name() { return dispatch().name; }

void re_faddeeva_line(const double* x, std::size_t n, double center, double scale, double y,
                      double* out) {
    line_with(dispatch().kernel, x, n, center, scale, y, out);
}

bool re_faddeeva_line_using(std::string_view kernel, const double* x, std::size_t n,
                            double center, double scale, double y, double* out) {
    Kernel k = nullptr;
    if (kernel == "scalar") {
        k = nullptr;
#if defined(__x86_64__)
    } else if (kernel == "sse2") {
        k = &faddeeva_simd::line_sse2;
    } else if (kernel == "avx2" && __builtin_cpu_supports("avx2")) {
        k = &faddeeva_simd::line_avx2;
    } else if (kernel == "avx512" && __builtin_cpu_supports("avx512f")) {
        k = &faddeeva_simd::line_avx512;
#endif
    } else {
        // Reached before line_with, so out is not written.
        return false;
    }
    line_with(k, x, n, center, scale, y, out);
    return true;
}

}  // namespace varelix
