// Spectral clustering: an affinity between points (the k-nearest-neighbour graph, each point
// its own neighbour, made symmetric as (A + A^T) / 2; or the RBF kernel exp(-gamma |x - y|^2)),
// the leading eigenvectors of its normalised Laplacian divided by the square-root degrees,
// each vector's sign fixed by its largest entry, and k-means (10 seedings) on those rows.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <Eigen/Eigenvalues>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Spectra/MatOp/DenseSymShiftSolve.h>
#include <Spectra/SymEigsShiftSolver.h>

#include "core/analysis/cluster_support.h"
#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

using Matrix = Eigen::MatrixXd;
using Sparse = Eigen::SparseMatrix<double>;

// A dense kernel matrix of more points would need gigabytes.
constexpr Eigen::Index kMaxDensePoints = 10000;
// Below this size the full eigen-decomposition is cheap and exact.
constexpr Eigen::Index kDirectEigenPoints = 400;

// (L - sigma I)^-1 for Spectra's shift-invert mode, by a sparse LDL^T factorisation: L + I of
// a normalised Laplacian is positive definite, and LDL^T is several times faster than LU.
class SparseSpdShiftSolve {
public:
    using Scalar = double;
    explicit SparseSpdShiftSolve(const Sparse& m) : m_(m) {}
    Eigen::Index rows() const { return m_.rows(); }
    Eigen::Index cols() const { return m_.cols(); }
    void set_shift(double sigma) {
        Sparse identity(m_.rows(), m_.cols());
        identity.setIdentity();
        ldlt_.compute(m_ - sigma * identity);
        if (ldlt_.info() != Eigen::Success)
            throw Error("Spectral clustering failed: the affinity graph's Laplacian could not be factorised");
    }
    void perform_op(const double* in, double* out) const {
        Eigen::Map<Eigen::VectorXd>(out, m_.rows()) = ldlt_.solve(Eigen::Map<const Eigen::VectorXd>(in, m_.rows()));
    }

private:
    const Sparse& m_;
    Eigen::SimplicialLDLT<Sparse> ldlt_;
};

// The k eigenvectors of the smallest eigenvalues of the symmetric matrix `lap`, in ascending
// order of eigenvalue; `start` is the Lanczos start vector.
template <class Mat, class ShiftOp>
Matrix smallest_eigenvectors(const Mat& lap, int k, const Eigen::VectorXd& start) {
    const Eigen::Index n = lap.rows();
    if (n > kDirectEigenPoints && k + 1 < n) {
        // Shift-invert about -1: (L + I)^-1 is positive definite and its largest eigenvalues
        // are L's smallest, well apart from the rest.
        ShiftOp op(lap);
        const Eigen::Index ncv = std::min<Eigen::Index>(n, std::max<Eigen::Index>(2 * k + 1, 20));
        Spectra::SymEigsShiftSolver<ShiftOp> eigs(op, k, ncv, -1.0);
        eigs.init(start.data());
        eigs.compute(Spectra::SortRule::LargestMagn, 1000, 1e-10);
        if (eigs.info() == Spectra::CompInfo::Successful) {
            const Eigen::VectorXd values = eigs.eigenvalues();
            const Matrix vectors = eigs.eigenvectors();
            std::vector<Eigen::Index> order(values.size());
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](auto a, auto b) { return values(a) < values(b); });
            Matrix out(n, k);
            for (int c = 0; c < k; ++c) out.col(c) = vectors.col(order[c]);
            return out;
        }
        if (n > 4 * kMaxDensePoints / 10)
            throw Error("Spectral clustering failed: the eigenvectors of the affinity graph did not converge");
    }
    const Eigen::SelfAdjointEigenSolver<Matrix> solver{Matrix(lap)};
    if (solver.info() != Eigen::Success)
        throw Error("Spectral clustering failed: the eigenvectors of the affinity graph did not converge");
    return solver.eigenvectors().leftCols(k);
}

