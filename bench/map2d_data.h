#pragma once
// The synthetic maps of the 2D map benchmarks, written the same way by bench/map2d_scipy.py so
// that both read identical text.
//
// Intensity of pixel p at row r (of `rows`, axis 100 + 2 r / (rows / 512)): one Lorentzian
// (area 5000 + 10 (p mod 97), centre 520 + (p mod 13) * 0.5, FWHM 8 + (p mod 7) * 0.25) on the
// line 0.05 x + 300, plus noise u in [-5, 5) from the 64-bit LCG below seeded with p, written
// "%.6E" with a leading blank as WITec writes, tab-separated.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace map2d_bench {

inline double axis_value(int r, int rows) { return 100.0 + 2.0 * r * 512.0 / rows; }

struct Noise {
    std::uint64_t state;
    double next() {  // uniform in [-5, 5)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 10.0 - 5.0;
    }
};

inline double intensity(int p, double x, Noise& noise) {
    const double area = 5000.0 + 10.0 * (p % 97);
    const double centre = 520.0 + (p % 13) * 0.5;
    const double w = (8.0 + (p % 7) * 0.25) / 2.0;
    const double d = (x - centre) / w;
    return area / (M_PI * w * (1.0 + d * d)) + 0.05 * x + 300.0 + noise.next();
}

// The WITec export of a `side` x `side` map (x fastest) with `rows` rows.
inline void write_witec(const std::string& path, int side, int rows) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "//Exported ASCII-File\n[Header]\nSizeX = %d\nSizeY = %d\nScanWidth = %d\nScanHeight = %d\n[Data]\n",
                 side, side, side, side);
    std::fprintf(f, "X-Axis");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) std::fprintf(f, "\tBench.Data 1_F(%d/%d)", x, y);
    std::fprintf(f, "\n");
    const int pixels = side * side;
    // Row-major text from per-pixel noise streams: keep one generator per pixel.
    std::string line;
    std::vector<Noise> noise;
    for (int p = 0; p < pixels; ++p) noise.push_back(Noise{static_cast<std::uint64_t>(p) + 1});
    char cell[32];
    for (int r = 0; r < rows; ++r) {
        const double x = axis_value(r, rows);
        line.clear();
        std::snprintf(cell, sizeof cell, " %.6E", x);
        line += cell;
        for (int p = 0; p < pixels; ++p) {
            std::snprintf(cell, sizeof cell, "\t %.6E", intensity(p, x, noise[p]));
            line += cell;
        }
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

}  // namespace map2d_bench
