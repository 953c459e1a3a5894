/*
 * Loads the plot configuration once and hands out its settings as text, colors, numbers and font
 * sizes. The getters search the copy held in memory, so a later change on disk shows only in a new
 * PlotConfig. Most go through required(), which throws for a missing key; a key that is present
 * but null instead selects the fallback or nullopt.
 */
#include "plot/plot_config.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/error.h"
#include "core/base/files.h"
#include "plot/colors.h"
#include "plot/draw_helpers.h"

namespace varelix {

PlotConfig::PlotConfig(const std::filesystem::path& path) : path_(path)
{
    try {
        json_ = read_json_file(path);
    } catch (const std::exception& e) {
        throw Error("Could not read the plot configuration " + path_to_utf8(path) + ": " + e.what());
    }
    // An array or a bare number is valid JSON too, but the getters look settings up by key.
    if (!json_.is_object()) throw Error("The plot configuration " + path_to_utf8(path) + " is not a JSON object.");
}

// The reference points into json_ and is valid only as long as this object.
const Json& PlotConfig::required(const std::string& key) const
{
    const Json* v = json_.find(key);
    if (!v) throw Error("The plot configuration " + path_to_utf8(path_) + " has no \"" + key + "\" setting.");
    return *v;
}

std::optional<QString> PlotConfig::text(const std::string& key) const { return as_text(required(key)); }

std::optional<QString> PlotConfig::optional_text(const std::string& key) const
{
    const Json* v = json_.find(key);
    return v ? as_text(*v) : std::nullopt;
}

QColor PlotConfig::color(const std::string& key, const std::string& fallback) const
{
    try {
        return colors::from_json(required(key), fallback);
    } catch (const Error& e) {
        // A missing key already has a clear message from required(), so only a bad value gets the
        // new one.
        if (!json_.find(key)) throw;
        throw Error("The plot configuration setting \"" + key + "\" is not a color: " + e.what());
    }
}

double PlotConfig::number(const std::string& key, double fallback) const
{
    const Json& v = required(key);
    if (v.is_null()) return fallback;
    // Text such as "5" is refused here, although font_size accepts it.
    if (v.is_number() && std::isfinite(v.as_double())) return v.as_double();
    throw Error("The plot configuration setting \"" + key + "\" must be a number, not " + write_json_compact(v) + ".");
}

std::optional<double> PlotConfig::font_size(const std::string& key) const
{
    const Json& v = required(key);
    if (v.is_null()) return std::nullopt;
    std::optional<double> pt;
    if (v.is_number()) {
        pt = v.as_double();
    } else if (v.is_string()) {
        const QString s = QString::fromUtf8(v.as_string()).trimmed().toLower();
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok) pt = d;
        static const std::pair<const char*, double> names[] = {
            {"xx-small", 0.579}, {"x-small", 0.694}, {"small", 0.833}, {"medium", 1.0},
            {"large", 1.2},      {"x-large", 1.44},  {"xx-large", 1.728}, {"larger", 1.2}, {"smaller", 0.833}};
        for (const auto& [name, scale] : names)
            if (s == name) pt = scale * draw::kLabelPt;
    }
    if (!pt || !std::isfinite(*pt))
        throw Error("The plot configuration setting \"" + key + "\" must be a font size in points, not " +
                    write_json_compact(v) + ".");
    return std::max(*pt, 1.0);  // below 1 pt text cannot be drawn
}

std::optional<QString> PlotConfig::as_text(const Json& v)
{
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return QString::fromUtf8(v.as_string());
    // Other JSON values are shown as written, so true becomes "true".
    return QString::fromStdString(write_json_compact(v));
}

}  // namespace varelix
