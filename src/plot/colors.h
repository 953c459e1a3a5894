#pragma once
// Colour names as plot_config.json and the drawings use them.
#include <QColor>
#include <cstddef>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace varelix::colors {

// Accepts (case-insensitive, surrounding blanks ignored):
//  - the CSS/SVG/X11 colour names ("blue", "green" = #008000, "gray"/"grey", "darkorange", ...),
//  - "#rrggbb", "#rrggbbaa", "#rgb", "#rgba",
//  - the single letters b g r c m y k w (b = pure blue, g = #008000, c/m/y at 0.75),
//  - "C0" ... "C9" and "tab:blue" ... "tab:cyan" (the default cycle),
//  - a grey level as a number text in [0, 1] ("0.5"),
//  - "none" (fully transparent).
// Throws varelix::Error naming the value otherwise.
QColor parse(const std::string& text);

// A colour value of a JSON file: a text as parse() reads it, or an array of 3 or 4 numbers
// in [0, 1] (RGB or RGBA). Null gives `fallback` (parsed the same way).
QColor from_json(const Json& value, const std::string& fallback);

// The default colour cycle: #1f77b4 #ff7f0e #2ca02c #d62728 #9467bd #8c564b #e377c2 #7f7f7f
// #bcbd22 #17becf.
const std::vector<QColor>& default_cycle();
// The i-th colour of the default cycle, wrapping around.
QColor cycle_color(std::size_t i);

}  // namespace varelix::colors
