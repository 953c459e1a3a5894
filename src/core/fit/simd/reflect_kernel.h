#pragma once
// The dense kernels of the solvers' Householder QR, written once with GCC vector extensions of
// eight doubles and compiled per instruction set (reflect_avx512.cpp, reflect_avx2.cpp,
// reflect_sse2.cpp; core/fit/householder.cpp picks one at run time). Every sum over a column
// runs in sixteen partial sums, each element's place fixed by its row and the column's length
// alone, combined in one fixed order at the end; the files are built without contraction into
// fused multiply-adds. So each kernel performs the same operations in the same order, whatever
// the width of its registers, and every CPU gets the same bits.
#include <cstddef>
#include <cstring>

#include "core/fit/simd/reflect_table.h"

namespace varelix::householder_simd {
// Each kernel file compiles these for its own instruction set: internal linkage keeps the
// linker from merging the copies into one.
namespace {

typedef double v8 __attribute__((vector_size(64)));

[[gnu::always_inline]] inline v8 load(const double* p) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(double* p, v8 v) { std::memcpy(p, &v, sizeof v); }

// The last n % 8 elements, zero-padded to a whole vector.
[[gnu::always_inline]] inline v8 load_tail(const double* p, std::size_t r) {
    double t[8] = {};
    for (std::size_t l = 0; l < r; ++l) t[l] = p[l];
    return load(t);
}

[[gnu::always_inline]] inline double combine(v8 s) {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// out_c = v . a_c for the columns c < G (column c at a + c * lda, n rows).
// Two chains per column so that the additions do not wait on each other: elements
// 16k..16k+7 go to s0, 16k+8..16k+15 to s1; the order is fixed by n alone.
template <int G>
inline void dots_group(const double* v, const double* a, std::size_t lda, std::size_t n,
                       double* out) {
    v8 s0[G] = {}, s1[G] = {};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const v8 x = load(v + i), y = load(v + i + 8);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            s0[c] += x * load(a + c * lda + i);
            s1[c] += y * load(a + c * lda + i + 8);
        }
    }
    if (i + 8 <= n) {
        const v8 x = load(v + i);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) s0[c] += x * load(a + c * lda + i);
        i += 8;
    }
    if (i < n) {
        const v8 x = load_tail(v + i, n - i);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) s1[c] += x * load_tail(a + c * lda + i, n - i);
    }
    for (int c = 0; c < G; ++c) out[c] = combine(s0[c] + s1[c]);
}

inline double sum_squares(const double* a, std::size_t n) {
    double s;
    dots_group<1>(a, a, 0, n, &s);
    return s;
}

// One pass of the QR's steps j and j + 1 over the columns c < G: a_c -= t_c v (n rows from
// row j), then out_c = vnext . a_c over rows j + 1 .. j + n - 1 (vnext has n - 1 entries) with
// the updated values, summed exactly as dots_group sums them (the update is
// reflect's, element by element).
template <int G>
inline void update_dots_group(const double* v, const double* vnext, double* a, std::size_t lda,
                              std::size_t n, const double* t, double* out) {
    v8 tc[G];
    for (int c = 0; c < G; ++c) {
        a[c * lda] -= t[c] * v[0];
        tc[c] = v8{} + t[c];
    }
    const double* vu = v + 1;
    double* b = a + 1;
    const std::size_t len = n - 1;
    v8 s0[G] = {}, s1[G] = {};
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const v8 x = load(vnext + i), y = load(vnext + i + 8);
        const v8 u = load(vu + i), w = load(vu + i + 8);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            double* col = b + c * lda + i;
            const v8 a0 = load(col) - tc[c] * u;
            const v8 a1 = load(col + 8) - tc[c] * w;
            store(col, a0);
            store(col + 8, a1);
            s0[c] += x * a0;
            s1[c] += y * a1;
        }
    }
    if (i + 8 <= len) {
        const v8 x = load(vnext + i), u = load(vu + i);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            double* col = b + c * lda + i;
            const v8 a0 = load(col) - tc[c] * u;
            store(col, a0);
            s0[c] += x * a0;
        }
        i += 8;
    }
    if (i < len) {
        const std::size_t r = len - i;
        const v8 x = load_tail(vnext + i, r);
#pragma GCC unroll 8
        for (int c = 0; c < G; ++c) {
            double* col = b + c * lda + i;
            for (std::size_t l = 0; l < r; ++l) col[l] -= t[c] * vu[i + l];
            s1[c] += x * load_tail(col, r);
        }
    }
    for (int c = 0; c < G; ++c) out[c] = combine(s0[c] + s1[c]);
}

