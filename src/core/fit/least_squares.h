#pragma once
// Non-linear least squares: minimise SSR(q) = sum_i r_i(q)^2 over the parameter vector q,
// optionally subject to lower <= q <= upper, with a forward-difference Jacobian.
//
// Two methods:
//  - trust-region reflective (Branch, Coleman & Li 1999), our own implementation on Eigen,
//    following scipy.optimize.least_squares(method="trf") with the dense 'exact' trust-region
//    solver: Coleman-Li scaling, reflective steps, x_scale 1, linear loss, stopping rules
//    ftol / xtol / gtol, and at most max_nfev evaluations not counting the Jacobian ones.
//  - Levenberg-Marquardt, for problems without a finite bound: MINPACK's lmdif step for step
//    (its QR with column pivoting, lmpar, qrsolv and stopping rules), our own on Eigen, as
//    scipy.optimize.leastsq / curve_fit run it.
// `automatic` picks the trust-region method when at least one bound is finite, else LM.
//
// The residual function fills a caller-owned vector r (length n) from q (length p) and must
// not allocate or keep the pointers; it is called only from the calling thread. Non-finite
// residuals at a trial step are allowed after the start (both methods shrink the step); a
// non-finite Jacobian ends the run with a failure. Nothing here throws for a bad problem:
// refusals and failures come back in the summary with `success` false and a message for the
// user. Every run is bounded by its evaluation limit.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace varelix {

// r = residuals at q; q has p values, r has room for n.
using ResidualFunction = std::function<void(const double* q, double* r)>;

enum class LeastSquaresMethod { automatic, trust_region_reflective, levenberg_marquardt };

// How the run ended.
enum class LeastSquaresTermination {
    gtol,                 // scaled gradient below gtol (LM: cosine below gtol)
    ftol,                 // relative reduction of the cost below ftol
    xtol,                 // relative step below xtol
    ftol_and_xtol,        // both of the two above
    max_evaluations,      // evaluation limit reached: failure
    tolerance_too_small,  // LM info 6-8: no further progress possible at the tolerances: failure
    not_finite,           // non-finite Jacobian, or LM ended on non-finite residuals: failure
    cancelled,            // the cancel flag was raised: failure
    refused,              // invalid problem, nothing was run (or only the start evaluated)
};

// Reported to the optional progress callback once per iteration (trust-region method) or per
// residual evaluation outside the Jacobian (LM). It cannot change the run.
struct LeastSquaresProgress {
    int iteration = 0;             // LM: Jacobians computed so far
    int function_evaluations = 0;
    double cost = 0.0;  // 0.5 * SSR at the current point
};

struct LeastSquaresOptions {
    LeastSquaresMethod method = LeastSquaresMethod::automatic;

    // Trust-region reflective.
    double trf_ftol = 1e-8;
    double trf_xtol = 1e-8;
    double trf_gtol = 1e-8;
    // Evaluations not counting the Jacobian ones; 0 means 100 * p.
    int trf_max_nfev = 0;

    // Levenberg-Marquardt.
    double lm_ftol = 1.49012e-8;
    double lm_xtol = 1.49012e-8;
    double lm_gtol = 0.0;
    // All evaluations, the Jacobian ones included (MINPACK's count); 0 means 200 * (p + 1).
    // MINPACK tests the limit after each step, so a failing run may pass it by fewer than p.
    int lm_max_nfev = 0;
    // Forward-difference step sqrt(max(epsfcn, eps)) * |q_i| (sqrt(eps) where q_i is 0).
    double lm_epsfcn = 2.220446049250313e-16;

    bool compute_covariance = true;
    // Read by fit_model: true hands the solver the model's term structure (SeparableResiduals,
    // below) so a Jacobian column differences only its own Component; false differences the
    // whole model, as scipy does. The fits agree to rounding.
    bool separable_jacobian = true;

    // Names used in refusal messages, in flat order; "parameter i" (1-based) where absent.
    std::vector<std::string> parameter_names;
    // Optional, preferred to parameter_names: the name of parameter i (0-based), asked for only
    // when a message needs it, so a caller need not build names for fits that run.
    std::function<std::string(std::size_t)> parameter_name;

    std::function<void(const LeastSquaresProgress&)> progress;  // optional
    const std::atomic<bool>* cancel = nullptr;                  // optional; checked per iteration

    // Empty when the options are usable, else what is wrong (one sentence).
    std::string validate() const;
};

