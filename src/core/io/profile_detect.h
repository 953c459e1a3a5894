#pragma once
// A loader profile proposed from a sample file: its encoding, comment character, separator and
// decimal mark, the rows before the data, the header row and the X and Y columns are told from
// the first lines of the file. The manager's "From file..." and `varelix-cli profile detect`
// both use detect_loader_profile.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace varelix {

// The first rows of a file as a profile reads them.
struct ProfilePreview {
    std::vector<std::string> header;             // the header row's fields; empty without one
    std::vector<std::vector<std::string>> rows;  // the first data rows, every field of each
};

struct ProfileProposal {
    Json profile;            // the twelve keys of DEFAULT_LOADER_PROFILE, in its order
    ProfilePreview preview;  // the first rows as `profile` reads them
    // The names the X and Y choice went by: the header's (or a commented header's) fields,
    // else empty.
    std::vector<std::string> column_names;
};

// How many bytes of a text file the detection looks at (the rest is read by the check only).
inline constexpr std::size_t kDetectSampleBytes = 256 * 1024;

// Proposes a profile for `file`.
// Text files (any extension but .xlsx/.xls): the encoding is "utf-16" for a UTF-16 byte-order
// mark, "utf-8" for valid UTF-8, else "cp1252" when a byte 0x80-0x9F occurs and "iso-8859-1"
// otherwise. A comment character ('#', '%' or '!') is proposed when lines start with it and no
// data line holds it. The data block is the longest run of consecutive lines that split, for
// one separator (tab, ',', ';', blanks) and decimal mark ('.' or ','), into the same number
// (two or more) of fields with at least two numbers; ties go to the earlier separator and to
// '.'. The line just before the block is the header when it splits into as many fields and is
// not numeric; every other line before is skipped (skip_rows), comment and empty lines being
// left to the reader. Workbooks (.xlsx, .xls): the first sheet, by the same rule on its rows.
// X: the first numeric column whose name holds "shift" (Raman shift), else one naming the
// wavenumber or wavelength, else the first numeric column. Y: the first numeric column after
// X whose name holds "subtracted", "intensity", "counts" or "signal" (any case), else the first
// numeric column after X (before it when X is the last).
// Throws varelix::Error naming the file when it cannot be read or holds no such block.
ProfileProposal detect_loader_profile(const std::filesystem::path& file);

// The header and the first `max_rows` data rows of `file` as `profile` splits them (text files
// after decoding, skipping, comments and empty lines; workbooks after skip_rows, header and
// usecols_excel). Throws varelix::Error when the profile cannot be applied to the file.
ProfilePreview preview_with_profile(const std::filesystem::path& file, const Json& profile, std::size_t max_rows = 10);

}  // namespace varelix
