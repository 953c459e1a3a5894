/*
 * Forwards each numeric routine to a table of function pointers built for one instruction set. The
 * first call picks the table by asking the CPU what it supports and keeps it in an atomic pointer
 * that later calls read. use_kernel replaces that pointer, so the choice holds for the whole
 * process and all its threads.
 */
#include "core/fit/householder.h"

#include <algorithm>
#include <atomic>

#include "core/fit/simd/reflect_table.h"

namespace varelix::householder {
namespace {

using householder_simd::Kernels;

// Tables are told apart by address, so k must be one of the householder_simd objects, not a copy.
bool supported(const Kernels& k) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (&k == &householder_simd::kAvx512) return __builtin_cpu_supports("avx512f");
    if (&k == &householder_simd::kAvx2) return __builtin_cpu_supports("avx2");
    return true;
#else
    return &k == &householder_simd::kSse2;  // elsewhere the portable build of the same kernel
#endif
}

// Order is preference: the first supported entry wins, so a CPU with AVX2 but no AVX-512 takes the
// second. kSse2 passes supported() on every platform, so the search in current() finds an entry
// and its result can be dereferenced.
const Kernels* const kAll[] = {&householder_simd::kAvx512, &householder_simd::kAvx2,
                               &householder_simd::kSse2};

// The local static is initialised once, on first use, even when several threads arrive together.
std::atomic<const Kernels*>& current() {
    static std::atomic<const Kernels*> k{*std::find_if(
        std::begin(kAll), std::end(kAll), [](const Kernels* c) { return supported(*c); })};
    return k;
}

// Each call loads the pointer once, so a concurrent use_kernel affects later calls and not one
// already running.
const Kernels& kernels() { return *current().load(std::memory_order_relaxed); }

}  // namespace

double sum_squares(const double* a, std::size_t n) { return kernels().sum_squares(a, n); }

void reflect(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
             double vjj) {
    kernels().reflect(v, a, lda, count, n, vjj);
}

void dots(const double* v, const double* a, std::size_t lda, std::size_t count, std::size_t n,
          double* out) {
    kernels().dots(v, a, lda, count, n, out);
}

void update(const double* v, double* a, std::size_t lda, std::size_t count, std::size_t n,
            const double* t) {
    kernels().update(v, a, lda, count, n, t);
}

void update_dots(const double* v, const double* vnext, double* a, std::size_t lda,
                 std::size_t count, std::size_t n, const double* t, double* out) {
    kernels().update_dots(v, vnext, a, lda, count, n, t, out);
}

void difference(const double* a, const double* b, double h, bool multiply, double* out,
                std::size_t n) {
    kernels().difference(a, b, h, multiply, out, n);
}

bool all_in_range(const double* a, std::size_t n, double lo, double hi) {
    return kernels().all_in_range(a, n, lo, hi);
}

void rotate(double* w, std::size_t ld, std::size_t rows, const Rotation* r, std::size_t count) {
    kernels().rotate(w, ld, rows, r, count);
}

void scale(const double* a, double s, double* out, std::size_t n) {
    kernels().scale(a, s, out, n);
}

void block_reflect(const double* V, std::size_t ldv, int b, const double* T, double* a,
                   std::size_t lda, std::size_t count, std::size_t n) {
    kernels().block_reflect(V, ldv, b, T, a, lda, count, n);
}

const char* kernel_name() { return kernels().name; }

bool use_kernel(std::string_view name) {
    for (const Kernels* k : kAll) {
        if (name != k->name) continue;
        // Checked before the store, since running instructions the CPU lacks would end the
        // process.
        if (!supported(*k)) return false;
        current().store(k);
        return true;
    }
    return false;
}

}  // namespace varelix::householder
