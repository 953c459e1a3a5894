#include "core/fit/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "core/base/numbers.h"
#include "core/base/parallel.h"
#include "core/fit/householder.h"

namespace varelix {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string param_name(const LeastSquaresOptions& o, Eigen::Index i) {
    if (o.parameter_name) return o.parameter_name(static_cast<std::size_t>(i));
    if (static_cast<std::size_t>(i) < o.parameter_names.size()) return o.parameter_names[i];
    return "parameter " + std::to_string(i + 1);
}

// ---- Dense kernels shared by the methods ----------------------------------------------------

// Sums in the kernels come in two kinds. FastSums runs on the vectorised Householder kernels
// (one fixed order of summation on every CPU). MinpackSums adds in MINPACK's order and computes
// its enorm (Blue's scaled sums), so the Levenberg-Marquardt run takes MINPACK's path to the last
// bit: that method is chaotic on hard problems, where one ulp in a norm can end a run elsewhere.
struct FastSums {
    // ||v|| of a contiguous v without overflow or underflow: the plain sum of squares where it
    // stays in the normal range, else Blue's scaled sums.
    template <class V>
    static double norm(const V& v) {
        static_assert(V::InnerStrideAtCompileTime == 1);
        const double s = householder::sum_squares(v.data(), static_cast<std::size_t>(v.size()));
        if (s > 1e-290 && s < 1e290) return std::sqrt(s);
        return v.blueNorm();
    }
};

struct MinpackSums {
    // Every entry of the contiguous v 0 or inside enorm's unscaled range.
    template <class V>
    static bool plain_range(const V& v, double rdwarf, double agiant) {
        static_assert(V::InnerStrideAtCompileTime == 1);
        return householder::all_in_range(v.data(), static_cast<std::size_t>(v.size()), rdwarf,
                                         agiant);
    }
    template <class V>
    static double norm(const V& x) {
        constexpr double rdwarf = 3.834e-20, rgiant = 1.304e19;
        const Eigen::Index n = x.size();
        const double agiant = rgiant / static_cast<double>(n);
        if (plain_range(x, rdwarf, agiant)) {
            // Every entry 0 or unscaled: enorm is the root of the plain sum in row order.
            double s = 0.0;
            for (Eigen::Index i = 0; i < n; ++i) s += x[i] * x[i];
            return std::sqrt(s);
        }
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, x1max = 0.0, x3max = 0.0;
        for (Eigen::Index i = 0; i < n; ++i) {
            const double xabs = std::abs(x[i]);
            if (xabs > rdwarf && xabs < agiant) {
                s2 += xabs * xabs;
            } else if (xabs <= rdwarf) {
                if (xabs > x3max) {
                    const double r = x3max / xabs;
                    s3 = 1.0 + s3 * (r * r);
                    x3max = xabs;
                } else if (xabs != 0.0) {
                    const double r = xabs / x3max;
                    s3 += r * r;
                }
            } else if (xabs > x1max) {
                const double r = x1max / xabs;
                s1 = 1.0 + s1 * (r * r);
                x1max = xabs;
            } else {
                const double r = xabs / x1max;
                s1 += r * r;
            }
        }
        if (s1 != 0.0) return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
        if (s2 != 0.0) {
            if (s2 >= x3max) return std::sqrt(s2 * (1.0 + (x3max / s2) * (x3max * s3)));
            return std::sqrt(x3max * ((s2 / x3max) + (x3max * s3)));
        }
        return x3max * std::sqrt(s3);
    }
    template <class V, class W>
    static double dot(const V& a, const W& b) {
        double s = 0.0;
        for (Eigen::Index i = 0; i < a.size(); ++i) s += a[i] * b[i];
        return s;
    }
    // out[c] = sum over rows [i0, m) of v[i] * cols[c][i] in row order, c < width <= 4: the
    // sums side by side so that they do not wait on each other (a missing column repeats the
    // first, whose sum is dropped).
    static void dots(const double* v, const double* const* cols, int width, Eigen::Index i0,
                     Eigen::Index m, double* out) {
        const double* c0 = cols[0];
        const double* c1 = width > 1 ? cols[1] : c0;
        const double* c2 = width > 2 ? cols[2] : c0;
        const double* c3 = width > 3 ? cols[3] : c0;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (Eigen::Index i = i0; i < m; ++i) {
            const double vi = v[i];
            s0 += vi * c0[i];
            s1 += vi * c1[i];
            s2 += vi * c2[i];
            s3 += vi * c3[i];
        }
        const double sums[4] = {s0, s1, s2, s3};
        for (int c = 0; c < width; ++c) out[c] = sums[c];
    }
    // norm() of each column. Where every entry is 0 or inside enorm's unscaled range, enorm is
    // the root of the plain sum of squares in row order: four columns then run side by side.
    static void column_norms(const Eigen::Ref<MatrixXd>& a, VectorXd& out) {
        constexpr double rdwarf = 3.834e-20, rgiant = 1.304e19;
        const Eigen::Index m = a.rows(), n = a.cols();
        const double agiant = rgiant / static_cast<double>(m);
        bool plain = true;
        for (Eigen::Index k = 0; k < n && plain; ++k) plain = plain_range(a.col(k), rdwarf, agiant);
        Eigen::Index k0 = 0;
        if (plain) {
            for (; k0 + 4 <= n; k0 += 4) {
                const double *c0 = &a(0, k0), *c1 = &a(0, k0 + 1), *c2 = &a(0, k0 + 2),
                             *c3 = &a(0, k0 + 3);
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (Eigen::Index i = 0; i < m; ++i) {
                    s0 += c0[i] * c0[i];
                    s1 += c1[i] * c1[i];
                    s2 += c2[i] * c2[i];
                    s3 += c3[i] * c3[i];
                }
                out[k0] = std::sqrt(s0);
                out[k0 + 1] = std::sqrt(s1);
                out[k0 + 2] = std::sqrt(s2);
                out[k0 + 3] = std::sqrt(s3);
            }
        }
        for (; k0 < n; ++k0) out[k0] = norm(a.col(k0));
    }
};

// Turns column j of a (rows j..m-1) into MINPACK's Householder vector v, v[j] = 1 + |v|-scaled
// a(j, j), and returns the signed norm whose negative is R's diagonal entry (0: nothing to do).
template <class Sums>
double make_reflector(Eigen::Ref<MatrixXd> a, Eigen::Index j) {
    auto v = a.col(j).tail(a.rows() - j);
    double ajnorm = Sums::norm(v);
    if (ajnorm != 0.0) {
        if (a(j, j) < 0.0) ajnorm = -ajnorm;
        // MINPACK divides; elsewhere the reciprocal saves a division per entry.
        if constexpr (std::is_same_v<Sums, MinpackSums>)
            v /= ajnorm;
        else
            householder::scale(v.data(), 1.0 / ajnorm, v.data(),
                               static_cast<std::size_t>(v.size()));
        a(j, j) += 1.0;
    }
    return ajnorm;
}

// Householder QR of the m x n matrix a (m >= n) in place, as MINPACK's qrfac computes it, with
// its optional column pivoting (the largest remaining column norm first). On return the strict
// upper triangle holds R's, rdiag R's diagonal, and the lower trapezoid with the diagonal the
// Householder vectors v_j (H_j = I - v_j v_j^T / v_j[j]); ipvt[j] is the original index of
// column j and acnorm the original column norms (both only with pivoting). wa: scratch.
template <class Sums>
void qr_factor(Eigen::Ref<MatrixXd> a, bool pivot, int* ipvt, VectorXd& rdiag, VectorXd& acnorm,
               VectorXd& wa, VectorXd* qtb = nullptr) {
    const Eigen::Index m = a.rows();
    const Eigen::Index n = a.cols();
    rdiag.resize(n);
    wa.resize(2 * n + 1);
    auto wa_dots = wa.tail(n + 1);  // the dot products of one step
    if (pivot) {
        acnorm.resize(n);
        Sums::column_norms(a, acnorm);
        for (Eigen::Index j = 0; j < n; ++j) {
            rdiag[j] = acnorm[j];
            wa[j] = rdiag[j];
            ipvt[j] = static_cast<int>(j);
        }
    }
    for (Eigen::Index j = 0; j < std::min(m, n); ++j) {
        if (pivot) {
            Eigen::Index kmax = j;
            for (Eigen::Index k = j; k < n; ++k)
                if (rdiag[k] > rdiag[kmax]) kmax = k;
            if (kmax != j) {
                a.col(j).swap(a.col(kmax));
                rdiag[kmax] = rdiag[j];
                wa[kmax] = wa[j];
                std::swap(ipvt[j], ipvt[kmax]);
            }
        }
        auto v = a.col(j).tail(m - j);
        const double ajnorm = make_reflector<Sums>(a, j);
        if (ajnorm != 0.0) {
            // The trailing columns' dot products with v, each summed in row order as MINPACK
            // does, but side by side so that the sums do not wait on each other. qtb, when
            // given, is one more column: MINPACK applies the same reflectors to it after the
            // factorisation with the same operations in the same order.
            const Eigen::Index end = n + (qtb ? 1 : 0);
            auto column = [&](Eigen::Index k) { return k < n ? &a(0, k) : qtb->data(); };
            const double* vp = &a(0, j);
            for (Eigen::Index k0 = j + 1; k0 < end; k0 += 4) {
                const double* cols[4];
                const auto width = static_cast<int>(std::min<Eigen::Index>(4, end - k0));
                for (int c = 0; c < width; ++c) cols[c] = column(k0 + c);
                Sums::dots(vp, cols, width, j, m, &wa_dots[k0]);
            }
            for (Eigen::Index k = j + 1; k < end; ++k) {
                const double temp = wa_dots[k] / a(j, j);
                householder::update(v.data(), column(k) + j, 0, 1, static_cast<std::size_t>(m - j),
                                    &temp);
                if (k == n) break;
                if (pivot && rdiag[k] != 0.0) {
                    // Downdate the remaining norm; recompute it when cancellation has eaten it.
                    const double t = a(j, k) / rdiag[k];
                    rdiag[k] *= std::sqrt(std::max(0.0, 1.0 - t * t));
                    const double ratio = rdiag[k] / wa[k];
                    if (0.05 * (ratio * ratio) <= kEps) {
                        rdiag[k] = Sums::norm(a.col(k).tail(m - j - 1));
                        wa[k] = rdiag[k];
                    }
                }
            }
        }
        rdiag[j] = -ajnorm;
    }
}

// Above this many multiply-adds (rows * columns^2) the trust-region QR runs in panels on the
// worker pool; below it a pool's hand-over costs more than it saves.
constexpr double kThreadedQrWork = 5e6;

// The reflectors of qr_factor_with_rhs (without a right-hand side), in panels of kPanel
// columns: each panel's reflectors are formed column by column, then applied to the trailing
// columns in blocks of kPanel
// (fixed by column index, so the bits never depend on the number of threads), the blocks on
// the worker pool. A block stays in cache while the panel's reflectors pass over it.
void qr_factor_panels(Eigen::Ref<MatrixXd> a, VectorXd& rdiag) {
    constexpr Eigen::Index kPanel = 8;
    const Eigen::Index m = a.rows();
    const Eigen::Index n = a.cols();
    rdiag.resize(n);
    // Applies reflector j to columns [k0, k1).
    auto reflect = [&a, m](Eigen::Index j, Eigen::Index k0, Eigen::Index k1) {
        if (a(j, j) == 0.0 || k1 <= k0) return;
        householder::reflect(&a(j, j), &a(j, k0), static_cast<std::size_t>(a.outerStride()),
                             static_cast<std::size_t>(k1 - k0), static_cast<std::size_t>(m - j),
                             a(j, j));
    };
    for (Eigen::Index p0 = 0; p0 < std::min(m, n); p0 += kPanel) {
        const Eigen::Index p1 = std::min({p0 + kPanel, n, m});
        for (Eigen::Index j = p0; j < p1; ++j) {
            const double ajnorm = make_reflector<FastSums>(a, j);
            if (ajnorm != 0.0) reflect(j, j + 1, std::min(p0 + kPanel, n));
            rdiag[j] = -ajnorm;
        }
        const Eigen::Index first_block = p0 + kPanel;
        if (first_block >= n) continue;
        const auto blocks = static_cast<std::size_t>((n - first_block + kPanel - 1) / kPanel);
        parallel_for(blocks, [&](std::size_t b, std::size_t) {
            const Eigen::Index k0 = first_block + static_cast<Eigen::Index>(b) * kPanel;
            const Eigen::Index k1 = std::min(k0 + kPanel, n);
            for (Eigen::Index j = p0; j < p1; ++j) reflect(j, k0, k1);
        });
    }
}

// Householder QR without pivoting (the reflectors of qr_factor) of the first p columns of a;
// the columns after them receive each reflector with the others. One pass over the trailing
// columns applies reflector j and forms their dot products with reflector j + 1 (w: n entries
// of scratch).
void qr_factor_unblocked(Eigen::Ref<MatrixXd> a, Eigen::Index p, VectorXd& rdiag, VectorXd& w) {
    const Eigen::Index m = a.rows();
    const Eigen::Index n = a.cols();
    const Eigen::Index steps = std::min(m, p);
    const auto lda = static_cast<std::size_t>(a.outerStride());
    const auto size = [](Eigen::Index k) { return static_cast<std::size_t>(k); };
    rdiag.resize(p);
    w.resize(n);
    if (steps == 0) return;
    // Reflector j from column j; with it the dot products of the columns after it.
    auto start = [&](Eigen::Index j) {
        const double ajnorm = make_reflector<FastSums>(a, j);
        if (ajnorm != 0.0 && j + 1 < n)
            householder::dots(&a(j, j), &a(j, j + 1), lda, size(n - j - 1), size(m - j),
                              &w[j + 1]);
        return ajnorm;
    };
    double ajnorm = start(0);
    for (Eigen::Index j = 0; j < steps; ++j) {
        rdiag[j] = -ajnorm;
        const bool last = j + 1 == steps;
        if (ajnorm == 0.0) {  // the identity: nothing to apply
            if (!last) ajnorm = start(j + 1);
            continue;
        }
        if (j + 1 == n) break;
        for (Eigen::Index k = j + 1; k < n; ++k) w[k] /= a(j, j);
        const double* v = &a(j, j);
        if (last) {
            householder::update(v, &a(j, j + 1), lda, size(n - j - 1), size(m - j), &w[j + 1]);
            break;
        }
        householder::update(v, &a(j, j + 1), lda, 1, size(m - j), &w[j + 1]);
        ajnorm = make_reflector<FastSums>(a, j + 1);
        if (j + 2 == n) continue;
        if (ajnorm != 0.0)
            householder::update_dots(v, &a(j + 1, j + 1), &a(j, j + 2), lda, size(n - j - 2),
                                     size(m - j), &w[j + 2], &w[j + 2]);
        else
            householder::update(v, &a(j, j + 2), lda, size(n - j - 2), size(m - j), &w[j + 2]);
    }
}

// Householder QR without pivoting (the reflectors of qr_factor) of the first p columns of a;
// the columns after them (a right-hand side b) receive each reflector with the others, so they
// end as Q^T b without a pass of their own. In blocks of householder::kMaxBlock columns: a
// block's reflectors are formed on the block alone (where it stays in cache), then applied to
// every column after it at once as I - V T^T V^T, two passes over each column instead of one
// per reflector.
void qr_factor_with_rhs(Eigen::Ref<MatrixXd> a, Eigen::Index p, VectorXd& rdiag, VectorXd& w) {
    constexpr int kB = householder::kMaxBlock;
    const Eigen::Index m = a.rows();
    const Eigen::Index n = a.cols();
    const Eigen::Index steps = std::min(m, p);
    const auto lda = static_cast<std::size_t>(a.outerStride());
    rdiag.resize(p);
    VectorXd block_rdiag;
    double T[kB * kB];
    for (Eigen::Index j0 = 0; j0 < steps; j0 += kB) {
        const auto b = static_cast<int>(std::min<Eigen::Index>(kB, steps - j0));
        qr_factor_unblocked(a.block(j0, j0, m - j0, b), b, block_rdiag, w);
        rdiag.segment(j0, b) = block_rdiag;
        if (j0 + b == n) break;
        // The triangular factor, column by column: T(l, l) = tau_l,
        // T(0:l, l) = -tau_l T(0:l, 0:l) V(:, 0:l)^T v_l (a reflector that is the identity has
        // tau 0, and with it a zero row and column).
        for (int l = 0; l < b; ++l) {
            const Eigen::Index jl = j0 + l;
            const double tau = rdiag[jl] == 0.0 ? 0.0 : 1.0 / a(jl, jl);
            T[l + l * b] = tau;
            double u[kB];
            if (l > 0)
                householder::dots(&a(jl, jl), &a(jl, j0), lda, static_cast<std::size_t>(l),
                                  static_cast<std::size_t>(m - jl), u);
            for (int r = 0; r < l; ++r) {
                double sum = 0.0;
                for (int k = r; k < l; ++k) sum += T[r + k * b] * u[k];
                T[r + l * b] = -tau * sum;
            }
        }
        householder::block_reflect(&a(j0, j0), lda, b, T, &a(j0, j0 + b), lda,
                                   static_cast<std::size_t>(n - j0 - b),
                                   static_cast<std::size_t>(m - j0));
    }
}

// b = Q^T b for the reflectors of qr_factor_panels (before its diagonal is overwritten).
void apply_qt(const Eigen::Ref<const MatrixXd>& a, VectorXd& b) {
    const Eigen::Index m = a.rows();
    for (Eigen::Index j = 0; j < std::min(m, a.cols()); ++j) {
        if (a(j, j) == 0.0) continue;
        householder::reflect(a.col(j).data() + j, b.data() + j, static_cast<std::size_t>(b.size()),
                             1, static_cast<std::size_t>(m - j), a(j, j));
    }
}

// Thin SVD of a small m x p matrix (m >= p, p up to a few dozen) by one-sided Jacobi rotations
// (Hestenes): pairs of columns of A are rotated until every pair is orthogonal, so A V = U S
// with V the product of the rotations. Several times faster than Eigen's two-sided JacobiSVD at
// these sizes (bench_fit's small_svd); as accurate. The pairs run in round-robin order, so the
// rotations of one round touch disjoint columns and overlap in the processor. A start V0 (an
// orthogonal p x p matrix, such as the V of the previous iteration) is applied first; the
// nearer it is, the fewer sweeps remain. The work arrays are kept between calls.
class SmallSvd {
public:
    // a: m x p, finite. v0: empty or p x p orthogonal.
    void compute(const Eigen::Ref<const MatrixXd>& a, const MatrixXd* v0 = nullptr) {
        m_ = a.rows();
        const Eigen::Index p = a.cols();
        w_.resize(m_ + p, p);
        if (v0 && v0->rows() == p && v0->cols() == p) {
            w_.topRows(m_).noalias() = a * *v0;
            w_.bottomRows(p) = *v0;
        } else {
            w_.topRows(m_) = a;
            w_.bottomRows(p).setIdentity();
        }
        // Squared norms overflow for entries beyond 1e154: scale by a power of two (exact).
        const double amax = w_.topRows(m_).cwiseAbs().maxCoeff();
        int exponent = 0;
        if (p > 0 && amax > 0.0 && (amax > 1e100 || amax < 1e-100)) std::frexp(amax, &exponent);
        if (exponent != 0) w_.topRows(m_) *= std::ldexp(1.0, -exponent);
        rotate_to_orthogonal();
        s_.resize(p);
        for (Eigen::Index k = 0; k < p; ++k) s_[k] = w_.col(k).head(m_).norm();
        // Descending order, ties kept in column order.
        order_.resize(static_cast<std::size_t>(p));
        std::iota(order_.begin(), order_.end(), Eigen::Index{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [this](Eigen::Index i, Eigen::Index j) { return s_[i] > s_[j]; });
        sorted_.resize(m_ + p, p);
        sorted_s_.resize(p);
        for (Eigen::Index k = 0; k < p; ++k) {
            const Eigen::Index from = order_[static_cast<std::size_t>(k)];
            sorted_.col(k) = w_.col(from);
            sorted_s_[k] = s_[from];
        }
        w_.swap(sorted_);
        s_.swap(sorted_s_);
        if (exponent != 0) {
            const double back = std::ldexp(1.0, exponent);
            w_.topRows(m_) *= back;
            s_ *= back;
        }
    }
    const VectorXd& singular_values() const { return s_; }  // descending
    auto us() const { return w_.topRows(m_); }                // U S, m x p
    auto v() const { return w_.bottomRows(w_.cols()); }       // p x p

private:
    void rotate_to_orthogonal() {
        const Eigen::Index p = w_.cols();
        const Eigen::Index q = p + (p & 1);  // an odd count plays against a dummy column
        const Eigen::Index half = q / 2;
        ring_.resize(static_cast<std::size_t>(q));
        std::iota(ring_.begin(), ring_.end(), Eigen::Index{0});
        rotations_.resize(static_cast<std::size_t>(half));
        norms_.resize(p);
        auto refresh = [&] {
            for (Eigen::Index k = 0; k < p; ++k) norms_[k] = w_.col(k).head(m_).squaredNorm();
        };
        refresh();
        // Orthogonal to working precision (LAPACK's dgesvj uses the same threshold).
        const double tol = kEps * std::sqrt(static_cast<double>(m_));
        constexpr int kMaxSweeps = 60;  // far beyond the handful that convergence takes
        for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
            bool rotated = false;
            for (Eigen::Index round = 0; round + 1 < q; ++round) {
                std::size_t count = 0;
                for (Eigen::Index k = 0; k < half; ++k) {
                    Eigen::Index i = ring_[static_cast<std::size_t>(k)];
                    Eigen::Index j = ring_[static_cast<std::size_t>(q - 1 - k)];
                    if (i >= p || j >= p) continue;
                    if (i > j) std::swap(i, j);
                    const double alpha = norms_[i], beta = norms_[j];
                    if (alpha == 0.0 || beta == 0.0) continue;
                    const double gamma = w_.col(i).head(m_).dot(w_.col(j).head(m_));
                    if (!(std::abs(gamma) > tol * std::sqrt(alpha) * std::sqrt(beta))) continue;
                    // The rotation that zeroes gamma, with the smaller angle (Rutishauser).
                    const double zeta = (beta - alpha) / (2.0 * gamma);
                    const double t = std::abs(zeta) > 1e150
                                         ? 0.5 / zeta
                                         : std::copysign(1.0, zeta) /
                                               (std::abs(zeta) + std::sqrt(1.0 + zeta * zeta));
                    const double c = 1.0 / std::sqrt(1.0 + t * t);
                    rotations_[count++] = {static_cast<std::size_t>(i),
                                           static_cast<std::size_t>(j), c, c * t};
                    norms_[i] = alpha - t * gamma;
                    norms_[j] = beta + t * gamma;
                }
                rotated = rotated || count > 0;
                householder::rotate(w_.data(), static_cast<std::size_t>(w_.outerStride()),
                                    static_cast<std::size_t>(w_.rows()), rotations_.data(), count);
                std::rotate(ring_.begin() + 1, ring_.end() - 1, ring_.end());
            }
            refresh();  // the updated norms drift; each sweep starts from exact ones
            if (!rotated) break;
        }
    }

