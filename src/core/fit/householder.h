#pragma once
// The kernels of the solvers' Householder QR, vectorised for the CPU at hand (AVX-512, AVX2 or
// SSE2, chosen once at run time) with one fixed order of summation, so that every CPU computes
// the same bits.
#include <cstddef>
#include <string_view>

#include "core/fit/simd/reflect_table.h"

namespace varelix::householder {

// Columns are n contiguous doubles, column c of a block at a + c * lda.

// sum of a[i]^2, i < n.
double sum_squares(const double* a, std::size_t n);

// One reflector applied to count columns: column c (at a + c * lda, n rows) becomes
// a_c - (v . a_c / vjj) v. v has n entries; vjj != 0.
void reflect(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
             double vjj);

// out_c = v . a_c for the count columns (n rows), summed as reflect sums them.
void dots(const double* v, const double* a, std::size_t lda, std::size_t count, std::size_t n,
          double* out);

// a_c -= t_c v for the count columns (n rows).
void update(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
            const double* t);

// Two steps of a QR in one pass: a_c -= t_c v over n rows, then out_c = vnext . a_c over the
// n - 1 rows after the first (vnext has n - 1 entries), summed as dots sums them. So reflect's
// update followed by the next reflector's dots, with the same bits and one pass less.
void update_dots(const double* v, const double* vnext, double* a, std::size_t lda,
                 std::size_t count, std::size_t n, const double* t, double* out);

// The forward-difference column out = (a - b) / h (multiply: (a - b) * h) of n entries; out
// may be a or b.
void difference(const double* a, const double* b, double h, bool multiply, double* out,
                std::size_t n);

// Whether every a_i (i < n) is 0 or has lo < |a_i| < hi; false for a NaN.
bool all_in_range(const double* a, std::size_t n, double lo, double hi);

// Plane rotations of column pairs of w (column k at w + k * ld), one after another: columns
// r.i and r.j become c x - s y and s x + c y over their first rows entries.
using householder_simd::Rotation;
void rotate(double* w, std::size_t ld, std::size_t rows, const Rotation* r, std::size_t count);

// out = s a over n entries (out may be a).
void scale(const double* a, double s, double* out, std::size_t n);

// A block of b (1..kMaxBlock) reflectors on count columns of n rows (n >= b): each column a
// becomes a - V T^T V^T a, that is H_{b-1} ... H_0 a for Q = H_0 ... H_{b-1} = I - V T V^T.
// Column l of V (at V + l * ldv) holds reflector l from its row l on, the rows above taken
// as 0; T is b x b by columns, upper triangular.
inline constexpr int kMaxBlock = 4;
void block_reflect(const double* V, std::size_t ldv, int b, const double* T, double* a,
                   std::size_t lda, std::size_t count, std::size_t n);

// The kernel in use: "avx512", "avx2" or "sse2".
const char* kernel_name();

// For tests: run the rest of this process on the named kernel ("avx512", "avx2", "sse2").
// False (and nothing changed) when the CPU lacks it or the name is unknown.
bool use_kernel(std::string_view name);

}  // namespace varelix::householder
