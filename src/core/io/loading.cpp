/*
 * Turns a measurement file into a Spectrum of X and Y columns, as a named JSON profile directs.
 * load_by_profile fetches the profile through get_profile and get_loader_profiles, which keep the
 * parsed profile file in a process-wide cache guarded by one mutex. load_with_profile then checks
 * the settings and hands the file to read_text_file or read_sheet_file. The text path fills a
 * DelimitedOptions for read_delimited, while the sheet path picks out columns and converts cells
 * here. That lock is held only while profiles are fetched, not while a data file is read.
 */
#include "core/io/loading.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/text_codec.h"
#include "core/config/file_utils.h"
#include "core/io/cell_values.h"
#include "core/io/delimited_reader.h"
#include "core/io/profile_values.h"
#include "core/io/workbook_reader.h"

namespace varelix {

namespace fs = std::filesystem;

// Empty until set_config_paths_locked runs; loader_config_path takes an empty value as the sign to
// fill in both paths, and keeps a non-empty one.
fs::path Loading::INPUT_LOADER_CONFIG;
fs::path Loading::INPUT_1D_LOADER_CONFIG;

namespace {

// The process-wide profile cache: the profiles last read and the file's modification time
// at that read (nullopt when the time could not be taken). Workers load files at the same
// time, so the cache and the configuration paths are used only under this lock.
struct ProfileCache {
    bool filled = false;
    Json profiles;
    std::optional<fs::file_time_type> mtime;
};

// A function-local static is built on first use, so a call during another file's static
// initialisation still finds a constructed mutex.
std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

ProfileCache& cache() {
    static ProfileCache c;
    return c;
}

// The caller must hold cache_mutex. The mutex is not recursive, so code already under the lock has
// to call this and not set_config_paths, which would lock again.
void set_config_paths_locked() {
    Loading::INPUT_LOADER_CONFIG = File_utils::user_config_path("input_loader.json");
    Loading::INPUT_1D_LOADER_CONFIG = File_utils::user_config_path("input_1D_loader.json");
}

// Called with cache_mutex held.
fs::path loader_config_path() {
    if (Loading::INPUT_LOADER_CONFIG.empty()) set_config_paths_locked();
    return Loading::INPUT_LOADER_CONFIG;
}

std::string quoted_member(const Json* v) { return v ? profile::member_text(*v) : std::string(); }

// A one-character setting: nullopt when absent, null or "" (the default applies).
std::optional<std::string> one_character(const Json& profile, std::string_view key) {
    // The Error thrown below for a longer text is raised inside the try block of
    // load_with_profile, so the user sees it with the file and profile names in front.
    const Json* v = profile.find(key);
    if (!v || v->is_null()) return std::nullopt;
    std::string text = profile::member_text(*v);
    if (text.empty()) return std::nullopt;
    if (!profile::is_one_character(text)) throw Error(std::string(key) + " must be one character, not '" + text + "'");
    return text;
}

Spectrum read_text_file(const fs::path& path, const Json& profile, std::size_t skip, std::optional<std::size_t> header,
                        std::size_t x_col, std::size_t y_col) {
    DelimitedOptions o;
    o.skip_rows = skip;
    o.header = header;
    o.x_col = x_col;
    o.y_col = y_col;
    o.decimal = one_character(profile, "decimal").value_or(".");
    o.comment = one_character(profile, "comment").value_or("");
    // Three cases: a profile without the key keeps the DelimitedOptions default of blank runs,
    // null or empty text resets the option so that detection runs, and other text is passed on as
    // the separator.
    if (const Json* sep = profile.find("separator")) {
        // null (or an empty entry) asks for the separator to be found from the file.
        if (sep->is_null()) o.separator.reset();
        else {
            std::string s = profile::member_text(*sep);
            if (s.empty()) o.separator.reset();
            else o.separator = std::move(s);
        }
    }
    std::string encoding;
    if (const Json* enc = profile.find("encoding"); enc && !enc->is_null()) encoding = profile::member_text(*enc);
    // Both buffers are locals of this function, so they outlive the read_delimited call, which
    // takes its text as a view and does not copy the lines.
    const FileBytes bytes = read_file_buffer(path);
    std::string decoded;
    return read_delimited(decode_text(bytes.view(), encoding, decoded), o);
}

SheetSelector sheet_selector(const Json& profile) {
    const Json* v = profile.find("sheet_name");
    // Absent and null both mean the first sheet: a profile without a sheet reads the one
    // sheet most spectrum workbooks have.
    if (!v || v->is_null()) return SheetSelector::at(0);
    if (v->is_string()) return SheetSelector::named(v->as_string());
    if (v->is_number() || v->is_bool()) {
        // A number that whole_number refuses falls through to the error below, so it is not
        // rounded to some sheet.
        if (const auto n = profile::whole_number(*v)) return SheetSelector::at(*n);
    }
    throw Error("sheet_name must be a sheet position or a sheet name, not " + profile::member_text(*v));
}

Spectrum read_sheet_file(const fs::path& path, const Json& profile, std::size_t skip, std::optional<std::size_t> header,
                         std::size_t x_col, std::size_t y_col) {
    std::optional<std::vector<std::uint32_t>> usecols;
    if (const Json* u = profile.find("usecols_excel"); u && !u->is_null()) {
        const std::string text = profile::member_text(*u);
        // Blank text leaves usecols unset, which means all columns, just as an absent key does.
        if (!profile::trim_blanks(text).empty()) usecols = profile::parse_column_letters(text);
    }
    const SheetTable table = read_workbook_sheet(path, sheet_selector(profile));

    // The rows after skipping, and the columns they hold.
    auto first = std::find_if(table.rows.begin(), table.rows.end(), [&](const SheetRow& r) { return r.index >= skip; });
    // Skipping goes by the row's index in the sheet: skip = 3 starts at index 3, shown to users as
    // row 4. Rows must be in ascending order, and each needs at least one cell with its highest
    // column last, since back() supplies the width.
    std::uint32_t ncols = 0;
    for (auto it = first; it != table.rows.end(); ++it) ncols = std::max(ncols, it->cells.back().first + 1);
    std::vector<std::uint32_t> columns;
    // x_col and y_col are positions in this list, not sheet columns. With usecols {0, 2, 5} and
    // ncols 4, the list is {0, 2}, so y_col = 1 reads sheet column 2. Without usecols, position
    // and sheet column are the same.
    if (usecols) {
        for (std::uint32_t c : *usecols)
            if (c < ncols) columns.push_back(c);
    } else {
        columns.resize(ncols);
        std::iota(columns.begin(), columns.end(), 0u);
    }
    // Must come before the indexing below. When no rows are left after skipping, the list is
    // empty, so even column 0 is reported here as not existing.
    for (auto [name, col] : {std::pair<const char*, std::size_t>{"x_col", x_col}, {"y_col", y_col}})
        if (col >= columns.size())
            throw Error("column " + std::string(name) + " = " + std::to_string(col) + " does not exist: " +
                        std::to_string(columns.size()) + (columns.size() == 1 ? " column is" : " columns are") +
                        " read from the sheet '" + table.name + "'");
    const std::uint32_t cx = columns[x_col];
    const std::uint32_t cy = columns[y_col];

    // With usecols, a row filled only outside the chosen columns counts as empty, so it does not
    // shift the header position.
    auto has_content = [&](const SheetRow& r) {
        if (!usecols) return !r.cells.empty();
        return std::any_of(columns.begin(), columns.end(), [&](std::uint32_t c) { return r.find(c) != nullptr; });
    };
    // A missing cell, a NaN or another cell kind yields the CellValue as constructed. Text goes
    // through parse_cell with "." as the decimal sign; only text that is NotNumber throws.
    auto value = [&](const SheetRow& r, std::uint32_t col, const char* which, std::size_t pos) {
        const SheetCell* c = r.find(col);
        CellValue v;
        if (!c) return v;
        switch (c->kind) {
            case SheetCell::Kind::Number:
            case SheetCell::Kind::Bool:
                if (!std::isnan(c->number)) {
                    v.kind = CellKind::Number;
                    v.value = c->number;
                    v.integer = c->integer;
                }
                return v;
            case SheetCell::Kind::Text:
                v = parse_cell(c->text, ".");
                if (v.kind == CellKind::NotNumber) {
                    std::string shown = c->text.size() > 60 ? c->text.substr(0, 60) + "..." : c->text;
                    throw Error("row " + std::to_string(r.index + 1) + ", column " + profile::column_letters(col) +
                                " (" + which + " = " + std::to_string(pos) + "): '" + shown + "' is not a number");
                }
                return v;
            default: return v;
        }
    };

    Spectrum s;
    bool x_int = true, y_int = true;
    std::size_t content_index = 0;
    bool header_seen = !header.has_value();
    for (auto it = first; it != table.rows.end(); ++it) {
        if (!has_content(*it)) continue;
        // The header position counts rows with content only. With header = 1, content rows 0 and 1
        // are passed over without conversion, so titles there cannot raise a number error, and
        // data starts at content row 2.
        const std::size_t i = content_index++;
        if (header && i <= *header) {
            if (i == *header) header_seen = true;
            continue;
        }
        const CellValue x = value(*it, cx, "x_col", x_col);
        const CellValue y = value(*it, cy, "y_col", y_col);
        // Updated before the row may be dropped, so an X cell still counts towards its column's
        // type when the Y beside it is missing.
        x_int = x_int && x.integer;
        y_int = y_int && y.integer;
        if (x.kind == CellKind::Number && y.kind == CellKind::Number) {
            s.x.values.push_back(x.value);
            s.y.values.push_back(y.value);
        }
    }
    if (!header_seen)
        throw Error("header row " + std::to_string(*header) + " does not exist: only " + std::to_string(content_index) +
                    " rows are left after skipping");
    // The flags start as true, so the emptiness test keeps a column without values from being
    // called integer.
    s.x.is_integer = x_int && !s.x.empty();
    s.y.is_integer = y_int && !s.y.empty();
    return s;
}

}  // namespace

// Recomputes both paths even when they are already set. Cached profiles stay, and the next
// get_loader_profiles compares their stored time with the file at the new path.
void Loading::set_config_paths() {
    std::lock_guard<std::mutex> lock(cache_mutex());
    set_config_paths_locked();
}

// Resets filled as well, so the next request reads the file whatever its time; the configuration
// paths are kept.
void Loading::clear_cache() {
    std::lock_guard<std::mutex> lock(cache_mutex());
    cache() = ProfileCache{};
}

Json Loading::get_loader_profiles(bool refresh) {
    // Held while the file is read, so that workers asking at once read it once.
    std::lock_guard<std::mutex> lock(cache_mutex());
    const fs::path path = loader_config_path();
    ProfileCache& c = cache();
    // The one modification-time query of this call.
    std::error_code ec;
    std::optional<fs::file_time_type> mtime;
    const auto t = fs::last_write_time(path, ec);
    if (!ec) mtime = t;

    // Any difference in time triggers a read, an older file included. If the time cannot be taken
    // now, a filled cache is still served, unless refresh is set.
    const bool read = refresh || !c.filled || (mtime && mtime != c.mtime);
    if (!read) return c.profiles;

    // A file that exists but gives no time is still read; only one that cannot be found ends here.
    if (!mtime && !fs::exists(path, ec))
        throw Error("No input loader config found at:\n" + path_to_utf8(path) +
                    "\nOpen the Input Loader Manager once to generate it.");
    // Parsed into a local first, so a failed read or check leaves the previous cache and its time
    // whole. The stored time was taken before the read: if the file is changed in between, the
    // next call sees a newer time and reads again.
    Json profiles = read_json_file(path);
    if (!profiles.is_object() || profiles.size() == 0)
        throw Error("input_loader.json must contain a non-empty JSON object (dict).");
    c.profiles = std::move(profiles);
    c.mtime = mtime;
    c.filled = true;
    return c.profiles;
}

Json Loading::get_profile(const std::string& profile_name, bool refresh) {
    const Json profiles = get_loader_profiles(refresh);
    const Json* p = profiles.find(profile_name);
    if (!p) {
        std::string names;
        for (const auto& n : sorted_profile_names(profiles)) names += (names.empty() ? "" : ", ") + n;
        throw Error("Unknown loader profile '" + profile_name + "'. Available: " + names);
    }
    if (!p->is_object()) throw Error("Loader profile '" + profile_name + "' must be a JSON object (dict).");
    return *p;
}

std::vector<std::string> Loading::sorted_profile_names(const Json& profiles) {
    std::vector<std::pair<std::string, std::string>> keyed;
    if (profiles.is_object())
        for (const auto& [name, value] : profiles.as_object()) keyed.emplace_back(profile::lower_text(name), name);
    // Sorted by the lower_text form; names whose forms are equal keep their order in the object,
    // as the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

LoadResult Loading::load_with_profile(const fs::path& file_path, const Json& profile, const std::string& profile_name) {
    const std::string file_type = profile::file_type_text(profile.find("file_type"));
    const auto kind = profile::file_kind(file_type);
    if (!kind) throw Error("Unsupported file_type '" + file_type + "' in profile '" + profile_name + "'.");

    auto column = [&](std::string_view key, std::int64_t absent) -> std::optional<std::int64_t> {
        const Json* v = profile.find(key);
        // Only an absent key gets the default. A value that is present, null included, must
        // satisfy whole_number or the load is refused.
        if (!v) return absent;
        return profile::whole_number(*v);
    };
    const auto x_col = column("x_col", 0);
    const auto y_col = column("y_col", 1);
    if (!x_col || !y_col) throw Error("Invalid x_col/y_col in profile '" + profile_name + "'.");
    // The sign check has to precede the casts to std::size_t below, where -1 would become a huge
    // position.
    if (*x_col < 0 || *y_col < 0 || *x_col == *y_col)
        throw Error("x_col and y_col must be >= 0 and different in profile '" + profile_name + "'.");

    const auto skip = profile::skip_rows(profile.find("skip_rows"));
    if (!skip || *skip < 0)
        throw Error("skip_rows must be a whole number >= 0 in profile '" + profile_name + "' (it is " +
                    quoted_member(profile.find("skip_rows")) + ").");

    // Two optionals are nested: an empty outer one means an invalid setting, an empty inner one
    // means the file has no header.
    const auto header = profile::header_row(profile.find("header"));
    if (!header) throw Error("header must be an integer row index or None in profile '" + profile_name + "'.");
    std::optional<std::size_t> header_pos;
    if (*header) header_pos = static_cast<std::size_t>(**header);

    const auto xs = static_cast<std::size_t>(*x_col);
    const auto ys = static_cast<std::size_t>(*y_col);
    const auto skip_n = static_cast<std::size_t>(*skip);
    LoadResult result;
    try {
        result.data = *kind == profile::FileKind::Text ? read_text_file(file_path, profile, skip_n, header_pos, xs, ys)
                                                       : read_sheet_file(file_path, profile, skip_n, header_pos, xs, ys);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stand first for this plain
        // message to be used.
        throw Error("Could not load file " + base_name(file_path) + " using profile '" + profile_name +
                    "': not enough memory to read the file");
    } catch (const std::exception& e) {
        throw Error("Could not load file " + base_name(file_path) + " using profile '" + profile_name + "': " + e.what());
    }
    result.base_name = base_name(file_path);
    return result;
}

LoadResult Loading::load_by_profile(const fs::path& file_path, const std::string& profile_name) {
    return load_with_profile(file_path, get_profile(profile_name), profile_name);
}

}  // namespace varelix
