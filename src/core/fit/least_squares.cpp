#include "core/fit/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <cminpack.h>

#include "core/base/numbers.h"

namespace varelix {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string param_name(const LeastSquaresOptions& o, Eigen::Index i) {
    if (static_cast<std::size_t>(i) < o.parameter_names.size()) return o.parameter_names[i];
    return "parameter " + std::to_string(i + 1);
}

// ---- Trust-region reflective -----------------------------------------------------------------
// The helpers mirror the published method step by step (Branch, Coleman & Li; the dense 'exact'
// trust-region variant), so that results agree with scipy's to rounding.

bool in_bounds(const VectorXd& x, const VectorXd& lb, const VectorXd& ub) {
    for (Eigen::Index i = 0; i < x.size(); ++i)
        if (!(x[i] >= lb[i] && x[i] <= ub[i])) return false;
    return true;
}

// Smallest t >= 0 with x + t*s on a bound; hits[i] = sign(s_i) for the variables that reach it.
double step_size_to_bound(const VectorXd& x, const VectorXd& s, const VectorXd& lb,
                          const VectorXd& ub, Eigen::VectorXi* hits) {
    const Eigen::Index p = x.size();
    VectorXd steps = VectorXd::Constant(p, kInf);
    for (Eigen::Index i = 0; i < p; ++i)
        if (s[i] != 0.0) steps[i] = std::max((lb[i] - x[i]) / s[i], (ub[i] - x[i]) / s[i]);
    double min_step = steps.size() ? steps.minCoeff() : kInf;
    if (hits) {
        hits->setZero(p);
        for (Eigen::Index i = 0; i < p; ++i)
            if (steps[i] == min_step) (*hits)[i] = (s[i] > 0) - (s[i] < 0);
    }
    return min_step;
}

// Moves x strictly inside the bounds. rstep = 0: onto the next representable value.
VectorXd make_strictly_feasible(const VectorXd& x, const VectorXd& lb, const VectorXd& ub,
                                double rstep) {
    VectorXd out = x;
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
            out[i] = rstep == 0.0 ? std::nextafter(lb[i], ub[i])
                                  : lb[i] + rstep * std::max(1.0, std::abs(lb[i]));
        else if (active == 1)
            out[i] = rstep == 0.0 ? std::nextafter(ub[i], lb[i])
                                  : ub[i] - rstep * std::max(1.0, std::abs(ub[i]));
        if (out[i] < lb[i] || out[i] > ub[i]) out[i] = 0.5 * (lb[i] + ub[i]);
    }
    return out;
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

// Trust-region subproblem min ||J p + f|| subject to ||p|| <= Delta from the SVD of J
// (More's method with one SVD). alpha: Levenberg-Marquardt parameter, in and out.
VectorXd solve_lsq_trust_region(Eigen::Index p, Eigen::Index m, const VectorXd& uf,
                                const VectorXd& s, const MatrixXd& V, double delta,
                                double& alpha) {
    const VectorXd suf = s.cwiseProduct(uf);
    bool full_rank = false;
    if (m >= p) full_rank = s[p - 1] > kEps * static_cast<double>(m) * s[0];

    if (full_rank) {
        VectorXd step = -V * uf.cwiseQuotient(s);
        if (step.norm() <= delta) {
            alpha = 0.0;
            return step;
        }
    }
    auto phi_and_derivative = [&](double a, double& phi, double& phi_prime) {
        const VectorXd denom = s.array().square() + a;
        const double p_norm = suf.cwiseQuotient(denom).norm();
        phi = p_norm - delta;
        phi_prime = -(suf.array().square() / denom.array().cube()).sum() / p_norm;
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
    VectorXd step = -V * suf.cwiseQuotient((s.array().square() + alpha).matrix());
    // Put the step exactly on the boundary so rounding cannot take it outside.
    step *= delta / step.norm();
    return step;
}

// 0.5 * s^T (J^T J + diag(d)) s + g^T s
double evaluate_quadratic(const MatrixXd& J, const VectorXd& g, const VectorXd& s,
                          const VectorXd& diag) {
    const double q = (J * s).squaredNorm() + s.cwiseProduct(diag).dot(s);
    return 0.5 * q + s.dot(g);
}

// f(t) = 0.5 (s0 + s t)^T (J^T J + diag) (s0 + s t) + g^T (s0 + s t) = a t^2 + b t + c
void build_quadratic_1d(const MatrixXd& J, const VectorXd& g, const VectorXd& s,
                        const VectorXd& diag, const VectorXd* s0, double& a, double& b,
                        double& c) {
    const VectorXd v = J * s;
    a = 0.5 * (v.squaredNorm() + s.cwiseProduct(diag).dot(s));
    b = g.dot(s);
    c = 0.0;
    if (s0) {
        const VectorXd u = J * *s0;
        b += u.dot(v) + s0->cwiseProduct(diag).dot(s);
        c = 0.5 * u.squaredNorm() + g.dot(*s0) + 0.5 * s0->cwiseProduct(diag).dot(*s0);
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

struct Step {
    VectorXd step, step_h;
    double predicted_reduction;
};

// Best of: the trust-region step (if feasible, else cut at the bound and pulled back by
// theta), its reflection at the bound, and the scaled anti-gradient.
Step select_step(const VectorXd& x, const MatrixXd& J_h, const VectorXd& diag_h,
                 const VectorXd& g_h, VectorXd p, VectorXd p_h, const VectorXd& d, double delta,
                 const VectorXd& lb, const VectorXd& ub, double theta) {
    if (in_bounds(x + p, lb, ub)) {
        const double value = evaluate_quadratic(J_h, g_h, p_h, diag_h);
        return {std::move(p), std::move(p_h), -value};
    }
    Eigen::VectorXi hits;
    const double p_stride = step_size_to_bound(x, p, lb, ub, &hits);

    VectorXd r_h = p_h;
    for (Eigen::Index i = 0; i < r_h.size(); ++i)
        if (hits[i] != 0) r_h[i] = -r_h[i];
    VectorXd r = d.cwiseProduct(r_h);

    p *= p_stride;
    p_h *= p_stride;
    const VectorXd x_on_bound = x + p;

    const double to_tr = intersect_trust_region(p_h, r_h, delta).second;
    const double to_bound = step_size_to_bound(x_on_bound, r, lb, ub, nullptr);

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
        build_quadratic_1d(J_h, g_h, r_h, diag_h, &p_h, a, b, c);
        auto [t, value] = minimize_quadratic_1d(a, b, r_stride_l, r_stride_u, c);
        r_value = value;
        r_h = r_h * t + p_h;
        r = r_h.cwiseProduct(d);
    }

    p *= theta;
    p_h *= theta;
    const double p_value = evaluate_quadratic(J_h, g_h, p_h, diag_h);

    VectorXd ag_h = -g_h;
    VectorXd ag = d.cwiseProduct(ag_h);
    double ag_value = 0.0;
    const double ag_norm = ag_h.norm();
    if (ag_norm > 0) {
        const double to_tr_ag = delta / ag_norm;
        const double to_bound_ag = step_size_to_bound(x, ag, lb, ub, nullptr);
        double ag_stride = to_bound_ag < to_tr_ag ? theta * to_bound_ag : to_tr_ag;
        double a, b, c;
        build_quadratic_1d(J_h, g_h, ag_h, diag_h, nullptr, a, b, c);
        auto [t, value] = minimize_quadratic_1d(a, b, 0.0, ag_stride, 0.0);
        ag_value = value;
        ag_h *= t;
        ag *= t;
    } else {
        ag_h.setZero();
        ag.setZero();
    }

    if (p_value < r_value && p_value < ag_value) return {std::move(p), std::move(p_h), -p_value};
    if (r_value < p_value && r_value < ag_value) return {std::move(r), std::move(r_h), -r_value};
    return {std::move(ag), std::move(ag_h), -ag_value};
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

    // Forward differences, step sqrt(eps)*max(1,|x_i|) with the sign of x_i, turned inward when
    // it would leave the bounds. With a separable problem column i is the difference of the one
    // term that owns parameter i, which is the same derivative without re-evaluating the rest.
    void jacobian(const VectorXd& x, const VectorXd& f, const VectorXd& lb, const VectorXd& ub,
                  MatrixXd& J) {
        const double rstep = std::sqrt(kEps);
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
            const double sign = x[i] >= 0 ? 1.0 : -1.0;
            double h = rstep * sign * std::max(1.0, std::abs(x[i]));
            const double lower_dist = x[i] - lb[i];
            const double upper_dist = ub[i] - x[i];
            const double xi = x[i] + h;
            const bool violated = xi < lb[i] || xi > ub[i];
            const bool fitting = std::abs(h) <= std::max(lower_dist, upper_dist);
            if (violated && fitting)
                h = -h;
            else if (!fitting)
                h = upper_dist >= lower_dist ? upper_dist : -lower_dist;
            x_work[i] = x[i] + h;
            const double dx = x_work[i] - x[i];
            if (separable) {
                const std::size_t ku = separable->term_of_param[i];
                const auto k = static_cast<Eigen::Index>(ku);
                if (has_unit[ku] && separable->unit_param[ku] == i)
                    f_work = x_work[i] * unit_values.col(k);  // the term at x_work, bit for bit
                else
                    separable->term(ku, x_work.data(), f_work.data());
                J.col(i) = (f_work - term_values.col(k)) / dx;
            } else {
                fun(x_work.data(), f_work.data());
                J.col(i) = (f_work - f) / dx;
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
    ev.jacobian(x, f, lb, ub, J);
    bool jacobian_finite = J.allFinite();
    double cost = 0.5 * f.squaredNorm();
    VectorXd g = J.transpose() * f;

    VectorXd v, dv;
    cl_scaling(x, g, lb, ub, v, dv);
    double delta = x.cwiseQuotient(v.cwiseSqrt()).norm();
    if (delta == 0.0 || !std::isfinite(delta)) delta = 1.0;

    const int max_nfev = o.trf_max_nfev > 0 ? o.trf_max_nfev : static_cast<int>(100 * p);
    double alpha = 0.0;
    int status = -1;  // -1 running; 0 limit; 1..4 stopping rules
    bool cancelled = false;
    int iteration = 0;

    // Buffers kept across iterations: fresh ones of this size would cost page faults each time.
    MatrixXd& J_aug = buf.jacobian_aug;
    J_aug.resize(m + p, p);
    const VectorXd no_diag = VectorXd::Zero(p);
    VectorXd& f_aug = buf.f_aug;
    f_aug.setZero(m + p);
    VectorXd& qtf_full = buf.qtf_full;
    qtf_full.resize(m + p);
    VectorXd& f_new = buf.f_new;
    f_new.resize(m);
    VectorXd x_new(p);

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

        const VectorXd d = v.cwiseSqrt();
        const VectorXd diag_h = g.cwiseProduct(dv);
        const VectorXd g_h = d.cwiseProduct(g);
        J_aug.topRows(m).noalias() = J * d.asDiagonal();
        J_aug.bottomRows(p) = diag_h.cwiseSqrt().asDiagonal();
        f_aug.head(m) = f;

        // SVD of the tall J_aug through its QR (in place): J_aug = Q R, R = U_r S V^T, so
        // U^T f_aug = U_r^T (Q^T f_aug)[0, p). Much cheaper than rotating the long columns of
        // a thin U.
        Eigen::HouseholderQR<Eigen::Ref<MatrixXd>> qr(J_aug);
        const MatrixXd R = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
        qtf_full = f_aug;
        qtf_full.applyOnTheLeft(qr.householderQ().transpose());
        const VectorXd qtf = qtf_full.head(p);
        Eigen::JacobiSVD<MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const VectorXd s = svd.singularValues();
        const MatrixXd& V = svd.matrixV();
        const VectorXd uf = svd.matrixU().transpose() * qtf;

        const double theta = std::max(0.995, 1 - g_norm);
        double actual_reduction = -1;
        double cost_new = cost;
        while (actual_reduction <= 0 && ev.function_evaluations < max_nfev) {
            VectorXd p_h = solve_lsq_trust_region(p, m, uf, s, V, delta, alpha);
            VectorXd pstep = d.cwiseProduct(p_h);
            // The model's quadratic part is ||J_h s||^2 + s diag_h s = ||J_aug s||^2 = ||R s||^2,
            // so the p x p factor stands in for the tall J_h at a fraction of the cost.
            Step st = select_step(x, R, no_diag, g_h, std::move(pstep), std::move(p_h), d, delta,
                                  lb, ub, theta);
            x_new = make_strictly_feasible(x + st.step, lb, ub, 0.0);
            ev.eval(x_new, f_new);
            const double step_h_norm = st.step_h.norm();
            if (!f_new.allFinite()) {
                delta = 0.25 * step_h_norm;
                continue;
            }
            cost_new = 0.5 * f_new.squaredNorm();
            actual_reduction = cost - cost_new;
            auto [delta_new, ratio] = update_tr_radius(delta, actual_reduction,
                                                       st.predicted_reduction, step_h_norm,
                                                       step_h_norm > 0.95 * delta);
            const int t = check_termination(actual_reduction, cost, st.step.norm(), x.norm(),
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
            ev.jacobian(x, f, lb, ub, J);
            jacobian_finite = J.allFinite();
            g = J.transpose() * f;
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

// ---- Levenberg-Marquardt (MINPACK lmdif) ------------------------------------------------------

struct LmContext {
    const ResidualFunction* fun;
    const LeastSquaresOptions* options;
    int p;
    int function_evaluations = 0;
    int jacobian_columns = 0;
    bool cancelled = false;
    bool jacobian_not_finite = false;
};

int lm_callback(void* data, int m, int /*n*/, const double* x, double* fvec, int iflag) {
    auto* c = static_cast<LmContext*>(data);
    if (iflag == 0) return 0;
    if (c->options->cancel && c->options->cancel->load()) {
        c->cancelled = true;
        return -1;
    }
    (*c->fun)(x, fvec);
    if (iflag == 1) {
        ++c->function_evaluations;
        if (c->options->progress) {
            const double ssr = Eigen::Map<const VectorXd>(fvec, m).squaredNorm();
            c->options->progress({c->jacobian_columns / std::max(c->p, 1),
                                  c->function_evaluations, 0.5 * ssr});
        }
    } else {
        ++c->jacobian_columns;
        // MINPACK rejects non-finite trial steps by itself, but a non-finite Jacobian column
        // would poison its QR factorisation.
        if (!Eigen::Map<const VectorXd>(fvec, m).allFinite()) {
            c->jacobian_not_finite = true;
            return -1;
        }
    }
    return 0;
}

void run_lm(const ResidualFunction& fun, Eigen::Index m, VectorXd x, const LeastSquaresOptions& o,
            LeastSquaresSummary& out, LeastSquaresBuffers& buf) {
    const int p = static_cast<int>(x.size());
    const int n = static_cast<int>(m);
    const int maxfev = o.lm_max_nfev > 0 ? o.lm_max_nfev : 200 * (p + 1);
    VectorXd diag(p), qtf(p), wa1(p), wa2(p), wa3(p);
    // MINPACK writes all of these before reading them.
    VectorXd& fvec = buf.f_new;
    VectorXd& wa4 = buf.f_work;
    MatrixXd& fjac = buf.jacobian;
    fvec.resize(m);
    wa4.resize(m);
    fjac.resize(m, p);
    std::vector<int> ipvt(p);
    int nfev = 0;
    LmContext ctx{&fun, &o, p};
    const int info = lmdif(lm_callback, &ctx, n, p, x.data(), fvec.data(), o.lm_ftol, o.lm_xtol,
                           o.lm_gtol, maxfev, o.lm_epsfcn, diag.data(), 1, 100.0, 0, &nfev,
                           fjac.data(), n, ipvt.data(), qtf.data(), wa1.data(), wa2.data(),
                           wa3.data(), wa4.data());

    // The start was evaluated by the caller (finite check); lmdif evaluates it once more.
    out.function_evaluations = ctx.function_evaluations;
    out.jacobian_evaluations = ctx.jacobian_columns / std::max(p, 1);
    out.iterations = out.jacobian_evaluations;
    out.x = x;
    out.residuals = fvec;
    out.final_cost = 0.5 * fvec.squaredNorm();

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
            if (ctx.cancelled) {
                out.termination = LeastSquaresTermination::cancelled;
                out.message = "The fit was cancelled.";
            } else if (ctx.jacobian_not_finite) {
                out.termination = LeastSquaresTermination::not_finite;
                out.message = kJacobianNotFinite;
            } else {
                out.termination = LeastSquaresTermination::refused;
                out.message = "Improper input parameters for the Levenberg-Marquardt method.";
            }
            return;
    }
    out.success = info >= 1 && info <= 4;
    if (out.success && !(fvec.allFinite() && x.allFinite())) {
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
        for (int i = 0; i < p; ++i) permuted.row(ipvt[i] - 1) = inv_r.row(i);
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
        Eigen::HouseholderQR<MatrixXd> qr(jacobian);
        small = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
    } else {
        small = jacobian;
    }
    Eigen::JacobiSVD<MatrixXd> svd(small, Eigen::ComputeFullV);
    const VectorXd& s = svd.singularValues();
    const double threshold = kEps * static_cast<double>(std::max(n, p)) * s[0];
    MatrixXd c = MatrixXd::Zero(p, p);
    const MatrixXd& V = svd.matrixV();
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
        x = make_strictly_feasible(x0, lb, ub, 1e-10);
        out.x = x;
    }

    LeastSquaresBuffers own;
    LeastSquaresBuffers& buf = buffers ? *buffers : own;
    VectorXd& f = buf.f;
    f.resize(m);
    residuals(x.data(), f.data());
    out.initial_cost = 0.5 * f.squaredNorm();
    if (!f.allFinite()) {
        out.function_evaluations = 1;
        out.residuals = f;
        return refuse(out, "Residuals are not finite in the initial point.");
    }

    if (method == LeastSquaresMethod::levenberg_marquardt) {
        run_lm(residuals, m, x, options, out, buf);
    } else {
        run_trf(residuals, separable, m, x, f, lb, ub, options, out, buf);
        out.at_bound = active_bounds(out.x, lb, ub, options.trf_xtol);
    }
    return out;
}

}  // namespace varelix
