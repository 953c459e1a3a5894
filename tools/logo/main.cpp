// Draws the Varelix logo: a rounded tile holding a bold "V" and a Raman-like spectrum whose
// peaks rise out of it, on a transparent background.
// Usage: varelix-logogen OUT.png [SIZE]   (SIZE defaults to 512)
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Peak {
    double centre;  // 0..1 across the plot
    double height;  // 0..1 of the plot height
    double width;   // half width at half maximum, 0..1 of the plot width
};

// A spectrum: Lorentzian peaks on a gently curved background.
double spectrum(double t, const std::vector<Peak>& peaks) {
    double v = 0.04 + 0.03 * std::sin(3.0 * t);
    for (const Peak& p : peaks) {
        const double d = (t - p.centre) / p.width;
        v += p.height / (1.0 + d * d);
    }
    return v;
}

void draw_logo(QImage& img) {
    const double s = img.width() / 512.0;  // everything below is laid out on a 512 grid
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(s, s);

    // Tile with a soft shadow.
    const QRectF tile(28, 28, 456, 456);
    const double radius = 104;
    for (int i = 10; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(tile.translated(0, 6).adjusted(-i, -i, i, i), radius + i, radius + i);
        p.fillPath(shadow, QColor(10, 20, 40, 5));
    }
    QPainterPath tile_path;
    tile_path.addRoundedRect(tile, radius, radius);
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0.0, QColor("#1c4e80"));
    bg.setColorAt(0.55, QColor("#23397a"));
    bg.setColorAt(1.0, QColor("#4a2a7a"));
    p.fillPath(tile_path, bg);

    p.save();
    p.setClipPath(tile_path);
    // A glow in the upper left, as if lit.
    QRadialGradient glow(QPointF(150, 120), 320);
    glow.setColorAt(0.0, QColor(120, 200, 255, 70));
    glow.setColorAt(1.0, QColor(120, 200, 255, 0));
    p.fillRect(tile, glow);

    // The "V": a broad chevron in a light tint, behind the spectrum.
    QPainterPath v;
    v.moveTo(128, 112);
    v.lineTo(256, 392);
    v.lineTo(384, 112);
    QPen v_pen(QColor(255, 255, 255, 46), 64, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(v, v_pen);

    // The spectrum, between a baseline and the top of the tile.
    const std::vector<Peak> peaks = {
        {0.14, 0.18, 0.030}, {0.27, 0.34, 0.022}, {0.41, 0.22, 0.028},
        {0.50, 0.86, 0.016}, {0.62, 0.30, 0.024}, {0.76, 0.55, 0.020}, {0.88, 0.16, 0.030},
    };
    const double x0 = 60, x1 = 452, base = 408, top = 96;
    QPainterPath curve;
    const int n = 600;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const QPointF pt(x0 + t * (x1 - x0), base - spectrum(t, peaks) * (base - top));
        if (i == 0) curve.moveTo(pt);
        else curve.lineTo(pt);
    }
    QPainterPath area = curve;
    area.lineTo(x1, base);
    area.lineTo(x0, base);
    area.closeSubpath();
    QLinearGradient fill(0, top, 0, base);
    fill.setColorAt(0.0, QColor(110, 230, 255, 150));
    fill.setColorAt(1.0, QColor(110, 230, 255, 10));
    p.fillPath(area, fill);

    p.strokePath(curve, QPen(QColor(140, 235, 255, 90), 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(curve, QPen(QColor(255, 255, 255), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // Baseline.
    p.setPen(QPen(QColor(255, 255, 255, 150), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x0, base + 14), QPointF(x1, base + 14));
    p.restore();

    // A thin rim keeps the tile crisp on light and dark backgrounds alike.
    p.setPen(QPen(QColor(255, 255, 255, 60), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tile_path);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: varelix-logogen OUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 512;
    if (size < 16 || size > 8192) {
        std::fprintf(stderr, "varelix-logogen: SIZE must be between 16 and 8192\n");
        return 2;
    }
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    draw_logo(img);
    if (!img.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "varelix-logogen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
