/*
 * Decodes the generated hex tables once, on first use, into a sorted registry, and answers name
 * lookups from it. A lookup yields a Colormap whose levels are picked by a normalised value, and
 * the preview image is painted through that same lookup, so it shows the colours a drawing gets.
 */
#include "plot/colormaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/base/error.h"
#include "plot/colormap_data.h"

namespace varelix::colormaps {

namespace {

// Reads lower-case digits only; an upper-case letter would give a wrong value, not an error.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    return c - 'a' + 10;
}

std::vector<QRgb> decode(const char* hex, int levels)
{
    std::vector<QRgb> table(static_cast<std::size_t>(levels));
    for (int i = 0; i < levels; ++i) {
        int rgb[3];
        // Each level takes six characters, two per channel: "1f" gives 1 * 16 + 15 = 31.
        for (int c = 0; c < 3; ++c) rgb[c] = hex_digit(hex[6 * i + 2 * c]) * 16 + hex_digit(hex[6 * i + 2 * c + 1]);
        table[static_cast<std::size_t>(i)] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
    return table;
}

struct Registry {
    std::map<std::string, Colormap> maps;
    std::vector<std::string> names;

    Registry()
    {
        std::vector<QRgb> previous;
        for (std::size_t i = 0; i < detail::kTableCount; ++i) {
            const detail::TableEntry& e = detail::kTables[i];
            std::vector<QRgb> table;
            if (e.hex) {
                table = decode(e.hex, e.levels);
            } else {
                table = previous;
                std::reverse(table.begin(), table.end());
            }
            // Copied before the move below empties the table. An entry without hex reverses the
            // one just before it, so the order of kTables matters and the first entry must have
            // its own hex.
            previous = table;
            maps.emplace(e.name, Colormap(e.name, std::move(table)));
        }
        // std::map orders by char, which is the plain character-code order of the picker.
        for (const auto& [name, cmap] : maps) names.push_back(name);
    }
};

const Registry& registry()
{
    static const Registry r;  // built once; thread-safe initialisation, read-only after
    return r;
}

}  // namespace

QRgb Colormap::color(double t) const
{
    // NaN must leave here: it fails both comparisons below and would be painted as the first
    // level.
    if (std::isnan(t)) return qRgba(0, 0, 0, 0);
    const std::size_t n = table_.size();
    const double scaled = t * static_cast<double>(n);
    std::size_t i = 0;
    // The top is tested before the cast, so large or infinite values never reach the integer
    // conversion. With 10 levels, 0.37 scales to 3.7 and picks level 3, while 1.0 scales to 10 and
    // is held at level 9.
    if (scaled >= static_cast<double>(n - 1))
        i = n - 1;
    else if (scaled > 0)
        i = static_cast<std::size_t>(scaled);
    return table_[i];
}

const std::vector<std::string>& names() { return registry().names; }

bool has(const std::string& name) { return registry().maps.count(name) > 0; }

// The reference points into the static registry, so it stays valid while the program runs and
// needs no copy.
const Colormap& get(const std::string& name)
{
    const auto& maps = registry().maps;
    auto it = maps.find(name);
    if (it == maps.end()) throw Error("'" + name + "' is not a known colormap name.");
    return it->second;
}

QImage preview(const Colormap& cmap, int width, int height)
{
    if (width < 1 || height < 1) return {};
    QImage img(width, height, QImage::Format_RGB32);
    auto* first = reinterpret_cast<QRgb*>(img.scanLine(0));
    // A width of 1 would divide by zero, so it takes the low end.
    for (int x = 0; x < width; ++x) first[x] = cmap.color(width == 1 ? 0.0 : static_cast<double>(x) / (width - 1));
    for (int y = 1; y < height; ++y) std::memcpy(img.scanLine(y), first, static_cast<std::size_t>(width) * sizeof(QRgb));
    return img;
}

}  // namespace varelix::colormaps