struct LeastSquaresSummary {
    LeastSquaresMethod method = LeastSquaresMethod::automatic;  // the method that ran
    LeastSquaresTermination termination = LeastSquaresTermination::refused;
    bool success = false;  // a stopping rule was met
    std::string message;   // how it ended, in words; the error text when !success
    // For refusals about one parameter (bounds, start value): its 0-based index, else -1.
    int refused_parameter = -1;

    int iterations = 0;
    // Not counting those for the Jacobian (scipy's nfev for TRF; for LM MINPACK's calls with
    // iflag 1, without the start check made before it).
    int function_evaluations = 0;
    int jacobian_evaluations = 0;  // each costs p further function evaluations (or their
                                   // single-term equivalent, see SeparableResiduals)
    int total_evaluations() const;  // function_evaluations + p * jacobian_evaluations

    double initial_cost = 0.0;  // 0.5 * SSR at the (nudged) start
    double final_cost = 0.0;    // 0.5 * SSR at the solution
    double ssr() const { return 2.0 * final_cost; }

    Eigen::VectorXd x;          // the solution (the start when refused)
    Eigen::VectorXd residuals;  // at x (empty when refused before evaluating)

    // p x p, already multiplied by SSR / (n - p); every entry +inf when n <= p, when it cannot
    // be estimated, or when it would hold a NaN. Empty when not computed.
    Eigen::MatrixXd covariance;
    bool covariance_estimated = false;  // false when the +inf fill was used

    // Trust-region method: the 0-based indices, ascending, of the parameters that ended on a
    // finite bound, as scipy's active_mask finds them: x_i - lb_i <= xtol * max(1, |lb_i|)
    // (and nearer the lower than the upper bound), or likewise at the upper bound. The method
    // keeps x strictly inside, so "on" means within that distance. Empty for LM (no bounds)
    // and when refused.
    std::vector<std::size_t> at_bound;
};

// Storage for the n-sized and n x p work arrays of a run. A caller that solves problems of one
// size again and again passes the same buffers each time, so those arrays are allocated once;
// the run does not depend on what they held. One run at a time may use them.
struct LeastSquaresBuffers {
    Eigen::VectorXd f, f_new, f_work, qtf_full;
    Eigen::MatrixXd jacobian, jacobian_aug, term_values, unit_values;
    std::vector<char> has_unit;
};

// Optional structure of the residuals: r(q) = sum_k t_k(q) - data, where term k depends only on
// the parameters i with term_of_param[i] == k. `term` writes t_k(q) (n values). The
// methods then form Jacobian column i from term term_of_param[i] alone (the same forward
// difference with each method's step, without re-evaluating the other terms): one Jacobian costs
// term_count + p single-term evaluations instead of p full ones.
struct SeparableResiduals {
    std::size_t term_count = 0;
    std::vector<std::size_t> term_of_param;  // p entries, each < term_count
    std::function<void(std::size_t term, const double* q, double* out)> term;
    // Optional, for terms of the form t_k(q) = q[unit_param[k]] * u_k(q) with u_k independent
    // of that factor (bit for bit as `term` computes it): `unit` writes u_k and returns true, or
    // returns false when term k has no such form at q. The Jacobian then takes t_k and the
    // factor's column from u_k, one single-term evaluation instead of two, with the same bits.
    std::function<bool(std::size_t term, const double* q, double* out)> unit;
    std::vector<std::ptrdiff_t> unit_param;  // term_count entries with `unit`; -1: no such form
};

// Solves the problem. lower / upper have p entries (use -inf / +inf for an open side); empty
// vectors mean unbounded. n = number of residuals. `buffers` (optional) holds the large work
// arrays between runs.
LeastSquaresSummary solve_least_squares(const ResidualFunction& residuals, std::size_t n,
                                        const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                                        const Eigen::VectorXd& upper,
                                        const LeastSquaresOptions& options = {},
                                        const SeparableResiduals* separable = nullptr,
                                        LeastSquaresBuffers* buffers = nullptr);

// Covariance rules shared by the methods.
// From a Jacobian (n x p): thin SVD J = U S V^T, singular values <= eps * max(n, p) * s_max
// dropped, C = V S^-2 V^T over the kept ones (unscaled).
Eigen::MatrixXd covariance_from_jacobian(const Eigen::MatrixXd& jacobian);
// C * SSR / (n - p) when n > p; all +inf when n <= p, when `c` is empty (no estimate) or
// when it holds a NaN. `estimated` (optional) receives whether the +inf fill was avoided.
Eigen::MatrixXd scale_covariance(const Eigen::MatrixXd& c, double ssr, std::size_t n,
                                 std::size_t p, bool* estimated = nullptr);

}  // namespace varelix
