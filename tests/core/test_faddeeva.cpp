// The vectorised Faddeeva line against libcerf, for every kernel this machine can run, on a
// grid of Voigt widths and offsets far wider than any spectrum: sigma 1e-4..1e4, gamma
// 1e-8..1e5, |u| up to 1e8.
#include <gtest/gtest.h>

#include <cerf.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <vector>

#include "core/model/faddeeva.h"
#include "core/model/line_shapes.h"

namespace varelix {
namespace {

std::vector<double> offsets() {
    std::vector<double> u = {0.0};
    for (double e = -6.0; e <= 8.0; e += 0.125) {
        const double v = std::pow(10.0, e);
        u.push_back(v);
        u.push_back(-v);
    }
    // A dense stretch through the core and the switch to the continued fraction, with an odd
    // length so every kernel also runs its tail.
    for (int i = -1500; i <= 1500; ++i) u.push_back(i * 0.0173);
    return u;
}

double rel_diff(double got, double want) {
    if (got == want) return 0.0;
    return std::abs(got - want) / std::abs(want);
}

TEST(Faddeeva, EveryKernelMatchesLibcerfOnTheWidthGrid) {
    const std::vector<double> u = offsets();
    std::vector<double> got(u.size());
    for (const char* kernel : {"avx512", "avx2", "sse2", "scalar"}) {
        double worst = 0.0;
        int lines = 0;
        for (double se = -4.0; se <= 4.0; se += 0.5) {
            const double sigma = std::pow(10.0, se);
            const double scale = sigma * std::numbers::sqrt2;
            for (double ge = -8.0; ge <= 5.0; ge += 0.5) {
                const double y = std::pow(10.0, ge) / scale;
                const double center = 3.0;
                std::vector<double> x(u.size());
                for (std::size_t i = 0; i < u.size(); ++i) x[i] = u[i] * sigma + center;
                if (!re_faddeeva_line_using(kernel, x.data(), x.size(), center, scale, y,
                                            got.data()))
                    break;
                ++lines;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    const double want = re_w_of_z((x[i] - center) / scale, y);
                    const double d = rel_diff(got[i], want);
                    if (d > worst) worst = d;
                    ASSERT_LE(d, 1e-14) << kernel << " sigma " << sigma << " y " << y << " x "
                                        << x[i] << ": " << got[i] << " vs " << want;
                }
            }
            if (lines == 0) break;
        }
        if (lines == 0) {
            std::printf("kernel %s not available here\n", kernel);
            continue;
        }
        std::printf("kernel %s: %d lines, worst relative difference %.3g\n", kernel, lines, worst);
    }
}

TEST(Faddeeva, EveryRegionAndLineLengthAgreesAcrossKernels) {
    // Points on both sides of each switch between methods (t = 0, the Taylor form below
    // 5e-4, the sums, the continued fraction from |t| = 6, 8 or 28 by y, the band libcerf sums
    // outwards), in lines of every length up to 40, so that the vector tails and the
    // gathered core points of every kernel meet each region. Every kernel gives the same bits
    // (the results must not depend on the machine), all within 1e-14 of libcerf.
    const double ts[] = {0.0,  3e-4, -4e-4, 6e-4, 2.0, -5.99, 6.01, 7.7,  -8.01, 9.99,
                         10.0, 12.0, 27.9, -28.1, 1e3, 4e3,  2e7,  -3.5, 0.7,  -9.2};
    for (const double y : {1e-11, 1e-10, 0.05, 0.1, 0.5, 6.0, 7.0, 8.0}) {
        for (std::size_t n = 1; n <= 40; ++n) {
            for (std::size_t shift = 0; shift < std::size(ts); shift += 7) {
                std::vector<double> t(n), want(n), got(n);
                for (std::size_t i = 0; i < n; ++i) t[i] = ts[(i + shift) % std::size(ts)];
                ASSERT_TRUE(re_faddeeva_line_using("sse2", t.data(), n, 0.0, 1.0, y, want.data()));
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_LE(rel_diff(want[i], re_w_of_z(t[i], y)), 1e-14)
                        << "n " << n << " t " << t[i] << " y " << y;
                for (const char* kernel : {"avx512", "avx2"}) {
                    if (!re_faddeeva_line_using(kernel, t.data(), n, 0.0, 1.0, y, got.data()))
                        continue;
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(got[i], want[i]) << kernel << " n " << n << " t " << t[i]
                                                   << " y " << y;
                }
            }
        }
    }
}

TEST(Faddeeva, KernelsAgreeBitForBitOnTheWidthGrid) {
    const std::vector<double> u = offsets();
    std::vector<double> want(u.size()), got(u.size());
    for (double se = -4.0; se <= 4.0; se += 1.0) {
        const double sigma = std::pow(10.0, se);
        const double scale = sigma * std::numbers::sqrt2;
        for (double ge = -8.0; ge <= 5.0; ge += 0.5) {
            const double y = std::pow(10.0, ge) / scale;
            std::vector<double> x(u.size());
            for (std::size_t i = 0; i < u.size(); ++i) x[i] = u[i] * sigma;
            re_faddeeva_line_using("sse2", x.data(), x.size(), 0.0, scale, y, want.data());
            for (const char* kernel : {"avx512", "avx2"}) {
                if (!re_faddeeva_line_using(kernel, x.data(), x.size(), 0.0, scale, y,
                                            got.data()))
                    continue;
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ(got[i], want[i]) << kernel << " sigma " << sigma << " y " << y
                                               << " x " << x[i];
            }
        }
    }
}

TEST(Faddeeva, NonFiniteAndDegenerateInputsFollowLibcerf) {
    // What the kernels leave to libcerf (t or y not finite, y <= 0) is libcerf's value
    // exactly, t = 0 too (erfcx(y)); the rest within 1e-14.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x = {nan, inf, -inf, 0.0, 1e300, -1e300, 2.0, 5.0};
    for (const double y : {1e-12, 0.5, 30.0, 0.0, -0.5, inf, nan}) {
        std::vector<double> got(x.size());
        re_faddeeva_line(x.data(), x.size(), 0.0, 1.0, y, got.data());
        const bool to_libcerf = !(y > 0.0) || !std::isfinite(y);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double want = re_w_of_z(x[i], y);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got[i])) << "x " << x[i] << " y " << y;
            else if (to_libcerf || !std::isfinite(x[i]) || x[i] == 0.0)
                EXPECT_EQ(got[i], want) << "x " << x[i] << " y " << y;
            else
                EXPECT_LE(rel_diff(got[i], want), 1e-14) << "x " << x[i] << " y " << y;
        }
    }
}

TEST(Faddeeva, VoigtAccumulatesPastOneChunk) {
    // Longer than the Voigt kernel's stack chunk, added onto existing values.
    std::vector<double> x(1500);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = -50.0 + 0.07 * static_cast<double>(i);
    const LineShape& v = *find_shape("Voigt");
    const double p[] = {3.0, 1.5, 0.8, 0.3};
    std::vector<double> out(x.size(), 1.0);
    v.add(x, p, out);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double s = 0.8 * std::numbers::sqrt2;
        const double want = 1.0 + 3.0 * (re_w_of_z((x[i] - 1.5) / s, 0.3 / s) /
                                         (0.8 * std::sqrt(2.0 * std::numbers::pi)));
        ASSERT_LE(rel_diff(out[i], want), 1e-14) << i;
    }
}

}  // namespace
}  // namespace varelix
