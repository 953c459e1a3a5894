#pragma once
// Drawing a grid of cells into an image of a given pixel size with a resampling kernel, as
// the map windows' heat maps are drawn. Each kernel is the published filter of its name
// (bilinear = triangle, bicubic = cubic B-spline, catrom = Catmull-Rom, mitchell = Mitchell-
// Netravali with B = C = 1/3, spline16/36, hanning, hamming, hermite, kaiser (alpha 6.33),
// quadric, gaussian, bessel (jinc), sinc and lanczos with radius 4). Values are resampled
// first and coloured after, so a smooth kernel blends values, not colours.
#include <QImage>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "plot/colormaps.h"

namespace varelix::resample {

enum class Interpolation {
    None, Nearest, Bilinear, Bicubic, Spline16, Spline36, Hanning, Hamming, Hermite,
    Kaiser, Quadric, Catrom, Gaussian, Bessel, Mitchell, Sinc, Lanczos
};

// The names in the order the windows offer them: "none", "nearest", "bilinear", ... "lanczos".
const std::vector<std::string>& interpolation_names();

// The interpolation of that exact name; nullopt for any other text.
std::optional<Interpolation> find_interpolation(const std::string& name);
// The same, throwing varelix::Error "'{name}' is not a known interpolation name." instead.
Interpolation interpolation(const std::string& name);

// The filter of a kernel: its weight at distance x (in cells, x >= 0) and the distance
// beyond which the weight is 0. "none" and "nearest" are the box of radius 1/2.
double kernel_weight(Interpolation kind, double x);
double kernel_radius(Interpolation kind);

// A grid of values, row-major: values[r * cols + c]. NaN marks an empty cell.
struct Grid {
    int rows = 0;
    int cols = 0;
    std::vector<double> values;
};

// The grid resampled to `width` x `height` points, row-major, row 0 of the result covering
// grid row 0: each output point is the kernel-weighted mean of the cells around the point's
// centre (cells beyond the edge repeat the edge cell). When the output is smaller than the
// grid along an axis the kernel is widened by the ratio, so every cell contributes. An output
// point whose nearest cell is empty is NaN; otherwise empty cells are left out of its mean.
// An empty grid or size gives an empty vector.
std::vector<double> resample_values(const Grid& grid, int width, int height, Interpolation kind);

// The grid drawn as a `size` image: row 0 at the top of the image, column 0 at the left,
// values scaled linearly from vmin (the colormap's low end) to vmax (its high end; when
// vmax == vmin every value takes the low end), values beyond them in the end colours, empty
// cells transparent. A null image for an empty grid or size.
QImage draw_grid(const Grid& grid, QSize size, const colormaps::Colormap& cmap, double vmin, double vmax,
                 Interpolation kind);

}  // namespace varelix::resample