    using Rotation = householder::Rotation;
    Eigen::Index m_ = 0;
    MatrixXd w_, sorted_;  // [A V; V]
    VectorXd s_, sorted_s_, norms_;
    std::vector<Eigen::Index> ring_, order_;
    std::vector<Rotation> rotations_;
};

// ---- Trust-region reflective -----------------------------------------------------------------
// The helpers mirror the published method step by step (Branch, Coleman & Li; the dense 'exact'
// trust-region variant), so that results agree with scipy's to rounding.

// True when every entry is finite, in one pass that vectorises: x * 0 is 0 for a finite x and
// NaN otherwise, and a NaN anywhere makes the sum NaN.
template <class M>
bool all_finite(const M& m) {
    return (m.array() * 0.0).sum() == 0.0;
}

bool in_bounds(const VectorXd& x, const VectorXd& step, const VectorXd& lb, const VectorXd& ub) {
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double xi = x[i] + step[i];
        if (!(xi >= lb[i] && xi <= ub[i])) return false;
    }
    return true;
}

// Smallest t >= 0 with x + t*s on a bound; hits[i] = sign(s_i) for the variables that reach it.
double step_size_to_bound(const VectorXd& x, const VectorXd& s, const VectorXd& lb,
                          const VectorXd& ub, Eigen::VectorXi* hits) {
    const Eigen::Index p = x.size();
    auto step = [&](Eigen::Index i) {
        return s[i] != 0.0 ? std::max((lb[i] - x[i]) / s[i], (ub[i] - x[i]) / s[i]) : kInf;
    };
    double min_step = kInf;
    for (Eigen::Index i = 0; i < p; ++i) min_step = std::min(min_step, step(i));
    if (hits) {
        hits->setZero(p);
        for (Eigen::Index i = 0; i < p; ++i)
            if (step(i) == min_step) (*hits)[i] = (s[i] > 0) - (s[i] < 0);
    }
    return min_step;
}

