#pragma once
// The kernels of one instruction set (simd/reflect_kernel.h), as core/fit/householder.cpp
// calls them; the meaning of each is in core/fit/householder.h.
#include <cstddef>

namespace varelix::householder_simd {

// A plane rotation of columns i and j (see householder::rotate).
struct Rotation {
    std::size_t i, j;
    double c, s;
};

struct Kernels {
    const char* name;
    double (*sum_squares)(const double* a, std::size_t n);
    void (*reflect)(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
                    double vjj);
    void (*dots)(const double* v, const double* a, std::size_t lda, std::size_t count,
                 std::size_t n, double* out);
    void (*update)(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
                   const double* t);
    void (*update_dots)(const double* v, const double* vnext, double* a, std::size_t lda,
                        std::size_t count, std::size_t n, const double* t, double* out);
    void (*difference)(const double* a, const double* b, double h, bool multiply, double* out,
                       std::size_t n);
    bool (*all_in_range)(const double* a, std::size_t n, double lo, double hi);
    void (*rotate)(double* w, std::size_t ld, std::size_t rows, const Rotation* r,
                   std::size_t count);
    void (*scale)(const double* a, double s, double* out, std::size_t n);
    void (*block_reflect)(const double* V, std::size_t ldv, int b, const double* T, double* a,
                          std::size_t lda, std::size_t count, std::size_t n);
};

extern const Kernels kAvx512, kAvx2, kSse2;

}  // namespace varelix::householder_simd
