#pragma once
// Loader profiles (the members of input_loader.json) and the reading of one spectrum file
// through a profile. Every failure throws varelix::Error with the user-facing message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/parallel.h"
#include "core/data/series_table.h"
#include "core/data/map_table.h"
#include "core/data/spectrum.h"

namespace varelix {

// The result of reading one file: X and Y in the file's row order and the file's base name.
struct LoadResult {
    Spectrum data;
    std::string base_name;
};

// How a series load reports and may be stopped. Results never depend on these.
struct SeriesLoadOptions {
    // Receives each skip note (one line, without line end); unset: printed on standard output.
    std::function<void(const std::string& note)> note;
    // The files are read on the worker pool: its threads, progress (files read of total) and
    // cancel flag, as parallel_for takes them. A cancelled load gives no result.
    ParallelOptions run;
};

// A WITec map export as read: the table and the header record.
struct WitecMap {
    MapTable table;
    MapHeader header;
};

// The text encodings map files are tried in, by the names decode_text knows and the
// diagnostic lines show.
inline constexpr const char* kMapEncodings[] = {"ansi", "utf-8", "utf-16", "ISO-8859-1", "windows-1250"};

// A WITec map export read a block of rows at a time, for a reader that passes the rows on
// instead of holding the map (the first rank of an MPI job sends each rank its pixels). It reads
// as load_witec_map does: the same encodings and diagnostic lines, header, cell rules and
// errors; memory is one line plus what the caller keeps.
class WitecStream {
public:
    // Opens the file, reads the header and the column names; prints the encoding lines to
    // `diagnostics`. Throws varelix::Error as load_witec_map does.
    WitecStream(const std::filesystem::path& path, std::ostream& diagnostics);
    ~WitecStream();
    WitecStream(const WitecStream&) = delete;
    WitecStream& operator=(const WitecStream&) = delete;

    const MapHeader& header() const;
    // The pixel columns' names, in file order ("X-Axis" left out).
    const std::vector<std::string>& names() const;
    // More rows than the table can hold cannot follow (a bound from the file's size).
    std::uint64_t row_bound() const;
    std::uint64_t rows_read() const;

    // Reads up to `max_rows` further rows: appends each row's axis value to `axis` and its
    // names().size() cells (NaN for missing) to `cells`, row-major. Returns the rows read, 0
    // at the end of the table. Throws varelix::Error naming the line, as load_witec_map does.
    std::size_t read_rows(std::size_t max_rows, std::vector<double>& axis, std::vector<double>& cells);

    // The summary of the rows read so far that load_witec_map prints (describe_map).
    std::string description() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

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

    // ---- 1D maps ----------------------------------------------------------------------------

    // The scan value in a file name (only the last path component is used; commas read as
    // points): the leftmost signed decimal number with the unit tag `units` (trimmed, literal,
    // case-sensitive) behind it and a word boundary after the tag (location "behind", any
    // letter case), or a word boundary and the tag before it (location "before"); white space
    // may stand between. Digits, white space and word characters in the Unicode sense.
    // nullopt when the trimmed unit is empty or nothing matches. Throws varelix::Error
    // "Invalid location '{location}'. Use 'before' or 'behind'." for any other location.
    static std::optional<double> extract_axis_value_from_filename(const std::string& filename,
                                                                  const std::string& units,
                                                                  const std::string& location);

    // input_1D_loader.json (INPUT_1D_LOADER_CONFIG) read whole, unvalidated. Throws
    // varelix::Error when it is missing ("No 1D axis config found at:\n{path}\n..."), not
    // JSON (the parser's message) or not a non-empty object.
    static Json _read_input_1d_loader_config();

    // Every .txt/.csv/.xlsx/.xls file directly in the folder (any letter case, not names
    // beginning with a point), sorted, read through the profile and stacked: the first file
    // read fixes the columns; a file with another X axis, without a tag or with a scan value
    // already taken is skipped with a note; rows end ascending by scan value, keys named after
    // the trimmed axis type. `axis_type` "index" in any case is the file's position. Throws
    // varelix::Error with the messages of the checks, in their order, and the reader's message
    // for a file that cannot be read.
    static SeriesTable load_1D(const std::filesystem::path& directory_path, const std::string& profile_name,
                               const std::string& axis_type);
    // The same with notes, threads, progress and cancel; nullopt when cancelled. The files are
    // read in parallel and then taken in sorted order, so notes, rows and the failure of an
    // unreadable file are those of a load one file after another.
    static std::optional<SeriesTable> load_1D(const std::filesystem::path& directory_path,
                                              const std::string& profile_name, const std::string& axis_type,
                                              const SeriesLoadOptions& options);

    // The files a series load reads: every .txt/.csv/.xlsx/.xls file directly in the folder
    // (any letter case, not names beginning with a point), sorted in character-code order.
    // Throws "Invalid directory_path: {path}" and "No supported files found in {path}" (the
    // path as Python writes a text: in quotes, backslashes doubled).
    static std::vector<std::filesystem::path> series_files(const std::filesystem::path& directory_path);

    // The caption of a scan axis for plots: "Index" for the built-in axis (any case), else the
    // entry's `label` in input_1D_loader.json (read afresh), or the name when it has none.
    // Throws what _read_input_1d_loader_config throws, and "Unknown axis type '{name}'.
    // Available: {names}" for a name the file does not hold.
    static std::string axis_label_of(const std::string& axis_type);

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