// Moves x strictly inside the bounds, in place. rstep = 0: onto the next representable value.
void make_strictly_feasible(VectorXd& x, const VectorXd& lb, const VectorXd& ub, double rstep) {
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        int active = 0;
        if (rstep == 0.0) {
            if (x[i] <= lb[i]) active = -1;
            if (x[i] >= ub[i]) active = 1;
        } else {
            const double lower_dist = x[i] - lb[i];
            const double upper_dist = ub[i] - x[i];
            const double lower_thr = rstep * std::max(1.0, std::abs(lb[i]));
            const double upper_thr = rstep * std::max(1.0, std::abs(ub[i]));
            if (std::isfinite(lb[i]) && lower_dist <= std::min(upper_dist, lower_thr)) active = -1;
            if (std::isfinite(ub[i]) && upper_dist <= std::min(lower_dist, upper_thr)) active = 1;
        }
        if (active == -1)
            x[i] = rstep == 0.0 ? std::nextafter(lb[i], ub[i])
                                : lb[i] + rstep * std::max(1.0, std::abs(lb[i]));
        else if (active == 1)
            x[i] = rstep == 0.0 ? std::nextafter(ub[i], lb[i])
                                : ub[i] - rstep * std::max(1.0, std::abs(ub[i]));
        if (x[i] < lb[i] || x[i] > ub[i]) x[i] = 0.5 * (lb[i] + ub[i]);
    }
}

// Coleman-Li scaling vector v and its derivative dv.
void cl_scaling(const VectorXd& x, const VectorXd& g, const VectorXd& lb, const VectorXd& ub,
                VectorXd& v, VectorXd& dv) {
    const Eigen::Index p = x.size();
    v.setOnes(p);
    dv.setZero(p);
    for (Eigen::Index i = 0; i < p; ++i) {
        if (g[i] < 0 && std::isfinite(ub[i])) {
            v[i] = ub[i] - x[i];
            dv[i] = -1;
        }
        if (g[i] > 0 && std::isfinite(lb[i])) {
            v[i] = x[i] - lb[i];
            dv[i] = 1;
        }
    }
}

// Roots t of ||x + t*s|| = Delta (negative, positive).
std::pair<double, double> intersect_trust_region(const VectorXd& x, const VectorXd& s,
                                                 double delta) {
    const double a = s.squaredNorm();
    if (a == 0.0) return {0.0, 0.0};
    const double b = x.dot(s);
    // x lies inside the region up to rounding; clamp so the roots stay real.
    const double c = std::min(x.squaredNorm() - delta * delta, 0.0);
    const double d = std::sqrt(b * b - a * c);
    const double q = -(b + std::copysign(d, b));
    if (q == 0.0) return {0.0, 0.0};
    const double t1 = q / a;
    const double t2 = c / q;
    return t1 < t2 ? std::make_pair(t1, t2) : std::make_pair(t2, t1);
}