template <int G>
inline void dots(const double* v, const double* a, std::size_t lda, std::size_t count,
                 std::size_t n, double* out) {
    std::size_t c = 0;
    for (; c + G <= count; c += G) dots_group<G>(v, a + c * lda, lda, n, out + c);
    if constexpr (G > 2)
        for (; c + 2 <= count; c += 2) dots_group<2>(v, a + c * lda, lda, n, out + c);
    for (; c < count; ++c) dots_group<1>(v, a + c * lda, lda, n, out + c);
}

template <int G>
inline void update_dots(const double* v, const double* vnext, double* a, std::size_t lda,
                        std::size_t count, std::size_t n, const double* t, double* out) {
    std::size_t c = 0;
    for (; c + G <= count; c += G)
        update_dots_group<G>(v, vnext, a + c * lda, lda, n, t + c, out + c);
    if constexpr (G > 2)
        for (; c + 2 <= count; c += 2)
            update_dots_group<2>(v, vnext, a + c * lda, lda, n, t + c, out + c);
    for (; c < count; ++c) update_dots_group<1>(v, vnext, a + c * lda, lda, n, t + c, out + c);
}

// a_c -= t_c v for the columns c < count (n rows).
inline void update(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
                   const double* t) {
    for (std::size_t c = 0; c < count; ++c) {
        double* col = a + c * lda;
        const v8 tc = v8{} + t[c];
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8) store(col + k, load(col + k) - tc * load(v + k));
        for (; k < n; ++k) col[k] -= t[c] * v[k];
    }
}

// One reflector on count columns: w_c = v . a_c, a_c -= (w_c / vjj) v.
template <int G>
inline void reflect(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
                    double vjj) {
    constexpr std::size_t kChunk = 16;  // columns per pass, so that they stay in cache
    double t[kChunk];
    for (std::size_t c = 0; c < count; c += kChunk) {
        const std::size_t k = count - c < kChunk ? count - c : kChunk;
        dots<G>(v, a + c * lda, lda, k, n, t);
        for (std::size_t l = 0; l < k; ++l) t[l] /= vjj;
        update(v, a + c * lda, lda, k, n, t);
    }
}

// The forward-difference column out = (a - b) / h, or (a - b) * h with multiply set.
inline void difference(const double* a, const double* b, double h, bool multiply, double* out,
                       std::size_t n) {
    const v8 hv = v8{} + h;
    std::size_t i = 0;
    if (multiply) {
        for (; i + 8 <= n; i += 8) store(out + i, (load(a + i) - load(b + i)) * hv);
        for (; i < n; ++i) out[i] = (a[i] - b[i]) * h;
    } else {
        for (; i + 8 <= n; i += 8) store(out + i, (load(a + i) - load(b + i)) / hv);
        for (; i < n; ++i) out[i] = (a[i] - b[i]) / h;
    }
}

// Whether every entry is 0 or has lo < |a_i| < hi (NaN is neither).
inline bool all_in_range(const double* a, std::size_t n, double lo, double hi) {
    typedef long long v8i __attribute__((vector_size(64)));
    const v8 lov = v8{} + lo, hiv = v8{} + hi;
    v8i ok = v8i{} - 1;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v8 x = load(a + i);
        const v8 ax = x < 0 ? -x : x;
        ok &= ((ax > lov) & (ax < hiv)) | (x == 0);
    }
    bool all = true;
    for (int l = 0; l < 8; ++l) all = all && ok[l] != 0;
    for (; i < n; ++i) {
        const double ax = a[i] < 0 ? -a[i] : a[i];
        all = all && ((ax > lo && ax < hi) || a[i] == 0.0);
    }
    return all;
}

// Plane rotations of column pairs: (x, y) <- (c x - s y, s x + c y) over rows rows.
inline void rotate(double* w, std::size_t ld, std::size_t rows, const Rotation* r,
                   std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        double* x = w + r[k].i * ld;
        double* y = w + r[k].j * ld;
        const double c = r[k].c, sn = r[k].s;
        const v8 cv = v8{} + c, sv = v8{} + sn;
        std::size_t i = 0;
        for (; i + 8 <= rows; i += 8) {
            const v8 a = load(x + i), b = load(y + i);
            store(x + i, cv * a - sv * b);
            store(y + i, sv * a + cv * b);
        }
        for (; i < rows; ++i) {
            const double a = x[i], b = y[i];
            x[i] = c * a - sn * b;
            y[i] = sn * a + c * b;
        }
    }
}

// out = s a (out may be a).
inline void scale(const double* a, double s, double* out, std::size_t n) {
    const v8 sv = v8{} + s;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) store(out + i, load(a + i) * sv);
    for (; i < n; ++i) out[i] = a[i] * s;
}

