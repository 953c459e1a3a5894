// The readers of 2D maps: WITec map exports and folders of single spectra.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/text_codec.h"
#include "core/io/cell_values.h"
#include "core/io/loading.h"
#include "core/processing/processing.h"

namespace varelix {

namespace fs = std::filesystem;

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_utf16(std::string_view encoding) { return encoding == "utf-16"; }

// Lines of a file read in chunks, or of a text in memory. A line ends at LF; a CR before it is
// dropped. The view handed out lives until the next call.
class LineReader {
public:
    // Reading from byte `offset`, which is where line `lines_before` + 1 starts.
    LineReader(const fs::path& path, std::uint64_t offset = 0, std::uint64_t lines_before = 0)
        : file_(true), path_(path), number_(lines_before) {
        in_.open(path, std::ios::binary);
        if (!in_) throw Error("Cannot open " + path_to_utf8(path) + ": " + std::generic_category().message(errno));
        if (offset) in_.seekg(static_cast<std::streamoff>(offset));
        offset_ = offset;
    }
    explicit LineReader(std::string_view text) : mem_(text) {}

    bool next(std::string_view& line) {
        if (!file_) {
            if (mem_pos_ >= mem_.size()) return false;
            const std::size_t nl = mem_.find('\n', mem_pos_);
            const std::size_t stop = nl == std::string_view::npos ? mem_.size() : nl;
            line = mem_.substr(mem_pos_, stop - mem_pos_);
            mem_pos_ = nl == std::string_view::npos ? mem_.size() : nl + 1;
            offset_ = mem_pos_;
            return finish(line);
        }
        while (true) {
            if (const void* nl = std::memchr(buf_.data() + pos_, '\n', end_ - pos_)) {
                const std::size_t at = static_cast<const char*>(nl) - buf_.data();
                line = std::string_view(buf_.data() + pos_, at - pos_);
                offset_ += at + 1 - pos_;
                pos_ = at + 1;
                return finish(line);
            }
            if (eof_) {
                if (pos_ == end_) return false;
                line = std::string_view(buf_.data() + pos_, end_ - pos_);
                offset_ += end_ - pos_;
                pos_ = end_;
                return finish(line);
            }
            fill();
        }
    }

    // 1-based number of the last line handed out.
    std::uint64_t line_number() const { return number_; }
    // Bytes of the source consumed so far.
    std::uint64_t offset() const { return offset_; }

private:
    bool finish(std::string_view& line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }

    void fill() {
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        // A line longer than the buffer doubles it: memory stays proportional to one line.
        if (buf_.size() - end_ < kChunk / 2) buf_.resize(std::max(kChunk, buf_.size() * 2));
        in_.read(buf_.data() + end_, static_cast<std::streamsize>(buf_.size() - end_));
        const auto got = static_cast<std::size_t>(in_.gcount());
        if (in_.bad()) throw Error("Cannot read " + path_to_utf8(path_));
        end_ += got;
        if (got == 0 || in_.eof()) eof_ = true;
    }

    bool file_ = false;
    fs::path path_;
    std::ifstream in_;
    std::string buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::string_view mem_;
    std::size_t mem_pos_ = 0;
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
};

// Newlines from `offset` to the end of the file (or text), to size the table before it is
// parsed: a byte scan, no parsing.
std::uint64_t count_newlines(const fs::path& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> buf(std::size_t{1} << 22);
    std::uint64_t n = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in.gcount();
        if (got <= 0) break;
        n += static_cast<std::uint64_t>(std::count(buf.data(), buf.data() + got, '\n'));
    }
    return n;
}

// A header line's key, tested in this order.
constexpr std::string_view kHeaderKeys[] = {"SizeX", "SizeY", "ScanWidth", "ScanHeight"};

std::optional<double>& header_field(MapHeader& h, std::size_t key) {
    switch (key) {
        case 0: return h.size_x;
        case 1: return h.size_y;
        case 2: return h.scan_width;
        default: return h.scan_height;
    }
}