// Trust-region subproblem min ||J p + f|| subject to ||p|| <= Delta from the SVD J = U S V^T
// (More's method with one SVD), given suf = S U^T f. alpha: Levenberg-Marquardt parameter, in
// and out. step (out) and work: p entries.
void solve_lsq_trust_region(Eigen::Index p, Eigen::Index m, const VectorXd& suf,
                            const VectorXd& s, const Eigen::Ref<const MatrixXd>& V, double delta,
                            double& alpha, VectorXd& step, VectorXd& work) {
    bool full_rank = false;
    if (m >= p) full_rank = s[p - 1] > kEps * static_cast<double>(m) * s[0];

    if (full_rank) {
        work = suf.array() / s.array() / s.array();  // U^T f / S
        step.noalias() = -V * work;
        if (step.norm() <= delta) {
            alpha = 0.0;
            return;
        }
    }
    auto phi_and_derivative = [&](double a, double& phi, double& phi_prime) {
        const auto denom = s.array().square() + a;
        const double p_norm = (suf.array() / denom).matrix().norm();
        phi = p_norm - delta;
        phi_prime = -(suf.array().square() / denom.cube()).sum() / p_norm;
    };
    double alpha_upper = suf.norm() / delta;
    double alpha_lower = 0.0;
    if (full_rank) {
        double phi, phi_prime;
        phi_and_derivative(0.0, phi, phi_prime);
        alpha_lower = -phi / phi_prime;
    }
    if (!full_rank && alpha == 0.0)
        alpha = std::max(0.001 * alpha_upper, std::sqrt(alpha_lower * alpha_upper));

    constexpr double rtol = 0.01;
    for (int it = 0; it < 10; ++it) {
        if (alpha < alpha_lower || alpha > alpha_upper)
            alpha = std::max(0.001 * alpha_upper, std::sqrt(alpha_lower * alpha_upper));
        double phi, phi_prime;
        phi_and_derivative(alpha, phi, phi_prime);
        if (phi < 0) alpha_upper = alpha;
        const double ratio = phi / phi_prime;
        alpha_lower = std::max(alpha_lower, alpha - ratio);
        alpha -= (phi + delta) * ratio / delta;
        if (std::abs(phi) < rtol * delta) break;
    }
    work = suf.array() / (s.array().square() + alpha);
    step.noalias() = -V * work;
    // Put the step exactly on the boundary so rounding cannot take it outside.
    step *= delta / step.norm();
}

// The p-sized work vectors of the step selection, kept across iterations.
struct StepWork {
    VectorXd js, js0, r_h, r, x_on_bound, ag_h, ag;
    Eigen::VectorXi hits;
};

// 0.5 * s^T (J^T J + diag(d)) s + g^T s
double evaluate_quadratic(const MatrixXd& J, const VectorXd& g, const VectorXd& s,
                          const VectorXd& diag, VectorXd& js) {
    js.noalias() = J * s;
    const double q = js.squaredNorm() + s.cwiseProduct(diag).dot(s);
    return 0.5 * q + s.dot(g);
}

// f(t) = 0.5 (s0 + s t)^T (J^T J + diag) (s0 + s t) + g^T (s0 + s t) = a t^2 + b t + c
void build_quadratic_1d(const MatrixXd& J, const VectorXd& g, const VectorXd& s,
                        const VectorXd& diag, const VectorXd* s0, double& a, double& b,
                        double& c, StepWork& w) {
    w.js.noalias() = J * s;
    a = 0.5 * (w.js.squaredNorm() + s.cwiseProduct(diag).dot(s));
    b = g.dot(s);
    c = 0.0;
    if (s0) {
        w.js0.noalias() = J * *s0;
        b += w.js0.dot(w.js) + s0->cwiseProduct(diag).dot(s);
        c = 0.5 * w.js0.squaredNorm() + g.dot(*s0) + 0.5 * s0->cwiseProduct(diag).dot(*s0);
    }
}

// Minimum of a t^2 + b t + c over [lb, ub] (finite ends): (t, value).
std::pair<double, double> minimize_quadratic_1d(double a, double b, double lb, double ub,
                                                double c) {
    double ts[3] = {lb, ub, 0.0};
    int count = 2;
    if (a != 0.0) {
        const double extremum = -0.5 * b / a;
        if (lb < extremum && extremum < ub) ts[count++] = extremum;
    }
    double best_t = ts[0];
    double best_y = ts[0] * (a * ts[0] + b) + c;
    for (int k = 1; k < count; ++k) {
        const double y = ts[k] * (a * ts[k] + b) + c;
        if (y < best_y) {
            best_y = y;
            best_t = ts[k];
        }
    }
    return {best_t, best_y};
}

// Best of: the trust-region step (if feasible, else cut at the bound and pulled back by
// theta), its reflection at the bound, and the scaled anti-gradient. p and p_h hold the
// trust-region step on entry; on return step and step_h point at the chosen one (p and p_h
// themselves or vectors of w). Returns the predicted reduction.
double select_step(const VectorXd& x, const MatrixXd& J_h, const VectorXd& diag_h,
                   const VectorXd& g_h, VectorXd& p, VectorXd& p_h, const VectorXd& d,
                   double delta, const VectorXd& lb, const VectorXd& ub, double theta,
                   StepWork& w, const VectorXd*& step, const VectorXd*& step_h) {
    step = &p;
    step_h = &p_h;
    if (in_bounds(x, p, lb, ub)) return -evaluate_quadratic(J_h, g_h, p_h, diag_h, w.js);
    const double p_stride = step_size_to_bound(x, p, lb, ub, &w.hits);

    w.r_h = p_h;
    for (Eigen::Index i = 0; i < w.r_h.size(); ++i)
        if (w.hits[i] != 0) w.r_h[i] = -w.r_h[i];
    w.r = d.cwiseProduct(w.r_h);

    p *= p_stride;
    p_h *= p_stride;
    w.x_on_bound = x + p;

    const double to_tr = intersect_trust_region(p_h, w.r_h, delta).second;
    const double to_bound = step_size_to_bound(w.x_on_bound, w.r, lb, ub, nullptr);

    double r_stride = std::min(to_bound, to_tr);
    double r_stride_l, r_stride_u;
    if (r_stride > 0) {
        r_stride_l = (1 - theta) * p_stride / r_stride;
        r_stride_u = r_stride == to_bound ? theta * to_bound : to_tr;
    } else {
        r_stride_l = 0;
        r_stride_u = -1;
    }
    double r_value = kInf;
    if (r_stride_l <= r_stride_u) {
        double a, b, c;
        build_quadratic_1d(J_h, g_h, w.r_h, diag_h, &p_h, a, b, c, w);
        auto [t, value] = minimize_quadratic_1d(a, b, r_stride_l, r_stride_u, c);
        r_value = value;
        w.r_h = w.r_h * t + p_h;
        w.r = w.r_h.cwiseProduct(d);
    }

    p *= theta;
    p_h *= theta;
    const double p_value = evaluate_quadratic(J_h, g_h, p_h, diag_h, w.js);

    w.ag_h = -g_h;
    w.ag = d.cwiseProduct(w.ag_h);
    double ag_value = 0.0;
    const double ag_norm = w.ag_h.norm();
    if (ag_norm > 0) {
        const double to_tr_ag = delta / ag_norm;
        const double to_bound_ag = step_size_to_bound(x, w.ag, lb, ub, nullptr);
        double ag_stride = to_bound_ag < to_tr_ag ? theta * to_bound_ag : to_tr_ag;
        double a, b, c;
        build_quadratic_1d(J_h, g_h, w.ag_h, diag_h, nullptr, a, b, c, w);
        auto [t, value] = minimize_quadratic_1d(a, b, 0.0, ag_stride, 0.0);
        ag_value = value;
        w.ag_h *= t;
        w.ag *= t;
    } else {
        w.ag_h.setZero();
        w.ag.setZero();
    }

    if (p_value < r_value && p_value < ag_value) return -p_value;
    if (r_value < p_value && r_value < ag_value) {
        step = &w.r;
        step_h = &w.r_h;
        return -r_value;
    }
    step = &w.ag;
    step_h = &w.ag_h;
    return -ag_value;
}

std::pair<double, double> update_tr_radius(double delta, double actual, double predicted,
                                           double step_norm, bool bound_hit) {
    double ratio;
    if (predicted > 0)
        ratio = actual / predicted;
    else if (predicted == actual && actual == 0)
        ratio = 1;
    else
        ratio = 0;
    if (ratio < 0.25)
        delta = 0.25 * step_norm;
    else if (ratio > 0.75 && bound_hit)
        delta *= 2.0;
    return {delta, ratio};
}

// 0: none, 2: ftol, 3: xtol, 4: both.
int check_termination(double dF, double F, double dx_norm, double x_norm, double ratio,
                      double ftol, double xtol) {
    const bool f_ok = dF < ftol * F && ratio > 0.25;
    const bool x_ok = dx_norm < xtol * (xtol + x_norm);
    if (f_ok && x_ok) return 4;
    if (f_ok) return 2;
    if (x_ok) return 3;
    return 0;
}

struct Evaluator {
    Evaluator(const ResidualFunction& f, const SeparableResiduals* sep, LeastSquaresBuffers& b)
        : fun(f), separable(sep), f_work(b.f_work), term_values(b.term_values),
          unit_values(b.unit_values), has_unit(b.has_unit) {}
    const ResidualFunction& fun;
    const SeparableResiduals* separable;
    int function_evaluations = 0;
    int jacobian_evaluations = 0;
    VectorXd x_work;
    VectorXd& f_work;
    MatrixXd& term_values;  // n x terms, at the point of the current Jacobian
    MatrixXd& unit_values;  // n x terms: u_k where has_unit[k] (SeparableResiduals::unit)
    std::vector<char>& has_unit;

    void eval(const VectorXd& x, VectorXd& f) {
        fun(x.data(), f.data());
        ++function_evaluations;
    }

