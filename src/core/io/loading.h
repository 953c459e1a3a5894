#pragma once
// Loader profiles (the members of input_loader.json) and the reading of one spectrum file
// through a profile. Every failure throws varelix::Error with the user-facing message.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/data/map_table.h"
#include "core/data/spectrum.h"

namespace varelix {

// The result of reading one file: X and Y in the file's row order and the file's base name.
struct LoadResult {
    Spectrum data;
    std::string base_name;
};

// A WITec map export as read: the table and the header record.
struct WitecMap {
    MapTable table;
    MapHeader header;
};

// The text encodings map files are tried in, by the names decode_text knows and the
// diagnostic lines show.
inline constexpr const char* kMapEncodings[] = {"ansi", "utf-8", "utf-16", "ISO-8859-1", "windows-1250"};

class Loading {
public:
    // Full path of input_loader.json; set once at start-up (see set_config_paths), before any
    // worker runs. The functions below may be called from several threads at once.
    static std::filesystem::path INPUT_LOADER_CONFIG;
    static std::filesystem::path INPUT_1D_LOADER_CONFIG;

    // Computes the constants above through File_utils::user_config_path.
    static void set_config_paths();

    // The profiles in file order, through the modification-time cache.
    static Json get_loader_profiles(bool refresh = false);
    // The named profile (exact match).
    static Json get_profile(const std::string& profile_name, bool refresh = false);
    static LoadResult load_with_profile(const std::filesystem::path& file_path, const Json& profile,
                                        const std::string& profile_name = "");
    static LoadResult load_by_profile(const std::filesystem::path& file_path,
                                      const std::string& profile_name);

    // Profile names sorted by their lower-case form, ties in file order.
    static std::vector<std::string> sorted_profile_names(const Json& profiles);

    // Forgets the cached profiles (tests, and a config folder that changed).
    static void clear_cache();

    // ---- 2D maps (core/io/map_readers.cpp) --------------------------------------------------
    // Both print their diagnostic lines ("Trying encoding:...", the table's summary, skipped
    // files) to `diagnostics`. Encodings are tried in the order of kMapEncodings.

    // A WITec map export: header lines (SizeX, SizeY, ScanWidth, ScanHeight taken from
    // "Key = value" lines), the line "[Data]", then a tab-separated table whose first line
    // names the columns, the first "X-Axis". Empty cells and missing-value words (NaN) are
    // NaN; blank lines are skipped; a row may end in extra empty cells. The file is read as a
    // stream: memory is the table's (8 bytes a cell) plus one line, whatever the header
    // claims. Throws varelix::Error naming the file and the line for: no "[Data]" line, a
    // header key line without "=" or with a value that is not a number, no column names, a
    // first column other than "X-Axis", a row with fewer cells than names or more cells that
    // are not empty, a cell that is neither a number nor missing, a file that cannot be read.
    static WitecMap load_witec_map(const std::filesystem::path& path, std::ostream& diagnostics = std::cout);

    // A folder of single-spectrum "*.txt" files (not its subfolders; hidden files left out),
    // each a pixel: lines of at least two numbers (axis, intensity) separated by blanks or
    // tabs, "#" comments, at least two data lines. Files are taken in code-point order of
    // their names; each is sorted by axis; the column of "..Y{a}_X{b}.." is "I({a}/{b})"
    // (extract_Horiba_coordinates). Files that cannot be read are skipped with a diagnostic
    // line. Rows: the first file's sorted axis. Throws varelix::Error "No .txt files in
    // {folder}", "Shift axis in {file} does not match reference" (point count, or a point
    // beyond 1e-6 + 1e-5 |axis|), "No spectra loaded successfully".
    static MapTable load_horiba_split_2D(const std::filesystem::path& folder,
                                         std::ostream& diagnostics = std::cout);
};

}  // namespace varelix
