#pragma once
// Scan-axis types: the AxisType store on input_1D_loader.json and its plain base, a JSON file
// of named entries in the user configuration folder.
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace varelix {

// A JSON object of named entries in one file of the configuration folder.
class JsonKeyedConfig {
public:
    // Resolves `path` in the configuration folder (created when missing) and loads it.
    explicit JsonKeyedConfig(const std::string& filename, Json default_value = Json::object());
    virtual ~JsonKeyedConfig() = default;

    // A missing file: `data` becomes `default_value` and the file is written with it (a failed
    // write is ignored). Otherwise a JSON object in the file becomes `data` as it is; any other
    // value and any read or parse failure give `default_value` (nothing reported, the file
    // is left alone).
    virtual void load();
    // Writes `data`: 4-space indentation, non-ASCII characters as they are, UTF-8, no line
    // break after the closing brace; the folder is created when missing. Throws varelix::Error
    // when the file cannot be written (the previous file then stays).
    void save() const;
    // The names, sorted by their lower-case form; names equal but for case keep file order.
    std::vector<std::string> keys() const;

    std::filesystem::path path;
    Json default_value;
    Json data;  // always an object

protected:
    struct NoLoad {};
    JsonKeyedConfig(const std::string& filename, Json default_value, NoLoad);
};

// The AxisType store. `data` holds only valid entries, each normalised to the members
// units, location, label (texts) and scaling (a double), in this order.
class Input1DConfigManager : public JsonKeyedConfig {
public:
    static const std::vector<std::string> REQUIRED;  // label, units, scaling, location

    explicit Input1DConfigManager(const std::string& filename = "input_1D_loader.json");

    // True when, in this order: the entry is an object; it has the four REQUIRED members;
    // location is exactly "before" or "behind"; scaling converts to a double (a number, a
    // switch, or a text reading as a number with blanks around); units and label, as text and
    // trimmed, are not empty.
    static bool _valid_entry(const Json& entry);
    // The base load, then only the valid entries are kept, normalised, in file order.
    void load() override;
    // Throws varelix::Error "Axis type name must be a non-empty string." for an empty name and
    // "Invalid axis type entry (needs units/location/label/scaling)." for an invalid entry;
    // otherwise stores the normalised entry (texts unchanged, not trimmed) in place when the
    // name exists, else at the end.
    void upsert(const std::string& name, const Json& entry);
    // Removes the entry when present.
    void remove(const std::string& name);

    // The entry normalised as `data` holds it. `entry` must be valid.
    static Json normalised(const Json& entry);
};

}  // namespace varelix