    // Forward differences. TRF: step sqrt(eps)*max(1,|x_i|) with the sign of x_i, turned inward
    // when it would leave the bounds, divided by the step as represented. LM (lb == nullptr):
    // MINPACK's fdjac2, step sqrt(max(epsfcn, eps))*|x_i| (that root where x_i is 0), divided by
    // the step as computed. With a separable problem column i is the difference of the one term
    // that owns parameter i, which is the same derivative without re-evaluating the rest.
    void jacobian(const VectorXd& x, const VectorXd& f, const VectorXd* lb, const VectorXd* ub,
                  double epsfcn, MatrixXd& J) {
        const double rstep = std::sqrt(lb ? kEps : std::max(epsfcn, kEps));
        x_work = x;
        f_work.resize(f.size());
        if (separable) {
            const auto terms = static_cast<Eigen::Index>(separable->term_count);
            term_values.resize(f.size(), terms);
            has_unit.assign(separable->term_count, 0);
            if (separable->unit) unit_values.resize(f.size(), terms);
            for (std::size_t k = 0; k < separable->term_count; ++k) {
                const auto kk = static_cast<Eigen::Index>(k);
                if (separable->unit && separable->unit_param[k] >= 0 &&
                    separable->unit(k, x.data(), unit_values.col(kk).data())) {
                    has_unit[k] = 1;
                    term_values.col(kk) = x[separable->unit_param[k]] * unit_values.col(kk);
                } else {
                    separable->term(k, x.data(), term_values.col(kk).data());
                }
            }
        }
        for (Eigen::Index i = 0; i < x.size(); ++i) {
            double h, dx;
            if (lb) {
                const double sign = x[i] >= 0 ? 1.0 : -1.0;
                h = rstep * sign * std::max(1.0, std::abs(x[i]));
                const double lower_dist = x[i] - (*lb)[i];
                const double upper_dist = (*ub)[i] - x[i];
                const double xi = x[i] + h;
                const bool violated = xi < (*lb)[i] || xi > (*ub)[i];
                const bool fitting = std::abs(h) <= std::max(lower_dist, upper_dist);
                if (violated && fitting)
                    h = -h;
                else if (!fitting)
                    h = upper_dist >= lower_dist ? upper_dist : -lower_dist;
                x_work[i] = x[i] + h;
                dx = x_work[i] - x[i];
            } else {
                h = rstep * std::abs(x[i]);
                if (h == 0.0) h = rstep;
                x_work[i] = x[i] + h;
                dx = h;
            }
            // MINPACK divides (LM keeps its bits); the trust-region method multiplies by the
            // reciprocal, one division per column instead of per entry, unless that
            // reciprocal would overflow (a step cut to a sliver by a bound).
            const bool divide = !lb || std::abs(dx) < 1e-300;
            if (separable) {
                const std::size_t ku = separable->term_of_param[i];
                const auto k = static_cast<Eigen::Index>(ku);
                if (has_unit[ku] && separable->unit_param[ku] == i)
                    f_work = x_work[i] * unit_values.col(k);  // the term at x_work, bit for bit
                else
                    separable->term(ku, x_work.data(), f_work.data());
                householder::difference(f_work.data(), term_values.col(k).data(),
                                        divide ? dx : 1.0 / dx, !divide, J.col(i).data(),
                                        static_cast<std::size_t>(f.size()));
            } else {
                fun(x_work.data(), f_work.data());
                householder::difference(f_work.data(), f.data(), divide ? dx : 1.0 / dx, !divide,
                                        J.col(i).data(), static_cast<std::size_t>(f.size()));
            }
            x_work[i] = x[i];
        }
        ++jacobian_evaluations;
    }
};

constexpr const char* kJacobianNotFinite =
    "The Jacobian is not finite: the model gives non-finite values next to the current "
    "parameter values.";

const char* trf_message(int status) {
    switch (status) {
        case 1: return "The gtol termination condition is satisfied.";
        case 2: return "The ftol termination condition is satisfied.";
        case 3: return "The xtol termination condition is satisfied.";
        case 4: return "Both ftol and xtol termination conditions are satisfied.";
        default: return "The maximum number of function evaluations is exceeded.";
    }
}

// f: the residuals at x (the caller's buffer, used as the current residuals from here on).
void run_trf(const ResidualFunction& fun, const SeparableResiduals* separable, Eigen::Index m,
             VectorXd x, VectorXd& f, const VectorXd& lb, const VectorXd& ub,
             const LeastSquaresOptions& o, LeastSquaresSummary& out, LeastSquaresBuffers& buf) {
    const Eigen::Index p = x.size();
    Evaluator ev(fun, separable, buf);
    ev.function_evaluations = 1;  // the start, evaluated by the caller
    MatrixXd& J = buf.jacobian;
    J.resize(m, p);
    ev.jacobian(x, f, &lb, &ub, 0.0, J);
    double cost = 0.5 * f.squaredNorm();
    VectorXd g(p);
    // g = J^T f on the vectorised kernels.
    auto gradient = [&] {
        householder::dots(f.data(), J.data(), static_cast<std::size_t>(J.outerStride()),
                          static_cast<std::size_t>(p), static_cast<std::size_t>(m), g.data());
    };
    gradient();
    // f is finite, so a non-finite entry of J makes its column's g_i non-finite (inf * f_i is
    // inf or NaN, and so is any sum with it): a finite g vouches for J at no cost; only an
    // overflowing g sends us over J itself.
    auto finite_jacobian = [&] { return all_finite(g) || all_finite(J); };
    bool jacobian_finite = finite_jacobian();

    VectorXd v, dv;
    cl_scaling(x, g, lb, ub, v, dv);
    double delta = x.cwiseQuotient(v.cwiseSqrt()).norm();
    if (delta == 0.0 || !std::isfinite(delta)) delta = 1.0;

    const int max_nfev = o.trf_max_nfev > 0 ? o.trf_max_nfev : static_cast<int>(100 * p);
    double alpha = 0.0;
    int status = -1;  // -1 running; 0 limit; 1..4 stopping rules
    bool cancelled = false;
    int iteration = 0;

    // Buffers kept across iterations: fresh ones of this size would cost page faults each time,
    // and the p-sized ones an allocation each.
    MatrixXd& J_aug = buf.jacobian_aug;
    // [J_h f; diag(diag_h)^(1/2) 0]: the residuals ride along as a last column.
    J_aug.resize(m + p, p + 1);
    const VectorXd no_diag = VectorXd::Zero(p);
    VectorXd& qtf_full = buf.qtf_full;
    qtf_full.resize(m + p);
    VectorXd& f_new = buf.f_new;
    f_new.resize(m);
    VectorXd x_new(p), d(p), diag_h(p), g_h(p), suf(p), p_h(p), pstep(p), work(p);
    VectorXd rdiag, qr_work;
    MatrixXd R(p, p), previous_v;
    SmallSvd svd;
    StepWork step_work;

    while (true) {
        cl_scaling(x, g, lb, ub, v, dv);
        const double g_norm = g.cwiseProduct(v).cwiseAbs().maxCoeff();
        if (g_norm < o.trf_gtol) status = 1;
        if (o.progress) o.progress({iteration, ev.function_evaluations, cost});
        if (!jacobian_finite || status != -1 || ev.function_evaluations >= max_nfev) break;
        if (o.cancel && o.cancel->load()) {
            cancelled = true;
            break;
        }

        d = v.cwiseSqrt();
        diag_h = g.cwiseProduct(dv);
        g_h = d.cwiseProduct(g);
        for (Eigen::Index j = 0; j < p; ++j)
            householder::scale(J.col(j).data(), d[j], J_aug.col(j).data(),
                               static_cast<std::size_t>(m));
        J_aug.bottomLeftCorner(p, p) = diag_h.cwiseSqrt().asDiagonal();
        J_aug.col(p).head(m) = f;
        J_aug.col(p).tail(p).setZero();

        // SVD of the tall J_aug through its QR (in place): J_aug = Q R, R = U_r S V^T, so
        // U^T f_aug = U_r^T (Q^T f_aug)[0, p). Much cheaper than rotating the long columns of
        // a thin U.
        auto j_aug = J_aug.leftCols(p);
        if (static_cast<double>(J_aug.rows()) * static_cast<double>(p * p) > kThreadedQrWork) {
            qr_factor_panels(j_aug, rdiag);
            qtf_full = J_aug.col(p);
            apply_qt(j_aug, qtf_full);
        } else {
            qr_factor_with_rhs(J_aug, p, rdiag, qr_work);
            qtf_full = J_aug.col(p);
        }
        R = J_aug.topLeftCorner(p, p).triangularView<Eigen::StrictlyUpper>();
        R.diagonal() = rdiag;
        // The last iteration's V nearly diagonalises this R: starting from it saves sweeps.
        svd.compute(R, iteration > 0 ? &previous_v : nullptr);
        const VectorXd& s = svd.singular_values();
        previous_v = svd.v();
        const auto V = svd.v();
        suf.noalias() = svd.us().transpose() * qtf_full.head(p);

        const double theta = std::max(0.995, 1 - g_norm);
        double actual_reduction = -1;
        double cost_new = cost;
        while (actual_reduction <= 0 && ev.function_evaluations < max_nfev) {
            solve_lsq_trust_region(p, m, suf, s, V, delta, alpha, p_h, work);
            pstep = d.cwiseProduct(p_h);
            // The model's quadratic part is ||J_h s||^2 + s diag_h s = ||J_aug s||^2 = ||R s||^2,
            // so the p x p factor stands in for the tall J_h at a fraction of the cost.
            const VectorXd* step = nullptr;
            const VectorXd* step_h = nullptr;
            const double predicted_reduction =
                select_step(x, R, no_diag, g_h, pstep, p_h, d, delta, lb, ub, theta, step_work,
                            step, step_h);
            x_new = x + *step;
            make_strictly_feasible(x_new, lb, ub, 0.0);
            ev.eval(x_new, f_new);
            const double step_h_norm = step_h->norm();
            if (!all_finite(f_new)) {
                delta = 0.25 * step_h_norm;
                continue;
            }
            cost_new = 0.5 * f_new.squaredNorm();
            actual_reduction = cost - cost_new;
            auto [delta_new, ratio] = update_tr_radius(delta, actual_reduction,
                                                       predicted_reduction, step_h_norm,
                                                       step_h_norm > 0.95 * delta);
            const int t = check_termination(actual_reduction, cost, step->norm(), x.norm(),
                                            ratio, o.trf_ftol, o.trf_xtol);
            if (t != 0) {
                status = t;
                break;
            }
            alpha *= delta / delta_new;
            delta = delta_new;
        }
        if (actual_reduction > 0) {
            x = x_new;
            f = f_new;
            cost = cost_new;
            ev.jacobian(x, f, &lb, &ub, 0.0, J);
            gradient();
            jacobian_finite = finite_jacobian();
        }
        ++iteration;
    }

    out.iterations = iteration;
    out.function_evaluations = ev.function_evaluations;
    out.jacobian_evaluations = ev.jacobian_evaluations;
    out.final_cost = cost;
    out.x = x;
    out.residuals = f;
    if (cancelled) {
        out.termination = LeastSquaresTermination::cancelled;
        out.message = "The fit was cancelled.";
        return;
    }
    if (!jacobian_finite) {
        // A NaN gradient would let the step logic stop on a zero step as if converged.
        out.termination = LeastSquaresTermination::not_finite;
        out.message = kJacobianNotFinite;
        return;
    }
    if (status < 0) status = 0;
    static constexpr LeastSquaresTermination kinds[] = {
        LeastSquaresTermination::max_evaluations, LeastSquaresTermination::gtol,
        LeastSquaresTermination::ftol, LeastSquaresTermination::xtol,
        LeastSquaresTermination::ftol_and_xtol};
    out.termination = kinds[status];
    out.success = status > 0;
    out.message = trf_message(status);
    if (out.success && o.compute_covariance)
        out.covariance = scale_covariance(covariance_from_jacobian(J), 2.0 * cost,
                                          static_cast<std::size_t>(m),
                                          static_cast<std::size_t>(p),
                                          &out.covariance_estimated);
}