// Reads one header line (already trimmed and decoded) into `header`.
void read_header_line(std::string_view line, MapHeader& header, const std::string& where) {
    for (std::size_t k = 0; k < std::size(kHeaderKeys); ++k) {
        if (!line.starts_with(kHeaderKeys[k])) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw Error(where + ": the header line \"" + cell_excerpt(line) + "\" has no \"=\"");
        std::string_view value = line.substr(eq + 1);
        value = trim(value.substr(0, value.find('=')));
        const auto v = num::parse_double(value);
        if (!v)
            throw Error(where + ": the " + std::string(kHeaderKeys[k]) + " value \"" + cell_excerpt(value) +
                        "\" is not a number");
        header_field(header, k) = *v;
        return;
    }
}

// Where the header ended under an accepted encoding.
struct HeaderScan {
    MapHeader header;
    bool found_data = false;
    std::uint64_t data_offset = 0;    // bytes (or decoded bytes for UTF-16) after "[Data]"
    std::uint64_t lines_counted = 0;  // lines up to and including "[Data]"
};

// Scans the header lines under one encoding. Throws varelix::Error from decode_text when a
// line does not decode, and the header errors of read_header_line.
HeaderScan scan_header(LineReader& lines, std::string_view encoding, const std::string& file) {
    HeaderScan scan;
    std::string_view raw;
    std::string decoded;
    while (lines.next(raw)) {
        std::string_view line = raw;
        if (!is_utf16(encoding) && !is_ascii(raw)) {
            decoded = decode_text(raw, encoding);
            line = decoded;
        }
        line = trim(line);
        if (line == "[Data]") {
            scan.found_data = true;
            scan.data_offset = lines.offset();
            scan.lines_counted = lines.line_number();
            return scan;
        }
        read_header_line(line, scan.header, file + ", line " + std::to_string(lines.line_number()));
    }
    return scan;
}

bool is_blank_line(std::string_view line) {
    for (char c : line)
        if (!is_space(c)) return false;
    return true;
}

// An export whose encoding is known and whose header has been read up to its "[Data]" line.
struct OpenedExport {
    std::string file;
    std::string_view encoding;
    HeaderScan scan;
    std::string utf16_text;  // the whole file, decoded, when only UTF-16 reads it
};

// Tries the encodings in order on the header, printing the diagnostic lines. Throws
// varelix::Error for a missing file, a header error, or a file without "[Data]".
OpenedExport open_export(const fs::path& path, std::ostream& diag) {
    OpenedExport ex;
    ex.file = path_to_utf8(path);
    std::error_code ec;
    if (!fs::exists(path, ec)) throw Error("File not found: " + ex.file);
    if (!fs::is_regular_file(path, ec)) throw Error(ex.file + " is not a file");

    std::optional<HeaderScan> scan;
    for (const char* enc : kMapEncodings) {
        diag << "Trying encoding:" << enc << "\n";
        try {
            if (is_utf16(enc)) {
                ex.utf16_text = decode_text(read_file_bytes(path), enc);
                LineReader lines{std::string_view(ex.utf16_text)};
                scan = scan_header(lines, enc, ex.file);
            } else {
                LineReader lines(path);
                scan = scan_header(lines, enc, ex.file);
            }
        } catch (const Error& e) {
            // Only a line that does not decode moves on to the next encoding.
            const std::string_view what = e.what();
            if (what.starts_with("cannot decode") || what.starts_with("unknown encoding")) {
                diag << "Failed to read file with encoding: " << enc << "\n";
                ex.utf16_text.clear();
                continue;
            }
            throw;
        }
        ex.encoding = enc;
        diag << "File successfully read with encoding: " << enc << " and header was read\n";
        break;
    }
    if (!scan) throw Error(ex.file + " could not be decoded with any of the map encodings");
    if (!scan->found_data) throw Error(ex.file + " is not a WITec map export: it has no [Data] line");
    ex.scan = *scan;
    return ex;
}

// The lines of the table after "[Data]": blank lines skipped, each decoded; the column names
// read from the first one. Every row is checked and parsed by parse_row.
class TableLines {
public:
    TableLines(const fs::path& path, const OpenedExport& ex) : ex_(ex) {
        if (is_utf16(ex.encoding)) {
            lines_ = std::make_unique<LineReader>(std::string_view(ex.utf16_text));
            std::string_view skip;
            while (lines_->line_number() < ex.scan.lines_counted && lines_->next(skip)) {
            }
            const std::string_view rest = std::string_view(ex.utf16_text).substr(ex.scan.data_offset);
            newlines_ = static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
            bytes_left_ = rest.size();
        } else {
            std::error_code ec;
            const std::uint64_t size = fs::file_size(path, ec);
            if (ec) throw Error("Cannot read " + ex.file + ": " + ec.message());
            lines_ = std::make_unique<LineReader>(path, ex.scan.data_offset, ex.scan.lines_counted);
            bytes_left_ = size > ex.scan.data_offset ? size - ex.scan.data_offset : 0;
            newlines_ = count_newlines(path, ex.scan.data_offset);
        }
        read_names();
    }

