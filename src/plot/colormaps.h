#pragma once
// The registry of named colormaps: Matplotlib's tables under their names, each with its
// reversed variant named with "_r". A table holds the map's own levels: 256 for the
// continuous maps, fewer for the qualitative ones (tab10 has 10), 510 for twilight.
#include <QColor>
#include <QImage>
#include <string>
#include <vector>

namespace varelix::colormaps {

class Colormap {
public:
    Colormap(std::string name, std::vector<QRgb> table) : name_(std::move(name)), table_(std::move(table)) {}

    const std::string& name() const { return name_; }
    // The levels, low end first (never empty).
    const std::vector<QRgb>& table() const { return table_; }

    // The colour of a normalised value t: level floor(N t) of the N levels, so t <= 0 gives the
    // first level and t >= 1 the last (values beyond the range take the end colours). NaN gives
    // a fully transparent colour.
    QRgb color(double t) const;

private:
    std::string name_;
    std::vector<QRgb> table_;
};

// Every registered name, "_r" variants included, in plain character-code order
// (upper-case letters before lower-case ones).
const std::vector<std::string>& names();

bool has(const std::string& name);

// The colormap of that name (exact, case-sensitive). Throws varelix::Error
// "'{name}' is not a known colormap name." for any other name.
const Colormap& get(const std::string& name);

// A horizontal gradient, low end at the left: `width` values evenly spaced from 0 to 1 (the
// first 0, the last 1), one per pixel column, repeated in `height` rows. A null image when
// either size is below 1.
QImage preview(const Colormap& cmap, int width, int height);

}  // namespace varelix::colormaps