// ---- Levenberg-Marquardt (MINPACK lmdif, step for step) ---------------------------------------
// Moré's procedure as MINPACK's lmdif, qrfac, lmpar and qrsolv run it: the Jacobian by forward
// differences, its QR factorisation with column pivoting, the Levenberg-Marquardt parameter by
// Moré's safeguarded Newton iteration on the trust-region radius, and the same acceptance,
// radius and stopping rules. Indices are 0-based; r is the top p x p block of fjac.
// Ported from MINPACK: Minpack Copyright Notice (1999) University of Chicago. All rights
// reserved. Its licence and acknowledgment are in THIRD_PARTY.md.

// MINPACK lmpar's solve of (R^T R + D^2) z = R^T qtb given R (upper triangle of r) and the
// pivots, by Givens rotations that eliminate D. On return z holds the solution, sdiag the
// diagonal of S, and the strict lower triangle of r the strict upper triangle of S transposed.
void qr_solve(MatrixXd& r, const std::vector<int>& ipvt, const VectorXd& diag, const VectorXd& qtb,
              VectorXd& z, VectorXd& sdiag, VectorXd& wa) {
    const Eigen::Index n = qtb.size();
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = j; i < n; ++i) r(i, j) = r(j, i);
        z[j] = r(j, j);
        wa[j] = qtb[j];
    }
    for (Eigen::Index j = 0; j < n; ++j) {
        const double dl = diag[ipvt[j]];
        if (dl != 0.0) {
            for (Eigen::Index k = j; k < n; ++k) sdiag[k] = 0.0;
            sdiag[j] = dl;
            double qtbpj = 0.0;
            for (Eigen::Index k = j; k < n; ++k) {
                if (sdiag[k] == 0.0) continue;
                double sin, cos;
                if (std::abs(r(k, k)) < std::abs(sdiag[k])) {
                    const double cotan = r(k, k) / sdiag[k];
                    sin = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
                    cos = sin * cotan;
                } else {
                    const double tan = sdiag[k] / r(k, k);
                    cos = 0.5 / std::sqrt(0.25 + 0.25 * tan * tan);
                    sin = cos * tan;
                }
                r(k, k) = cos * r(k, k) + sin * sdiag[k];
                const double temp = cos * wa[k] + sin * qtbpj;
                qtbpj = -sin * wa[k] + cos * qtbpj;
                wa[k] = temp;
                for (Eigen::Index i = k + 1; i < n; ++i) {
                    const double t = cos * r(i, k) + sin * sdiag[i];
                    sdiag[i] = -sin * r(i, k) + cos * sdiag[i];
                    r(i, k) = t;
                }
            }
        }
        sdiag[j] = r(j, j);
        r(j, j) = z[j];
    }
    // Singular S: the least-squares solution with the trailing components zero.
    Eigen::Index nsing = n;
    for (Eigen::Index j = 0; j < n; ++j) {
        if (sdiag[j] == 0.0 && nsing == n) nsing = j;
        if (nsing < n) wa[j] = 0.0;
    }
    for (Eigen::Index j = nsing - 1; j >= 0; --j) {
        double sum = 0.0;
        for (Eigen::Index i = j + 1; i < nsing; ++i) sum += r(i, j) * wa[i];
        wa[j] = (wa[j] - sum) / sdiag[j];
    }
    for (Eigen::Index j = 0; j < n; ++j) z[ipvt[j]] = wa[j];
}

// MINPACK lmpar: the parameter par for which the step x of min ||J x + f||^2 + par ||D x||^2
// has ||D x|| within 10 % of delta (or par = 0 when the Gauss-Newton step is short enough).
void lm_parameter(MatrixXd& r, const std::vector<int>& ipvt, const VectorXd& diag,
                  const VectorXd& qtb, double delta, double& par, VectorXd& x, VectorXd& sdiag,
                  VectorXd& wa1, VectorXd& wa2) {
    constexpr double dwarf = std::numeric_limits<double>::min();
    const Eigen::Index n = qtb.size();

    // The Gauss-Newton direction (least squares when R is singular).
    Eigen::Index nsing = n;
    for (Eigen::Index j = 0; j < n; ++j) {
        wa1[j] = qtb[j];
        if (r(j, j) == 0.0 && nsing == n) nsing = j;
        if (nsing < n) wa1[j] = 0.0;
    }
    for (Eigen::Index j = nsing - 1; j >= 0; --j) {
        wa1[j] /= r(j, j);
        const double temp = wa1[j];
        for (Eigen::Index i = 0; i < j; ++i) wa1[i] -= r(i, j) * temp;
    }
    for (Eigen::Index j = 0; j < n; ++j) x[ipvt[j]] = wa1[j];

    int iter = 0;
    wa2 = diag.cwiseProduct(x);
    double dxnorm = MinpackSums::norm(wa2);
    double fp = dxnorm - delta;
    if (fp <= 0.1 * delta) {
        par = 0.0;
        return;
    }

    // Lower bound parl of the zero of phi (when R has full rank), upper bound paru.
    double parl = 0.0;
    if (nsing >= n) {
        for (Eigen::Index j = 0; j < n; ++j) {
            const int l = ipvt[j];
            wa1[j] = diag[l] * (wa2[l] / dxnorm);
        }
        for (Eigen::Index j = 0; j < n; ++j) {
            double sum = 0.0;
            for (Eigen::Index i = 0; i < j; ++i) sum += r(i, j) * wa1[i];
            wa1[j] = (wa1[j] - sum) / r(j, j);
        }
        const double temp = MinpackSums::norm(wa1);
        parl = ((fp / delta) / temp) / temp;
    }
    for (Eigen::Index j = 0; j < n; ++j) {
        double sum = 0.0;
        for (Eigen::Index i = 0; i <= j; ++i) sum += r(i, j) * qtb[i];
        wa1[j] = sum / diag[ipvt[j]];
    }
    const double gnorm = MinpackSums::norm(wa1);
    double paru = gnorm / delta;
    if (paru == 0.0) paru = dwarf / std::min(delta, 0.1);

    par = std::max(par, parl);
    par = std::min(par, paru);
    if (par == 0.0) par = gnorm / dxnorm;

    while (true) {
        ++iter;
        if (par == 0.0) par = std::max(dwarf, 0.001 * paru);
        wa1 = std::sqrt(par) * diag;
        qr_solve(r, ipvt, wa1, qtb, x, sdiag, wa2);
        wa2 = diag.cwiseProduct(x);
        dxnorm = MinpackSums::norm(wa2);
        const double previous = fp;
        fp = dxnorm - delta;
        // Close enough, or par cannot move usefully, or the iteration limit.
        if (std::abs(fp) <= 0.1 * delta || (parl == 0.0 && fp <= previous && previous < 0.0) ||
            iter == 10)
            break;
        // Newton correction.
        for (Eigen::Index j = 0; j < n; ++j) {
            const int l = ipvt[j];
            wa1[j] = diag[l] * (wa2[l] / dxnorm);
        }
        for (Eigen::Index j = 0; j < n; ++j) {
            wa1[j] /= sdiag[j];
            const double temp = wa1[j];
            for (Eigen::Index i = j + 1; i < n; ++i) wa1[i] -= r(i, j) * temp;
        }
        const double temp = MinpackSums::norm(wa1);
        const double parc = ((fp / delta) / temp) / temp;
        if (fp > 0.0) parl = std::max(parl, par);
        if (fp < 0.0) paru = std::min(paru, par);
        par = std::max(parl, par + parc);
    }
}