    // The pixel columns' names (the axis column left out).
    const std::vector<std::string>& pixel_names() const { return pixel_names_; }
    // Rows cannot outnumber this: each holds at least ncols - 1 tabs and a line end, so neither
    // bound depends on what the header claims.
    std::uint64_t row_bound() const {
        const std::uint64_t by_bytes = bytes_left_ / std::max<std::uint64_t>(pixel_names_.size() + 1, 1) + 1;
        return std::min<std::uint64_t>(newlines_ + 1, by_bytes);
    }

    // The next row: its axis value and its pixel_names().size() cells into `row`. False at the
    // end. Throws varelix::Error naming the line for a row that is not one of the table.
    bool parse_row(double& axis, double* row) {
        std::string_view line;
        if (!next(line)) return false;
        const std::size_t ncols = pixel_names_.size() + 1;
        std::size_t col = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            const std::string_view cell =
                line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
            if (col < ncols) {
                const CellValue v = parse_cell(cell, ".");
                if (v.kind == CellKind::NotNumber)
                    throw Error(where() + ", column \"" + cell_excerpt(col == 0 ? axis_name_ : pixel_names_[col - 1]) +
                                "\": \"" + cell_excerpt(trim(cell)) + "\" is not a number");
                const double d = v.kind == CellKind::Number ? v.value : std::numeric_limits<double>::quiet_NaN();
                if (col == 0) axis = d;
                else row[col - 1] = d;
            } else if (!trim(cell).empty()) {
                throw Error(where() + " has more cells than the " + std::to_string(ncols) + " column names");
            }
            ++col;
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (col < ncols) {
            throw Error(where() + " has " + std::to_string(col) + " cells, but there are " + std::to_string(ncols) +
                        " column names");
        }
        return true;
    }

    std::string where() const { return ex_.file + ", line " + std::to_string(lines_->line_number()); }

private:
    bool next(std::string_view& line) {
        std::string_view raw;
        while (lines_->next(raw)) {
            if (is_blank_line(raw)) continue;
            if (is_utf16(ex_.encoding) || is_ascii(raw)) {
                line = raw;
                return true;
            }
            try {
                decoded_ = decode_text(raw, ex_.encoding);
            } catch (const Error& e) {
                throw Error(where() + ": " + e.what());
            }
            line = decoded_;
            return true;
        }
        return false;
    }

    void read_names() {
        std::string_view line;
        if (!next(line)) throw Error(ex_.file + ": no column names after the [Data] line");
        std::vector<std::string> names;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            names.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (trim(names.front()) != MapTable::kAxisName)
            throw Error(where() + ": the first column is \"" + cell_excerpt(names.front()) + "\", not \"X-Axis\"");
        axis_name_ = std::move(names.front());
        pixel_names_.assign(std::make_move_iterator(names.begin() + 1), std::make_move_iterator(names.end()));
    }

    const OpenedExport& ex_;
    std::unique_ptr<LineReader> lines_;
    std::uint64_t newlines_ = 0, bytes_left_ = 0;
    std::string decoded_;
    std::string axis_name_;
    std::vector<std::string> pixel_names_;
};

