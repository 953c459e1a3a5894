/*
 * Resizes an image in two one-dimensional passes, first along the rows and then along the columns.
 * make_taps works out which source pixels feed each destination position and with what weight, and
 * serves both axes. Between the passes the samples stay unrounded doubles, so rounding and
 * clamping happen once, at the end.
 */
#include "gui/image_scaling.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace varelix {

namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
    // The limit at 0 is 1; the division below would give 0/0, a NaN.
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x) { return std::fabs(x) < kRadius ? sinc(x) * sinc(x / kRadius) : 0.0; }

// The source taps of one destination sample: first source index and normalised weights.
struct Taps {
    int first = 0;
    std::vector<double> w;
};

std::vector<Taps> make_taps(int src_len, int dst_len) {
    const double scale = static_cast<double>(src_len) / dst_len;  // source pixels per destination pixel
    // Shrinking widens the kernel by the scale, enlarging keeps radius 3. From 100 to 50 pixels
    // the scale is 2 and the support 6; sample 10 then has its center at 20.5 and uses source
    // pixels 15 to 26.
    const double widen = std::max(1.0, scale);
    const double support = kRadius * widen;
    std::vector<Taps> taps(dst_len);
    for (int i = 0; i < dst_len; ++i) {
        // The half-pixel shifts align pixel centres, so both images cover the same extent.
        const double center = (i + 0.5) * scale - 0.5;
        // The +1 here and the -1 below leave out pixels exactly at the support's edge, where the
        // weight is 0.
        const int lo = std::max(0, static_cast<int>(std::floor(center - support)) + 1);
        const int hi = std::min(src_len - 1, static_cast<int>(std::ceil(center + support)) - 1);
        Taps& t = taps[i];
        t.first = lo;
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j) {
            const double wgt = lanczos((j - center) / widen);
            t.w.push_back(wgt);
            sum += wgt;
        }
        if (t.w.empty()) {  // degenerate: take the nearest pixel
            t.first = std::clamp(static_cast<int>(std::lround(center)), 0, src_len - 1);
            t.w.push_back(1.0);
            sum = 1.0;
        }
        // Taps cut off at an image border do not add up to 1 by themselves; dividing by the sum
        // keeps a flat area at its value.
        for (double& wgt : t.w) wgt /= sum;
    }
    return taps;
}

}  // namespace

QImage lanczos_resize(const QImage& input, int w, int h) {
    if (input.isNull() || w <= 0 || h <= 0) return {};
    const QImage src = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width(), sh = src.height();

    // Horizontal pass: sh rows of w pixels, 4 channels each, in doubles.
    const auto htaps = make_taps(sw, w);
    // The cast comes first so that the product is computed in size_t and not in int.
    std::vector<double> mid(static_cast<std::size_t>(sh) * w * 4, 0.0);
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const Taps& t = htaps[x];
            for (std::size_t k = 0; k < t.w.size(); ++k) {
                const QRgb p = row[t.first + static_cast<int>(k)];
                acc[0] += t.w[k] * qAlpha(p);
                acc[1] += t.w[k] * qRed(p);
                acc[2] += t.w[k] * qGreen(p);
                acc[3] += t.w[k] * qBlue(p);
            }
            double* out = &mid[(static_cast<std::size_t>(y) * w + x) * 4];
            std::copy(acc, acc + 4, out);
        }
    }

    // Vertical pass into the result; clamp so that colour never exceeds alpha (premultiplied).
    const auto vtaps = make_taps(sh, h);
    QImage dst(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(dst.scanLine(y));
        const Taps& t = vtaps[y];
        for (int x = 0; x < w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.w.size(); ++k) {
                const double* p = &mid[(static_cast<std::size_t>(t.first + static_cast<int>(k)) * w + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * p[c];
            }
            // The kernel has negative lobes, so a sum can leave 0 to 255. Alpha is settled first
            // because it is the upper limit of the colours.
            const int a = std::clamp(static_cast<int>(std::lround(acc[0])), 0, 255);
            auto chan = [a](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, a); };
            row[x] = qRgba(chan(acc[1]), chan(acc[2]), chan(acc[3]), a);
        }
    }
    return dst.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace varelix
