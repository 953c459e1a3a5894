#pragma once
// plot_config.json as one drawing reads it: the file read whole at construction, and getters
// that throw varelix::Error naming the file and the key when a required key is missing or its
// value cannot be used.
#include <QColor>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/json.h"

namespace varelix {

class PlotConfig {
public:
    // Throws varelix::Error when the file cannot be read or is not a JSON object.
    explicit PlotConfig(const std::filesystem::path& path);

    const Json& json() const { return json_; }
    const Json& required(const std::string& key) const;

    // A text setting: nullopt when null (other values as their compact JSON text).
    std::optional<QString> text(const std::string& key) const;
    // The same for a setting that may be absent.
    std::optional<QString> optional_text(const std::string& key) const;
    // A colour (see colors::from_json); null gives `fallback`.
    QColor color(const std::string& key, const std::string& fallback) const;
    // A finite number; null gives `fallback`.
    double number(const std::string& key, double fallback) const;
    // A font size in points: a number, a number as text, or a size name (small, large, ...)
    // relative to the default size; nullopt (the default size) when null. At least 1.
    std::optional<double> font_size(const std::string& key) const;

private:
    static std::optional<QString> as_text(const Json& v);

    std::filesystem::path path_;
    Json json_;
};

}  // namespace varelix