// The rows of the table, parsed into a pixel-major matrix: rows are parsed into a small
// row-major block that is then written into each pixel's span, so each write fills whole cache
// lines even for maps of a million pixels.
MapTable read_witec_table(TableLines& lines, const std::string& file) {
    const std::size_t npix = lines.pixel_names().size();
    const std::uint64_t bound = lines.row_bound();
    std::vector<double> axis;
    std::vector<double> values;
    const std::uint64_t cells = bound * npix;
    if (npix != 0 && cells / npix != bound) throw Error(file + ": the table is too large to hold in memory");
    try {
        axis.reserve(static_cast<std::size_t>(bound));
        values.resize(static_cast<std::size_t>(cells));
    } catch (const std::bad_alloc&) {
        throw Error(file + ": the table is too large to hold in memory");
    } catch (const std::length_error&) {
        throw Error(file + ": the table is too large to hold in memory");
    }
    const std::size_t stride = static_cast<std::size_t>(bound);

    // 8 doubles: one cache line per pixel and block.
    const std::size_t kBlock = std::min<std::size_t>(8, stride);
    std::vector<double> block(kBlock * npix);
    std::size_t in_block = 0;
    std::size_t rows = 0;
    auto flush = [&] {
        const std::size_t first = rows - in_block;
        for (std::size_t p = 0; p < npix; ++p) {
            double* dst = values.data() + p * stride + first;
            for (std::size_t r = 0; r < in_block; ++r) dst[r] = block[r * npix + p];
        }
        in_block = 0;
    };
    double x = 0.0;
    while (rows < stride && lines.parse_row(x, block.data() + in_block * npix)) {
        axis.push_back(x);
        ++rows;
        if (++in_block == kBlock) flush();
    }
    flush();

    // Blank lines leave the bound above the row count: close the gaps between the pixels.
    if (rows != stride) {
        for (std::size_t p = 1; p < npix; ++p)
            std::memmove(values.data() + p * rows, values.data() + p * stride, rows * sizeof(double));
        values.resize(rows * npix);
    }
    return MapTable(std::move(axis), lines.pixel_names(), std::move(values));
}

}  // namespace

WitecMap Loading::load_witec_map(const fs::path& path, std::ostream& diag) {
    const OpenedExport ex = open_export(path, diag);
    TableLines lines(path, ex);
    MapTable table = read_witec_table(lines, ex.file);
    diag << describe_map(table) << "\n";
    return WitecMap{std::move(table), ex.scan.header};
}

// ---- WITec exports read a block of rows at a time ---------------------------------------------

struct WitecStream::State {
    OpenedExport ex;
    std::unique_ptr<TableLines> lines;
    std::uint64_t rows = 0;
    // The head of the table kept for the diagnostic summary: the axis and the first pixels of
    // the first rows, row-major.
    std::vector<std::vector<double>> head;
};

namespace {
constexpr std::size_t kHeadRows = 5, kHeadColumns = 6;
}

WitecStream::WitecStream(const fs::path& path, std::ostream& diagnostics) : state_(std::make_unique<State>()) {
    state_->ex = open_export(path, diagnostics);
    state_->lines = std::make_unique<TableLines>(path, state_->ex);
}

WitecStream::~WitecStream() = default;

const MapHeader& WitecStream::header() const { return state_->ex.scan.header; }
const std::vector<std::string>& WitecStream::names() const { return state_->lines->pixel_names(); }
std::uint64_t WitecStream::row_bound() const { return state_->lines->row_bound(); }
std::uint64_t WitecStream::rows_read() const { return state_->rows; }

std::size_t WitecStream::read_rows(std::size_t max_rows, std::vector<double>& axis, std::vector<double>& cells) {
    const std::size_t npix = names().size();
    std::size_t got = 0;
    double x = 0.0;
    while (got < max_rows) {
        const std::size_t at = cells.size();
        cells.resize(at + npix);
        if (!state_->lines->parse_row(x, cells.data() + at)) {
            cells.resize(at);
            break;
        }
        axis.push_back(x);
        if (state_->head.size() < kHeadRows) {
            std::vector<double> h{x};
            h.insert(h.end(), cells.begin() + static_cast<std::ptrdiff_t>(at),
                     cells.begin() + static_cast<std::ptrdiff_t>(at + std::min(npix, kHeadColumns - 1)));
            state_->head.push_back(std::move(h));
        }
        ++state_->rows;
        ++got;
    }
    return got;
}

std::string WitecStream::description() const {
    std::vector<std::string> shown{std::string(MapTable::kAxisName)};
    for (std::size_t p = 0; p < names().size() && p + 1 < kHeadColumns; ++p) shown.push_back(names()[p]);
    return describe_head(
        shown, names().size() + 1, static_cast<std::size_t>(state_->rows),
        [&](std::size_t r, std::size_t c) { return num::shortest(state_->head[r][c]); }, kHeadRows);
}

