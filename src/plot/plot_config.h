#pragma once
// plot_config.json as one drawing reads it: the getters check each setting and explain what
// is wrong with it.
#include <QColor>
#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "plot/colors.h"
#include "plot/draw_helpers.h"

namespace varelix {

// plot_config.json as read for one redraw. Every getter throws varelix::Error naming the file
// and the key when a required key is missing or its value cannot be used.
class PlotConfig {
public:
    explicit PlotConfig(const std::filesystem::path& path) : path_(path)
    {
        try {
            json_ = read_json_file(path);
        } catch (const std::exception& e) {
            throw Error("Could not read the plot configuration " + path_to_utf8(path) + ": " + e.what());
        }
        if (!json_.is_object())
            throw Error("The plot configuration " + path_to_utf8(path) + " is not a JSON object.");
    }

    const Json& json() const { return json_; }

    const Json& required(const std::string& key) const
    {
        const Json* v = json_.find(key);
        if (!v) throw Error("The plot configuration " + path_to_utf8(path_) + " has no \"" + key + "\" setting.");
        return *v;
    }

    // A text setting: nullopt when null.
    std::optional<QString> text(const std::string& key) const { return as_text(required(key)); }
    // The same for a setting that may be absent.
    std::optional<QString> optional_text(const std::string& key) const
    {
        const Json* v = json_.find(key);
        return v ? as_text(*v) : std::nullopt;
    }

    QColor color(const std::string& key, const std::string& fallback) const
    {
        try {
            return colors::from_json(required(key), fallback);
        } catch (const Error& e) {
            if (!json_.find(key)) throw;
            throw Error("The plot configuration setting \"" + key + "\" is not a color: " + e.what());
        }
    }

    double number(const std::string& key, double fallback) const
    {
        const Json& v = required(key);
        if (v.is_null()) return fallback;
        if (v.is_number() && std::isfinite(v.as_double())) return v.as_double();
        throw Error("The plot configuration setting \"" + key + "\" must be a number, not " +
                    write_json_compact(v) + ".");
    }

    // A font size in points: a number, a number as text, or a size name (small, large, ...)
    // relative to the default size; nullopt (the default size) when null.
    std::optional<double> font_size(const std::string& key) const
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

private:
    static std::optional<QString> as_text(const Json& v)
    {
        if (v.is_null()) return std::nullopt;
        if (v.is_string()) return QString::fromUtf8(v.as_string());
        return QString::fromStdString(write_json_compact(v));
    }

    std::filesystem::path path_;
    Json json_;
};

}  // namespace varelix
