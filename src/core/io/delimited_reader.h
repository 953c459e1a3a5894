#pragma once
// The delimited-text reader behind the "txt" and "csv" profiles: decoded UTF-8 text in,
// the X and Y columns out. No copy of the lines, so files of hundreds of megabytes and lines
// of many megabytes read in linear time; long texts are read in pieces on the worker pool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/spectrum.h"

namespace varelix {

struct DelimitedOptions {
    // One character: that delimiter, with double-quoted fields. "\\s+": runs of blanks and
    // tabs. Two or more characters: a regular expression (PCRE2, Unicode). nullopt: found
    // from the file (detect_separator).
    std::optional<std::string> separator = std::string("\\s+");
    std::string decimal = ".";  // one character
    std::string comment;        // one character, or "" for none
    std::size_t skip_rows = 0;
    std::optional<std::size_t> header;  // position among the lines left after skipping
    std::size_t x_col = 0;
    std::size_t y_col = 1;
    // The lines after the first one are cut, each time after a line end, into pieces of about
    // `chunk_bytes` that are read on the worker pool with `threads` (as ParallelOptions takes
    // them; 0: all cores). A text no longer than one piece is read on the calling thread. The
    // result, and the message and line number of a failure, are those of one pass in order.
    std::size_t chunk_bytes = std::size_t{256} << 10;
    unsigned threads = 0;
};

// Reads X = field x_col and Y = field y_col of every data line. Rows with a missing X or Y
// are dropped; a column is integer when every one of its cells was an integer text.
// Throws varelix::Error for a field position beyond the first line, a selected cell that is
// neither a number nor a missing-value word (naming the line, 1-based in the file, and the
// field), an invalid regular expression, a missing header line, or a text without lines.
Spectrum read_delimited(std::string_view text, const DelimitedOptions& options);

// Throws the reader's message ("invalid regular expression '...': ...") when `separator` is a
// regular expression that does not compile; "" is refused as well.
void check_separator(const std::string& separator);

// Every field of one line, split by `separator` exactly as read_delimited splits it (quotes
// undone for a one-character delimiter). Throws as check_separator.
std::vector<std::string> split_delimited_line(std::string_view line, const std::string& separator);

// The header line (when options.header is set and the file has it) and the first `max_rows`
// data lines as read_delimited sees them, after skipping, comments and empty lines, each split
// into all its fields. For previews: nothing is converted to numbers.
struct DelimitedPreview {
    bool has_header = false;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
DelimitedPreview preview_delimited(std::string_view text, const DelimitedOptions& options, std::size_t max_rows);

// The separator used when a profile gives none: see the rule in the source.
std::string detect_separator(std::string_view text, const DelimitedOptions& options);

}  // namespace varelix