// Normalised Laplacian I - D^-1/2 (A - diag A) D^-1/2 in place of the affinity; the square-root
// degrees (1 for an isolated point) go to `dd`.
template <class Mat>
void normalise_laplacian(Mat& a, Eigen::VectorXd& dd) {
    const Eigen::Index n = a.rows();
    dd = Eigen::VectorXd::Zero(n);
    for (Eigen::Index j = 0; j < a.outerSize(); ++j)
        for (typename Mat::InnerIterator it(a, j); it; ++it)
            if (it.row() != it.col()) dd(it.row()) += it.value();
    dd = (dd.array() == 0.0).select(1.0, dd.array().sqrt());
    for (Eigen::Index j = 0; j < a.outerSize(); ++j)
        for (typename Mat::InnerIterator it(a, j); it; ++it)
            it.valueRef() = it.row() == it.col() ? 1.0 : -it.value() / (dd(it.row()) * dd(it.col()));
}

}  // namespace

std::vector<int> spectral_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const Eigen::Index n = points.rows();
    const auto k = static_cast<int>(count_param(params, "n_clusters", "_p0", 3, 1, n, true));
    std::string affinity = "nearest_neighbors";
    if (const ParamValue* v = params.find("affinity")) affinity = param_choice("affinity", *v, {"nearest_neighbors", "rbf"});
    NumpyRandom rng(seed_param(params));

    Matrix vectors;
    Eigen::VectorXd dd;
    if (affinity == "nearest_neighbors") {
        const auto nn = static_cast<std::size_t>(count_param(params, "n_neighbors", "_p1", 10, 1, n, true));
        const KdTree tree(points);
        std::vector<std::vector<std::uint32_t>> near(static_cast<std::size_t>(n));
        std::vector<std::vector<double>> d2(worker_count(run.threads));
        run_parallel(
            near.size(),
            [&](std::size_t i, std::size_t w) { tree.nearest(points.row(static_cast<Eigen::Index>(i)).data(), nn, near[i], d2[w]); },
            run);
        std::vector<Eigen::Triplet<double>> entries;
        entries.reserve(2 * nn * static_cast<std::size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i) {
            for (std::uint32_t j : near[static_cast<std::size_t>(i)]) {
                entries.emplace_back(static_cast<int>(i), static_cast<int>(j), 0.5);
                entries.emplace_back(static_cast<int>(j), static_cast<int>(i), 0.5);
            }
        }
        Sparse a(n, n);
        a.setFromTriplets(entries.begin(), entries.end());
        a.makeCompressed();
        normalise_laplacian(a, dd);
        Eigen::VectorXd start(n);
        for (Eigen::Index i = 0; i < n; ++i) start(i) = -1.0 + 2.0 * rng.uniform();
        vectors = smallest_eigenvectors<Sparse, SparseSpdShiftSolve>(a, k, start);
    } else {
        double gamma = 1.0;
        if (const ParamValue* g = params.find("gamma")) {
            gamma = param_double("gamma", *g);
            if (!(gamma >= 0.0) || !std::isfinite(gamma))
                throw Error("gamma must be a finite number of at least 0 (got " + describe_param(*g) + ")");
        }
        if (n > kMaxDensePoints)
            throw Error("affinity 'rbf' handles at most " + num::integer(kMaxDensePoints) + " points (got " + num::integer(n) + ")");
        Matrix a(n, n);
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index j = 0; j <= i; ++j) a(i, j) = a(j, i) = std::exp(-gamma * (points.row(i) - points.row(j)).squaredNorm());
        dd = (a.rowwise().sum() - a.diagonal()).eval();
        dd = (dd.array() == 0.0).select(1.0, dd.array().sqrt());
        for (Eigen::Index j = 0; j < n; ++j)
            for (Eigen::Index i = 0; i < n; ++i) a(i, j) = i == j ? 1.0 : -a(i, j) / (dd(i) * dd(j));
        Eigen::VectorXd start(n);
        for (Eigen::Index i = 0; i < n; ++i) start(i) = -1.0 + 2.0 * rng.uniform();
        vectors = smallest_eigenvectors<Matrix, Spectra::DenseSymShiftSolve<double>>(a, k, start);
    }

    PointMatrix maps = vectors.array().colwise() / dd.array();
    for (int c = 0; c < k; ++c) {
        Eigen::Index at = 0;
        maps.col(c).cwiseAbs().maxCoeff(&at);
        if (maps(at, c) < 0.0) maps.col(c) *= -1.0;
    }
    return kmeans_fit(maps, k, 10, rng, run).labels;
}

}  // namespace varelix
