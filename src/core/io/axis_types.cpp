/*
 * Keeps named JSON entries in memory as `data` and mirrors them to one file in the user
 * configuration folder. Loading fills `data` from that file, or from the default value when the
 * file is missing or unusable. The axis type store puts a filter on top: entries from the file and
 * from upsert() pass the same check and the same normalisation before they are kept. upsert() and
 * remove() change memory only, so a caller must call save() for a change to reach the file.
 */
#include "core/io/axis_types.h"

#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"

namespace varelix {

namespace fs = std::filesystem;

namespace {

// Shared by load() and save(), so a newly created file has the same layout as a saved one.
std::string file_text(const Json& data)
{
    JsonWriteOptions o;
    o.indent = 4;
    o.ensure_ascii = false;
    return write_json(data, o);
}

// A scaling as the store reads it: a number, a switch (true 1, false 0) or a number text.
std::optional<double> scaling_value(const Json& v)
{
    if (v.is_number()) return v.as_double();
    if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
    if (v.is_string()) return num::parse_double(v.as_string());
    return std::nullopt;
}

std::string trimmed_text(const Json& v) { return std::string(profile::trim_blanks(profile::member_text(v))); }

}  // namespace

JsonKeyedConfig::JsonKeyedConfig(const std::string& filename, Json default_value, NoLoad)
    : path(File_utils::user_config_path(filename)), default_value(std::move(default_value)), data(Json::object())
{
    // load() copies the default into `data`, which must be an object, so any other kind of default
    // becomes an empty one.
    if (!this->default_value.is_object()) this->default_value = Json::object();
}

JsonKeyedConfig::JsonKeyedConfig(const std::string& filename, Json default_value)
    : JsonKeyedConfig(filename, std::move(default_value), NoLoad{})
{
    JsonKeyedConfig::load();
}

void JsonKeyedConfig::load()
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!fs::exists(path, ec)) {
        data = default_value;
        try {
            write_file_atomic(path, file_text(data));
        } catch (const Error&) {
            // A store that cannot create its file still works in memory; save() reports.
        }
        return;
    }
    try {
        Json parsed = read_json_file(path);
        data = parsed.is_object() ? std::move(parsed) : default_value;
    } catch (const Error&) {
        data = default_value;
    }
}

void JsonKeyedConfig::save() const
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    write_file_atomic(path, file_text(data));
}

std::vector<std::string> JsonKeyedConfig::keys() const { return Loading::sorted_profile_names(data); }

const std::vector<std::string> Input1DConfigManager::REQUIRED = {"label", "units", "scaling", "location"};

Input1DConfigManager::Input1DConfigManager(const std::string& filename)
    : JsonKeyedConfig(filename, Json::object(), NoLoad{})
{
    // Called here because a virtual call from the base constructor would not reach this class's
    // load(), and the entries would stay unfiltered.
    load();
}

bool Input1DConfigManager::_valid_entry(const Json& entry)
{
    if (!entry.is_object()) return false;
    // Must come before the lookups below, which dereference the result of find() without testing
    // it.
    for (const auto& key : REQUIRED)
        if (!entry.contains(key)) return false;
    const Json& location = *entry.find("location");
    if (!location.is_string() || (location.as_string() != "before" && location.as_string() != "behind")) return false;
    // Tests whether a value exists, not its size: a scaling of false converts to 0.0 and passes.
    if (!scaling_value(*entry.find("scaling"))) return false;
    if (trimmed_text(*entry.find("units")).empty()) return false;
    if (trimmed_text(*entry.find("label")).empty()) return false;
    return true;
}

// Builds a new object, so members beyond these four are dropped; a scaling of true is stored as
// 1.0.
Json Input1DConfigManager::normalised(const Json& entry)
{
    Json out = Json::object();
    out.set("units", profile::member_text(*entry.find("units")));
    out.set("location", entry.find("location")->as_string());
    out.set("label", profile::member_text(*entry.find("label")));
    out.set("scaling", *scaling_value(*entry.find("scaling")));
    return out;
}

void Input1DConfigManager::load()
{
    JsonKeyedConfig::load();
    Json kept = Json::object();
    for (const auto& [name, entry] : data.as_object())
        if (_valid_entry(entry)) kept.set(name, normalised(entry));
    // Replaced only after the loop, which still refers to the members of `data`. The file is not
    // rewritten, so rejected entries stay in it until the next save().
    data = std::move(kept);
}

void Input1DConfigManager::upsert(const std::string& name, const Json& entry)
{
    if (name.empty()) throw Error("Axis type name must be a non-empty string.");
    if (!_valid_entry(entry)) throw Error("Invalid axis type entry (needs units/location/label/scaling).");
    data.set(name, normalised(entry));
}

void Input1DConfigManager::remove(const std::string& name)
{
    auto& members = data.as_object();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->first == name) {
            members.erase(it);
            // erase() invalidates the iterator, so the loop must end here.
            return;
        }
    }
}

}  // namespace varelix