// ---- Horiba split folders -------------------------------------------------------------------

namespace {

// One spectrum file: (axis, intensity) pairs sorted by axis. Throws varelix::Error for anything
// that keeps it from being a spectrum.
void read_split_spectrum(std::string_view text, std::vector<double>& axis, std::vector<double>& intensity) {
    axis.clear();
    intensity.clear();
    LineReader lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        // The first two fields are the axis value and the intensity; what follows is ignored.
        std::size_t i = 0;
        double v[2];
        int found = 0;
        while (i < line.size() && found < 2) {
            while (i < line.size() && is_space(line[i])) ++i;
            if (i == line.size()) break;
            std::size_t j = i;
            while (j < line.size() && !is_space(line[j])) ++j;
            const auto d = num::parse_double(line.substr(i, j - i));
            if (!d) throw Error("line " + std::to_string(lines.line_number()) + " is not numeric");
            v[found++] = *d;
            i = j;
        }
        if (found == 0) continue;
        if (found < 2) throw Error("line " + std::to_string(lines.line_number()) + " holds one number");
        axis.push_back(v[0]);
        intensity.push_back(v[1]);
    }
    if (axis.size() < 2) throw Error("fewer than two data lines");
    // Sort by axis, NaN last, equal axis values in file order.
    std::vector<std::size_t> order(axis.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (std::isnan(axis[b])) return !std::isnan(axis[a]);
        return axis[a] < axis[b];
    });
    std::vector<double> ax(order.size()), in(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        ax[k] = axis[order[k]];
        in[k] = intensity[order[k]];
    }
    axis.swap(ax);
    intensity.swap(in);
}

bool txt_name(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;  // hidden files, as a shell glob leaves them
#ifdef _WIN32
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".txt";
#else
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
#endif
}

}  // namespace

MapTable Loading::load_horiba_split_2D(const fs::path& folder, std::ostream& diag) {
    const std::string folder_text = path_to_utf8(folder);
    std::vector<std::pair<std::string, fs::path>> files;  // (UTF-8 full path, path)
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (!txt_name(path_to_utf8(it->path().filename()))) continue;
        files.emplace_back(path_to_utf8(it->path()), it->path());
    }
    if (files.empty()) throw Error("No .txt files in " + folder_text);
    // UTF-8 byte order is code-point order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::optional<std::string_view> encoding;
    std::vector<double> reference;
    std::vector<std::string> names;
    std::vector<double> values;
    std::vector<double> axis, intensity;
    for (const auto& [file, path] : files) {
        std::string bytes;
        bool read_ok = false;
        try {
            bytes = read_file_bytes(path);
            read_ok = true;
        } catch (const Error&) {
        }
        auto try_read = [&](std::string_view enc) {
            if (!read_ok) return false;
            try {
                read_split_spectrum(decode_text(bytes, enc), axis, intensity);
                return true;
            } catch (const Error&) {
                return false;
            }
        };
        if (!encoding) {
            for (const char* enc : kMapEncodings) {
                if (try_read(enc)) {
                    encoding = enc;
                    break;
                }
            }
            if (!encoding) {
                diag << "File " << file << " could not be decoded with given encodings\n";
                continue;
            }
        } else if (!try_read(*encoding)) {
            diag << "File " << file << " failed to load with " << *encoding << "\n";
            continue;
        }

        if (reference.empty()) {
            reference = axis;
        } else {
            bool match = axis.size() == reference.size();
            for (std::size_t k = 0; match && k < axis.size(); ++k)
                match = std::fabs(reference[k] - axis[k]) <= 1e-6 + 1e-5 * std::fabs(axis[k]);
            if (!match) throw Error("Shift axis in " + file + " does not match reference");
        }
        const auto c = Processing::extract_Horiba_coordinates(file, diag);
        // Without coordinates the column is still named after the pattern, with no number in it.
        names.push_back(c ? "I(" + num::integer(c->x) + "/" + num::integer(c->y) + ")" : "I(None/None)");
        values.insert(values.end(), intensity.begin(), intensity.end());
    }
    if (names.empty()) throw Error("No spectra loaded successfully");
    return MapTable(std::move(reference), std::move(names), std::move(values));
}

}  // namespace varelix
