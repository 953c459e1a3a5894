// Gaussian mixture by expectation-maximisation as scikit-learn fits it: responsibilities
// started from one seeded k-means run, covariances regularised by 1e-6 on the diagonal, at
// most 100 iterations, stopping when the mean log-likelihood changes by less than 1e-3; each
// point takes its most probable component after a final E step.
#include <cmath>
#include <limits>
#include <numbers>

#include <Eigen/Cholesky>
#include <Eigen/Dense>

#include "core/analysis/cluster_support.h"
#include "core/base/error.h"

namespace varelix {
namespace {

enum class CovType { Full, Tied, Diag, Spherical };

// Added to each variance so that a component resting on one point, whose own covariance is zero,
// can still be factorised.
constexpr double kRegCovar = 1e-6;
constexpr double kTol = 1e-3;
constexpr int kMaxIter = 100;

const char* const kIllDefined =
    "Fitting the mixture model failed because some components have ill-defined empirical covariance "
    "(for instance caused by singleton or collapsed samples). Try to decrease the number of components, "
    "or increase reg_covar.";

using Matrix = Eigen::MatrixXd;

// The type decides which precision field is in use: prec_chol for full and tied, prec_diag for
// diag and spherical. After estimate the weights are raw responsibility sums, so a caller must
// normalise them before the next weighted_log_prob.
struct Mixture {
    CovType type;
    Eigen::VectorXd weights;       // k
    Matrix means;                  // k x d
    std::vector<Matrix> prec_chol; // full: k of d x d; tied: 1 of d x d
    Matrix prec_diag;              // diag: k x d; spherical: k x 1 (the Cholesky factors)
};

// Factors cov as L L^T and returns P = L^-T, so P P^T is the inverse of cov. For a 1 x 1 cov of 4,
// L is 2 and P is 0.5. A covariance that is not positive definite throws.
Matrix upper_precision(const Matrix& cov) {
    Eigen::LLT<Matrix> llt(cov);
    if (llt.info() != Eigen::Success) throw Error(kIllDefined);
    const Matrix l = llt.matrixL();
    if ((l.diagonal().array() <= 0.0).any()) throw Error(kIllDefined);
    // (L^-1)^T, so that |(x - mu) P|^2 is the Mahalanobis distance.
    return l.triangularView<Eigen::Lower>().solve(Matrix::Identity(cov.rows(), cov.cols())).transpose();
}

// The M step: parameters from responsibilities (n x k). `weights` are left as nk.
void estimate(const Matrix& x, const Matrix& resp, Mixture& m) {
    const Eigen::Index n = x.rows(), d = x.cols(), k = resp.cols();
    // The small addition keeps the divisions below finite for a component that no point belongs
    // to.
    const Eigen::VectorXd nk = resp.colwise().sum().transpose().array() + 10 * std::numeric_limits<double>::epsilon();
    m.weights = nk;
    m.means = (resp.transpose() * x).array().colwise() / nk.array();
    m.prec_chol.clear();
    switch (m.type) {
    case CovType::Full:
        for (Eigen::Index c = 0; c < k; ++c) {
            const Matrix diff = x.rowwise() - m.means.row(c);
            Matrix cov = (diff.array().colwise() * resp.col(c).array()).matrix().transpose() * diff / nk(c);
            cov.diagonal().array() += kRegCovar;
            m.prec_chol.push_back(upper_precision(cov));
        }
        break;
    case CovType::Tied: {
        // Total scatter minus the scatter of the means, which holds because the responsibilities
        // of each point sum to 1. For points 0 and 2 with one component, 4 - 2 * 1 = 2, and
        // dividing by 2 gives variance 1.
        Matrix cov = x.transpose() * x - m.means.transpose() * nk.asDiagonal() * m.means;
        cov /= nk.sum();
        cov.diagonal().array() += kRegCovar;
        m.prec_chol.push_back(upper_precision(cov));
        break;
    }
    case CovType::Diag:
    case CovType::Spherical: {
        const Matrix avg_x2 = (resp.transpose() * x.array().square().matrix()).array().colwise() / nk.array();
        const Matrix avg_xm = m.means.array() * ((resp.transpose() * x).array().colwise() / nk.array());
        // Since avg_xm is the squared mean, this reduces to the mean of squares minus the squared
        // mean. Points 0 and 2 in one component give 2 - 2 + 1 = 1, plus the regularisation.
        Matrix var = avg_x2.array() - 2.0 * avg_xm.array() + m.means.array().square() + kRegCovar;
        // Averages the column variances into a k x 1 matrix. The eval is required because var is
        // both read and resized by this assignment.
        if (m.type == CovType::Spherical) var = var.rowwise().mean().eval();
        if ((var.array() <= 0.0).any()) throw Error(kIllDefined);
        m.prec_diag = var.array().rsqrt();
        break;
    }
    }
    (void)n;
    (void)d;
}

// Weighted log densities (n x k): log weight + log N(x | component).
Matrix weighted_log_prob(const Matrix& x, const Mixture& m) {
    const Eigen::Index n = x.rows(), d = x.cols(), k = m.means.rows();
    Matrix lp(n, k);
    Eigen::VectorXd log_det(k);
    switch (m.type) {
    case CovType::Full:
    case CovType::Tied:
        for (Eigen::Index c = 0; c < k; ++c) {
            const Matrix& p = m.prec_chol[m.type == CovType::Full ? c : 0];
            const Matrix y = (x * p).rowwise() - m.means.row(c) * p;
            lp.col(c) = y.rowwise().squaredNorm();
            // P is triangular, so its log determinant is the sum of the logs of its diagonal,
            // which is -0.5 times the log determinant of the covariance.
            log_det(c) = p.diagonal().array().log().sum();
        }
        break;
    case CovType::Diag:
    case CovType::Spherical:
        for (Eigen::Index c = 0; c < k; ++c) {
            Eigen::RowVectorXd prec = m.type == CovType::Diag ? Eigen::RowVectorXd(m.prec_diag.row(c).array().square())
                                                              : Eigen::RowVectorXd::Constant(d, m.prec_diag(c, 0) * m.prec_diag(c, 0));
            lp.col(c) = ((x.rowwise() - m.means.row(c)).array().square().rowwise() * prec.array()).rowwise().sum();
            log_det(c) = m.type == CovType::Diag ? m.prec_diag.row(c).array().log().sum()
                                                 : static_cast<double>(d) * std::log(m.prec_diag(c, 0));
        }
        break;
    }
    const double c0 = static_cast<double>(d) * std::log(2.0 * std::numbers::pi);
    // Until here lp holds squared Mahalanobis distances; now they become log densities in place.
    // The logarithm needs positive weights, which the small addition to nk in estimate provides.
    for (Eigen::Index c = 0; c < k; ++c)
        lp.col(c) = (-0.5 * (lp.col(c).array() + c0) + log_det(c) + std::log(m.weights(c))).matrix();
    return lp;
}

// The E step: log responsibilities in place of the weighted log densities; returns the mean
// log-likelihood.
double e_step(const Matrix& x, const Mixture& m, Matrix& log_resp) {
    log_resp = weighted_log_prob(x, m);
    double total = 0.0;
    for (Eigen::Index i = 0; i < log_resp.rows(); ++i) {
        const double top = log_resp.row(i).maxCoeff();
        // Taking out the largest term first avoids underflow. For -1000 and -1001, exp of either
        // is 0, but top + log(1 + 0.368) gives -999.687, and the row becomes -0.313 and -1.313,
        // that is, probabilities 0.731 and 0.269.
        const double lse = std::isfinite(top) ? top + std::log((log_resp.row(i).array() - top).exp().sum()) : top;
        log_resp.row(i).array() -= lse;
        total += lse;
    }
    return total / static_cast<double>(x.rows());
}

}  // namespace

std::vector<int> gaussian_mixture_clusters(const PointMatrix& points, const ParamMap& params, const ClusterRun& run) {
    using namespace cluster_detail;
    check_points(points);
    const Eigen::Index n = points.rows();
    // When both names are given, n_components wins; with neither, it is the name passed on for the
    // lookup.
    const char* key = params.find("n_components") ? "n_components" : params.find("n_clusters") ? "n_clusters" : "n_components";
    const auto k = static_cast<int>(count_param(params, key, "_p0", 3, 1, n, true));
    Mixture m;
    m.type = CovType::Full;
    if (const ParamValue* v = params.find("covariance_type")) {
        const std::string t = param_choice("covariance_type", *v, {"full", "tied", "diag", "spherical"});
        m.type = t == "full" ? CovType::Full : t == "tied" ? CovType::Tied : t == "diag" ? CovType::Diag : CovType::Spherical;
    }
    NumpyRandom rng(seed_param(params));
    const std::vector<int> init = kmeans_fit(points, k, 1, rng, run).labels;

    const Matrix x = points;
    Matrix resp = Matrix::Zero(n, k);
    // Each point starts wholly in its k-means cluster, so component c begins as cluster c.
    for (Eigen::Index i = 0; i < n; ++i) resp(i, init[i]) = 1.0;
    estimate(x, resp, m);
    m.weights /= static_cast<double>(n);

    Matrix log_resp;
    // Minus infinity makes the first difference infinite, so the loop runs at least twice.
    double bound = -std::numeric_limits<double>::infinity();
    for (int it = 1; it <= kMaxIter; ++it) {
        const double prev = bound;
        bound = e_step(x, m, log_resp);
        estimate(x, log_resp.array().exp().matrix(), m);
        m.weights /= m.weights.sum();
        if (std::fabs(bound - prev) < kTol) break;
    }
    // The loop ends with an M step, so the parameters are newer than log_resp and the
    // responsibilities must be computed once more.
    e_step(x, m, log_resp);
    std::vector<int> labels(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        Eigen::Index best = 0;
        log_resp.row(i).maxCoeff(&best);
        // The component index is the label and is not renumbered, so a component that is no
        // point's best choice leaves a gap.
        labels[i] = static_cast<int>(best);
    }
    return labels;
}

}  // namespace varelix