// B reflectors at once on G columns of n rows (n >= B), column c at a + c * lda:
// a_c <- a_c - V T^T V^T a_c, where column l of V (at V + l * ldv) holds reflector l from its
// row l on (the rows above count as 0) and T (B x B, by columns, upper triangular) is the
// block's triangular factor. V^T a_c sums rows l..B-1 in order, then the rest in lanes (one
// chain each); a_c -= V z_c adds the B products in order. The v's are loaded once for the G
// columns.
template <int B, int G>
inline void block_reflect_group(const double* V, std::size_t ldv, const double* T, double* a,
                                std::size_t lda, std::size_t n) {
    const double* vb[B];
    for (int l = 0; l < B; ++l) vb[l] = V + l * ldv + B;
    const std::size_t len = n - B;
    v8 s[G][B] = {};
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        v8 vl[B];
#pragma GCC unroll 4
        for (int l = 0; l < B; ++l) vl[l] = load(vb[l] + i);
#pragma GCC unroll 4
        for (int c = 0; c < G; ++c) {
            const v8 x = load(a + c * lda + B + i);
#pragma GCC unroll 4
            for (int l = 0; l < B; ++l) s[c][l] += vl[l] * x;
        }
    }
    const std::size_t r = len - i;
    if (r > 0) {
        for (int c = 0; c < G; ++c) {
            const v8 x = load_tail(a + c * lda + B + i, r);
            for (int l = 0; l < B; ++l) s[c][l] += load_tail(vb[l] + i, r) * x;
        }
    }
    v8 zv[G][B];
    double z[G][B];
    for (int c = 0; c < G; ++c) {
        double* ac = a + c * lda;
        double y[B];
        for (int l = 0; l < B; ++l) {
            double head = 0.0;
            for (int k = l; k < B; ++k) head += V[l * ldv + k] * ac[k];
            y[l] = head + combine(s[c][l]);
        }
        for (int l = 0; l < B; ++l) {
            double sum = 0.0;
            for (int k = 0; k <= l; ++k) sum += T[k + l * B] * y[k];
            z[c][l] = sum;
            zv[c][l] = v8{} + sum;
        }
        for (int k = 0; k < B; ++k) {
            double sum = 0.0;
            for (int l = 0; l <= k; ++l) sum += V[l * ldv + k] * z[c][l];
            ac[k] -= sum;
        }
    }
    for (i = 0; i + 8 <= len; i += 8) {
        v8 vl[B];
#pragma GCC unroll 4
        for (int l = 0; l < B; ++l) vl[l] = load(vb[l] + i);
#pragma GCC unroll 4
        for (int c = 0; c < G; ++c) {
            double* col = a + c * lda + B + i;
            v8 acc = vl[0] * zv[c][0];
#pragma GCC unroll 4
            for (int l = 1; l < B; ++l) acc += vl[l] * zv[c][l];
            store(col, load(col) - acc);
        }
    }
    for (; i < len; ++i) {
        for (int c = 0; c < G; ++c) {
            double acc = vb[0][i] * z[c][0];
            for (int l = 1; l < B; ++l) acc += vb[l][i] * z[c][l];
            a[c * lda + B + i] -= acc;
        }
    }
}

template <int B, int G>
inline void block_reflect_b(const double* V, std::size_t ldv, const double* T, double* a,
                            std::size_t lda, std::size_t count, std::size_t n) {
    std::size_t c = 0;
    for (; c + G <= count; c += G) block_reflect_group<B, G>(V, ldv, T, a + c * lda, lda, n);
    for (; c < count; ++c) block_reflect_group<B, 1>(V, ldv, T, a + c * lda, lda, n);
}

// block_reflect_b for a block of b = 1..4 reflectors (T: b x b), G columns at a time.
template <int G>
inline void block_reflect(const double* V, std::size_t ldv, int b, const double* T, double* a,
                          std::size_t lda, std::size_t count, std::size_t n) {
    switch (b) {
        case 1: block_reflect_b<1, G>(V, ldv, T, a, lda, count, n); break;
        case 2: block_reflect_b<2, G>(V, ldv, T, a, lda, count, n); break;
        case 3: block_reflect_b<3, G>(V, ldv, T, a, lda, count, n); break;
        default: block_reflect_b<4, G>(V, ldv, T, a, lda, count, n); break;
    }
}

}  // namespace

// The table of one instruction set's kernels, G columns at a time in the dot products.
template <int G>
constexpr Kernels kernels(const char* name) {
    return {name, &sum_squares, &reflect<G>, &dots<G>, &update, &update_dots<G>, &difference,
            &all_in_range, &rotate, &scale,
            &block_reflect<G>};
}

}  // namespace varelix::householder_simd