// f: the residuals at x (already evaluated and finite), used as the current residuals from here
// on. Returns MINPACK's info: 1-8, or 0 when cancelled / -1 for a non-finite Jacobian.
int lmdif(Eigen::Index m, VectorXd& x, VectorXd& f, const LeastSquaresOptions& o, int maxfev,
          LeastSquaresBuffers& buf, Evaluator& ev, std::vector<int>& ipvt) {
    const Eigen::Index n = x.size();
    constexpr double epsmch = kEps;
    MatrixXd& fjac = buf.jacobian;
    fjac.resize(m, n);
    VectorXd& wa4 = buf.f_new;  // trial residuals
    wa4.resize(m);
    VectorXd& qtf_full = buf.qtf_full;
    VectorXd diag(n), qtf(n), wa1(n), wa2(n), wa3(n), sdiag(n), acnorm(n), rdiag(n), norm_work(n);
    ipvt.resize(static_cast<std::size_t>(n));

    int nfev = 1;  // the start
    double fnorm = MinpackSums::norm(f);
    if (o.progress) o.progress({0, ev.function_evaluations, 0.5 * fnorm * fnorm});
    double par = 0.0, delta = 0.0, xnorm = 0.0;
    bool first = true;

    while (true) {
        if (o.cancel && o.cancel->load()) return 0;
        ev.jacobian(x, f, nullptr, nullptr, o.lm_epsfcn, fjac);
        nfev += static_cast<int>(n);
        if (!all_finite(fjac)) return -1;

        qtf_full = f;  // becomes Q^T f in the factorisation; its first n entries are qtf
        qr_factor<MinpackSums>(fjac, true, ipvt.data(), rdiag, acnorm, norm_work, &qtf_full);

        // On the first iteration scale by the column norms and set the step bound.
        if (first) {
            for (Eigen::Index j = 0; j < n; ++j) diag[j] = acnorm[j] == 0.0 ? 1.0 : acnorm[j];
            wa3 = diag.cwiseProduct(x);
            xnorm = MinpackSums::norm(wa3);
            delta = 100.0 * xnorm;
            if (delta == 0.0) delta = 100.0;
        }

        // fjac's diagonal takes R's.
        for (Eigen::Index j = 0; j < n; ++j) {
            fjac(j, j) = rdiag[j];
            qtf[j] = qtf_full[j];
        }

        // The largest cosine between f and a column of J.
        double gnorm = 0.0;
        if (fnorm != 0.0) {
            for (Eigen::Index j = 0; j < n; ++j) {
                const int l = ipvt[static_cast<std::size_t>(j)];
                if (acnorm[l] == 0.0) continue;
                double sum = 0.0;
                for (Eigen::Index i = 0; i <= j; ++i) sum += fjac(i, j) * (qtf[i] / fnorm);
                gnorm = std::max(gnorm, std::abs(sum / acnorm[l]));
            }
        }
        if (gnorm <= o.lm_gtol) return 4;

        for (Eigen::Index j = 0; j < n; ++j) diag[j] = std::max(diag[j], acnorm[j]);

        while (true) {
            lm_parameter(fjac, ipvt, diag, qtf, delta, par, wa1, sdiag, wa2, wa3);
            wa1 = -wa1;
            wa2 = x + wa1;
            wa3 = diag.cwiseProduct(wa1);
            const double pnorm = MinpackSums::norm(wa3);
            if (first) delta = std::min(delta, pnorm);

            if (o.cancel && o.cancel->load()) return 0;
            ev.eval(wa2, wa4);
            ++nfev;
            const double fnorm1 = MinpackSums::norm(wa4);
            if (o.progress)
                o.progress({ev.jacobian_evaluations, ev.function_evaluations,
                            0.5 * fnorm1 * fnorm1});

            // Actual and predicted relative reductions (a non-finite trial counts as no
            // reduction at all).
            double actred = -1.0;
            if (0.1 * fnorm1 < fnorm) actred = 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm);
            for (Eigen::Index j = 0; j < n; ++j) {
                wa3[j] = 0.0;
                const double temp = wa1[ipvt[static_cast<std::size_t>(j)]];
                for (Eigen::Index i = 0; i <= j; ++i) wa3[i] += fjac(i, j) * temp;
            }
            const double temp1 = MinpackSums::norm(wa3) / fnorm;
            const double temp2 = (std::sqrt(par) * pnorm) / fnorm;
            const double prered = temp1 * temp1 + temp2 * temp2 / 0.5;
            const double dirder = -(temp1 * temp1 + temp2 * temp2);
            const double ratio = prered != 0.0 ? actred / prered : 0.0;

            if (ratio <= 0.25) {
                double temp = actred >= 0.0 ? 0.5 : 0.5 * dirder / (dirder + 0.5 * actred);
                if (0.1 * fnorm1 >= fnorm || temp < 0.1) temp = 0.1;
                delta = temp * std::min(delta, pnorm / 0.1);
                par /= temp;
            } else if (par == 0.0 || ratio >= 0.75) {
                delta = pnorm / 0.5;
                par *= 0.5;
            }

            if (ratio >= 1e-4) {  // a successful step
                x = wa2;
                wa2 = diag.cwiseProduct(x);
                f.swap(wa4);
                xnorm = MinpackSums::norm(wa2);
                fnorm = fnorm1;
                first = false;
            }

            const bool f_small = std::abs(actred) <= o.lm_ftol && prered <= o.lm_ftol &&
                                 0.5 * ratio <= 1.0;
            const bool x_small = delta <= o.lm_xtol * xnorm;
            if (f_small && x_small) return 3;
            if (x_small) return 2;
            if (f_small) return 1;
            if (nfev >= maxfev) return 5;
            if (std::abs(actred) <= epsmch && prered <= epsmch && 0.5 * ratio <= 1.0) return 6;
            if (delta <= epsmch * xnorm) return 7;
            if (gnorm <= epsmch) return 8;
            if (ratio >= 1e-4) break;
        }
    }
}

void run_lm(const ResidualFunction& fun, const SeparableResiduals* separable, Eigen::Index m,
            VectorXd x, VectorXd& f, const LeastSquaresOptions& o, LeastSquaresSummary& out,
            LeastSquaresBuffers& buf) {
    const int p = static_cast<int>(x.size());
    const int maxfev = o.lm_max_nfev > 0 ? o.lm_max_nfev : 200 * (p + 1);
    Evaluator ev(fun, separable, buf);
    ev.function_evaluations = 1;  // the start, evaluated by the caller
    std::vector<int> ipvt;
    const int info = lmdif(m, x, f, o, maxfev, buf, ev, ipvt);
    const MatrixXd& fjac = buf.jacobian;

    out.function_evaluations = ev.function_evaluations;
    out.jacobian_evaluations = ev.jacobian_evaluations;
    out.iterations = out.jacobian_evaluations;
    out.x = x;
    out.residuals = f;
    out.final_cost = 0.5 * f.squaredNorm();

    auto tol = [](double v) { return num::shortest(v); };
    switch (info) {
        case 1:
            out.termination = LeastSquaresTermination::ftol;
            out.message = "Both actual and predicted relative reductions in the sum of squares "
                          "are at most ftol=" + tol(o.lm_ftol) + ".";
            break;
        case 2:
            out.termination = LeastSquaresTermination::xtol;
            out.message = "The relative error between two consecutive iterates is at most xtol=" +
                          tol(o.lm_xtol) + ".";
            break;
        case 3:
            out.termination = LeastSquaresTermination::ftol_and_xtol;
            out.message = "Both actual and predicted relative reductions in the sum of squares "
                          "are at most ftol=" + tol(o.lm_ftol) +
                          " and the relative error between two consecutive iterates is at most "
                          "xtol=" + tol(o.lm_xtol) + ".";
            break;
        case 4:
            out.termination = LeastSquaresTermination::gtol;
            out.message = "The cosine of the angle between the residuals and any column of the "
                          "Jacobian is at most gtol=" + tol(o.lm_gtol) + " in absolute value.";
            break;
        case 5:
            out.termination = LeastSquaresTermination::max_evaluations;
            out.message = "The maximum number of function evaluations is exceeded (maxfev = " +
                          std::to_string(maxfev) + ").";
            break;
        case 6:
            out.termination = LeastSquaresTermination::tolerance_too_small;
            out.message = "ftol=" + tol(o.lm_ftol) +
                          " is too small: no further reduction in the sum of squares is possible.";
            break;
        case 7:
            out.termination = LeastSquaresTermination::tolerance_too_small;
            out.message = "xtol=" + tol(o.lm_xtol) +
                          " is too small: no further improvement in the approximate solution is "
                          "possible.";
            break;
        case 8:
            out.termination = LeastSquaresTermination::tolerance_too_small;
            out.message = "gtol=" + tol(o.lm_gtol) +
                          " is too small: the residuals are orthogonal to the columns of the "
                          "Jacobian to machine precision.";
            break;
        default:
            if (info == 0) {
                out.termination = LeastSquaresTermination::cancelled;
                out.message = "The fit was cancelled.";
            } else {
                out.termination = LeastSquaresTermination::not_finite;
                out.message = kJacobianNotFinite;
            }
            return;
    }
    out.success = info >= 1 && info <= 4;
    if (out.success && !(all_finite(f) && all_finite(x))) {
        out.success = false;
        out.termination = LeastSquaresTermination::not_finite;
        out.message = "The fit ended on parameter values whose residuals are not finite.";
    }
    if (!out.success || !o.compute_covariance) return;

    // (J^T J)^-1 from the final QR: J P = Q R, so (J^T J)^-1 = P R^-1 R^-T P^T.
    MatrixXd unscaled;
    const MatrixXd R = fjac.topRows(p).triangularView<Eigen::Upper>();
    bool singular = false;
    for (int i = 0; i < p; ++i)
        if (R(i, i) == 0.0) singular = true;
    if (!singular) {
        const MatrixXd inv_r =
            R.triangularView<Eigen::Upper>().solve(MatrixXd::Identity(p, p));
        MatrixXd permuted(p, p);
        for (int i = 0; i < p; ++i) permuted.row(ipvt[static_cast<std::size_t>(i)]) = inv_r.row(i);
        unscaled = permuted * permuted.transpose();
    }
    out.covariance = scale_covariance(unscaled, 2.0 * out.final_cost, static_cast<std::size_t>(m),
                                      static_cast<std::size_t>(p), &out.covariance_estimated);
}

