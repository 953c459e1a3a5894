#pragma once
// What the loader profile manager does with input_loader.json, without any widget: the schema
// repair of the entries, the texts of the form and the profile read back from them with every
// check, adding and deleting entries, the atomic write with its backup, export and import.
// Every failure throws varelix::Error whose what() is the message the user is shown.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace varelix {

// The profile given to new entries and used to fill missing keys. Its key order is the order
// in which every profile edited by the manager is written.
Json DEFAULT_LOADER_PROFILE();

// The twelve keys of DEFAULT_LOADER_PROFILE, in order.
const std::vector<std::string>& loader_profile_keys();

// A copy of `loaders` in the manager's schema: an entry whose value is not an object is dropped;
// every other entry becomes DEFAULT_LOADER_PROFILE overlaid with its own members (the twelve
// keys first in the default order, then the entry's further keys in their order); then every
// text value reading "none" (trimmed, any case) becomes null. A non-object gives {}.
Json repair_loader_profiles(const Json& loaders);

// One text per key of the form; a key that is absent counts as an empty field.
using ProfileFormTexts = std::map<std::string, std::string>;

// The text a field shows for a value: "" for null, "True"/"False" for switches, a number in
// its shortest form, a text as it is.
std::string profile_field_text(const Json& value);

// The texts of every key of `profile`, the default for a key it lacks.
ProfileFormTexts profile_form_texts(const Json& profile);

// Reads the form, each text trimmed, into a profile of exactly the twelve keys in the default
// order. The first failing check throws its message:
//   "file_type must be one of: txt, csv, excel"
//   "separator '{s}' is not a valid regular expression: {reason}" (two or more characters
//     other than \s+ are read as a regular expression, whatever Separator is regex says)
//   "decimal must be '.' or ','"
//   "encoding '{e}' is not known"
//   "{key} must be a whole number, not '{text}'" (skip_rows, header, x_col, y_col)
//   "skip_rows must be >= 0", "header must be >= 0 or empty",
//   "x_col and y_col must be >= 0", "x_col and y_col must be different"
//   "comment must be one character, not '{c}'"
//   the column-letter message of profile::parse_column_letters for usecols_excel.
// Empty fields: separator \s+, encoding/header/comment/usecols_excel null, skip_rows 0,
// x_col 0, y_col 1, sheet_name 0; a sheet text that reads as an integer is a position.
Json read_profile_form(const ProfileFormTexts& texts);

// Appends `profile` under `name` (the trimmed name must be non-empty). Throws "A profile with
// that name already exists." when `name` is a member already (compared exactly).
void add_loader_profile(Json& loaders, const std::string& name, Json profile);

// Removes `name`. Throws "You cannot delete the last remaining profile." when it is the only
// member; a name that is not a member changes nothing.
void delete_loader_profile(Json& loaders, const std::string& name);

// The manager's file form: UTF-8, `indent` spaces per level, non-ASCII kept as it is, the
// platform's line end, nothing after the closing brace.
std::string loader_file_text(const Json& data, int indent = 4);

// Writes `data` to `path` in loader_file_text form: the folder is created when missing; with
// `make_backup` an existing target is first copied to "{path}.bak" (a failed copy is ignored);
// the text goes to a temporary file beside the target, which then replaces it in one step, so a
// failure (a full disk) leaves the target as it was. The profile cache is dropped, so every
// reader sees the new file at once. Throws the underlying error.
void save_json_atomic(const std::filesystem::path& path, const Json& data, int indent = 4, bool make_backup = true);

// What the manager starts from.
struct LoaderFileOpening {
    Json loaders = Json::object();  // repaired entries
    std::string read_error;         // non-empty: the file could not be read or is no object
    bool created_default = false;   // nothing usable was left: loaders is the single Generic_TXT,
                                    // which the caller writes at once (with backup)
};

// Opening: a missing file is created from `default_copy` (the installed input_loader.json) or,
// when that cannot be copied, as the single profile "Generic_TXT" written without backup; then
// the file is read ("input_loader.json must contain a JSON object (dict)." for another value)
// and repaired. Throws only when a missing file cannot be created at all.
LoaderFileOpening open_loader_file(const std::filesystem::path& path, const std::filesystem::path& default_copy);

// Checks a profile file before it replaces the user's: a non-empty object whose members are
// objects with values of the right kinds (texts, switches, whole numbers, null where allowed).
// Throws e.g. "Profile 'RRUFF': x_col must be a whole number, not [1]".
void check_loader_profiles(const Json& loaders);

// Copies the user's file byte for byte to `destination`.
void export_loader_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// Replaces the user's file `target` with the chosen file's bytes, after it passed the parse and
// check_loader_profiles; the replaced file is kept as "{target}.bak". The profile cache then
// rereads the file. A rejected file changes nothing.
void import_loader_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Adds one profile to the file at `path` (read, check the name, write with backup), as
// `varelix-cli profile detect --save` does; the file's other members are kept as they are.
void add_profile_to_file(const std::filesystem::path& path, const std::string& name, const Json& profile);

}  // namespace varelix