// scipy's find_active_constraints(x, lb, ub, rtol), as indices.
std::vector<std::size_t> active_bounds(const VectorXd& x, const VectorXd& lb, const VectorXd& ub,
                                       double rtol) {
    std::vector<std::size_t> out;
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const double lower_dist = x[i] - lb[i];
        const double upper_dist = ub[i] - x[i];
        const bool lower = std::isfinite(lb[i]) &&
                           lower_dist <= std::min(upper_dist, rtol * std::max(1.0, std::abs(lb[i])));
        const bool upper = std::isfinite(ub[i]) &&
                           upper_dist <= std::min(lower_dist, rtol * std::max(1.0, std::abs(ub[i])));
        if (lower || upper) out.push_back(static_cast<std::size_t>(i));
    }
    return out;
}

LeastSquaresSummary refuse(LeastSquaresSummary out, std::string message, int parameter = -1) {
    out.termination = LeastSquaresTermination::refused;
    out.success = false;
    out.message = std::move(message);
    out.refused_parameter = parameter;
    return out;
}

}  // namespace

std::string LeastSquaresOptions::validate() const {
    auto bad_tol = [](double t) { return !(t >= 0.0) || !std::isfinite(t); };
    if (bad_tol(trf_ftol) || bad_tol(trf_xtol) || bad_tol(trf_gtol))
        return "The trust-region tolerances ftol, xtol and gtol must be finite and not negative.";
    if (trf_ftol < kEps && trf_xtol < kEps && trf_gtol < kEps)
        return "At least one of the trust-region tolerances ftol, xtol and gtol must be at least "
               "the machine epsilon.";
    if (bad_tol(lm_ftol) || bad_tol(lm_xtol) || bad_tol(lm_gtol))
        return "The Levenberg-Marquardt tolerances ftol, xtol and gtol must be finite and not "
               "negative.";
    if (trf_max_nfev < 0 || lm_max_nfev < 0)
        return "The evaluation limits must be positive (or 0 for the default).";
    if (!(lm_epsfcn >= 0.0) || !std::isfinite(lm_epsfcn))
        return "The Levenberg-Marquardt step parameter epsfcn must be finite and not negative.";
    return {};
}

int LeastSquaresSummary::total_evaluations() const {
    return function_evaluations + static_cast<int>(x.size()) * jacobian_evaluations;
}

Eigen::MatrixXd covariance_from_jacobian(const Eigen::MatrixXd& jacobian) {
    const Eigen::Index n = jacobian.rows();
    const Eigen::Index p = jacobian.cols();
    if (p == 0 || n == 0) return {};
    // Same singular values and V as J's own SVD; the QR first keeps the rotations short.
    MatrixXd small;
    if (n > p) {
        MatrixXd qr = jacobian;
        VectorXd rdiag, work;
        qr_factor_with_rhs(qr, p, rdiag, work);
        small = qr.topRows(p).triangularView<Eigen::StrictlyUpper>();
        small.diagonal() = rdiag;
    } else {
        // Zero rows keep the one-sided rotations square: same singular values, V and rank.
        small = MatrixXd::Zero(p, p);
        small.topRows(n) = jacobian;
    }
    SmallSvd svd;
    svd.compute(small);
    const VectorXd& s = svd.singular_values();
    const double threshold = kEps * static_cast<double>(std::max(n, p)) * s[0];
    MatrixXd c = MatrixXd::Zero(p, p);
    const auto V = svd.v();
    for (Eigen::Index k = 0; k < s.size(); ++k)
        if (s[k] > threshold) c += V.col(k) * V.col(k).transpose() / (s[k] * s[k]);
    return c;
}

Eigen::MatrixXd scale_covariance(const Eigen::MatrixXd& c, double ssr, std::size_t n,
                                 std::size_t p, bool* estimated) {
    const auto pp = static_cast<Eigen::Index>(p);
    bool ok = c.rows() == pp && c.cols() == pp && n > p;
    MatrixXd out;
    if (ok) {
        out = c * (ssr / static_cast<double>(n - p));
        if (out.array().isNaN().any()) ok = false;
    }
    if (!ok) out = MatrixXd::Constant(pp, pp, kInf);
    if (estimated) *estimated = ok;
    return out;
}

LeastSquaresSummary solve_least_squares(const ResidualFunction& residuals, std::size_t n,
                                        const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                                        const Eigen::VectorXd& upper,
                                        const LeastSquaresOptions& options,
                                        const SeparableResiduals* separable,
                                        LeastSquaresBuffers* buffers) {
    LeastSquaresSummary out;
    out.x = x0;
    const Eigen::Index p = x0.size();
    const auto m = static_cast<Eigen::Index>(n);

    if (std::string why = options.validate(); !why.empty()) return refuse(out, why);
    if (!residuals) return refuse(out, "No residual function was given.");
    if (separable) {
        bool ok = separable->term && separable->term_of_param.size() == static_cast<std::size_t>(p);
        ok = ok && (!separable->unit || separable->unit_param.size() == separable->term_count);
        // Each factor must be a parameter of its own term.
        for (std::size_t k = 0; ok && k < separable->unit_param.size(); ++k) {
            const std::ptrdiff_t j = separable->unit_param[k];
            ok = j < static_cast<std::ptrdiff_t>(p) &&
                 (j < 0 || separable->term_of_param[static_cast<std::size_t>(j)] == k);
        }
        for (std::size_t k : separable->term_of_param) ok = ok && k < separable->term_count;
        if (!ok) return refuse(out, "The term layout does not match the parameters.");
    }
    if (p == 0) return refuse(out, "There is no parameter to fit.");
    if (n == 0) return refuse(out, "There is no data point to fit.");
    if ((lower.size() != 0 && lower.size() != p) || (upper.size() != 0 && upper.size() != p))
        return refuse(out, "The bounds must have one entry per parameter (" + std::to_string(p) +
                               ").");
    const VectorXd lb = lower.size() ? lower : VectorXd::Constant(p, -kInf);
    const VectorXd ub = upper.size() ? upper : VectorXd::Constant(p, kInf);

    for (Eigen::Index i = 0; i < p; ++i) {
        if (std::isnan(lb[i]) || std::isnan(ub[i]))
            return refuse(out, "A bound of " + param_name(options, i) + " is not a number.",
                          static_cast<int>(i));
        if (!(lb[i] < ub[i]))
            return refuse(out,
                          "Each lower bound must be strictly less than each upper bound: " +
                              param_name(options, i) + " has " + num::shortest(lb[i]) +
                              " to " + num::shortest(ub[i]) + ".",
                          static_cast<int>(i));
        if (!std::isfinite(x0[i]))
            return refuse(out, "The start value of " + param_name(options, i) +
                                   " is not finite (" + num::shortest(x0[i]) + ").",
                          static_cast<int>(i));
    }
    bool bounded = false;
    for (Eigen::Index i = 0; i < p; ++i)
        if (std::isfinite(lb[i]) || std::isfinite(ub[i])) bounded = true;

    LeastSquaresMethod method = options.method;
    if (method == LeastSquaresMethod::automatic)
        method = bounded ? LeastSquaresMethod::trust_region_reflective
                         : LeastSquaresMethod::levenberg_marquardt;
    out.method = method;

    VectorXd x = x0;
    if (method == LeastSquaresMethod::levenberg_marquardt) {
        if (bounded)
            return refuse(out, "The Levenberg-Marquardt method does not support bounds.");
        if (p > m)
            return refuse(out, "Improper input: the number of parameters (" + std::to_string(p) +
                                   ") must not exceed the number of data points (" +
                                   std::to_string(n) + ").");
    } else {
        for (Eigen::Index i = 0; i < p; ++i)
            if (!(x0[i] >= lb[i] && x0[i] <= ub[i]))
                return refuse(out,
                              "x0 is infeasible: the start value " + num::shortest(x0[i]) +
                                  " of " + param_name(options, i) + " lies outside its bounds " +
                                  num::shortest(lb[i]) + " to " + num::shortest(ub[i]) + ".",
                              static_cast<int>(i));
        // A start on a bound is accepted and moved just inside, as the method needs.
        make_strictly_feasible(x, lb, ub, 1e-10);
        out.x = x;
    }

    LeastSquaresBuffers own;
    LeastSquaresBuffers& buf = buffers ? *buffers : own;
    VectorXd& f = buf.f;
    f.resize(m);
    residuals(x.data(), f.data());
    out.initial_cost = 0.5 * f.squaredNorm();
    if (!all_finite(f)) {
        out.function_evaluations = 1;
        out.residuals = f;
        return refuse(out, "Residuals are not finite in the initial point.");
    }

    if (method == LeastSquaresMethod::levenberg_marquardt) {
        run_lm(residuals, separable, m, x, f, options, out, buf);
    } else {
        run_trf(residuals, separable, m, x, f, lb, ub, options, out, buf);
        out.at_bound = active_bounds(out.x, lb, ub, options.trf_xtol);
    }
    return out;
}

}  // namespace varelix
