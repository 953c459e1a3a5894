// The series loader of 1D maps: scan values from file names, the AxisType file, and a folder
// of spectra stacked into a SeriesTable.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <numeric>
#include <system_error>
#include <unordered_set>

#include "core/base/error.h"
#include "core/base/utf8.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"

namespace varelix {

namespace fs = std::filesystem;

namespace {

struct CodeFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

Code compile(const std::string& pattern)
{
    int err = 0;
    PCRE2_SIZE offset = 0;
    // Unicode classes for \d, \s and \b; a file name that is not valid UTF-8 can still match
    // in its valid parts.
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr));
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        throw Error("Cannot search file names for this unit: " + std::string(reinterpret_cast<char*>(buf)));
    }
    return code;
}

// Whether a code point is a decimal digit in the Unicode sense, as \d matches it.
bool is_digit(char32_t cp)
{
    static const Code digit = compile("\\A\\d\\z");
    std::string s;
    utf8::append(static_cast<long>(cp), s);
    MatchData md(pcre2_match_data_create_from_pattern(digit.get(), nullptr));
    return md && pcre2_match(digit.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md.get(), nullptr) > 0;
}

// The value of a decimal digit: Unicode encodes them in runs of complete sets 0..9, so the
// value is the distance from the start of its run, modulo 10.
int digit_value(char32_t cp)
{
    if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
    char32_t start = cp;
    while (start > 0 && cp - start < 1000 && is_digit(start - 1)) --start;
    return static_cast<int>((cp - start) % 10);
}

// The matched number with every digit written as its ASCII digit.
std::string ascii_number(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const long cp = utf8::decode_one(text, i);
        if (cp < 0) continue;  // the pattern matched valid UTF-8 only
        out += cp < 0x80 ? static_cast<char>(cp) : static_cast<char>('0' + digit_value(static_cast<char32_t>(cp)));
    }
    return out;
}

// The unit tag as a literal part of a pattern: ASCII punctuation and controls by their code,
// everything else as it stands.
std::string literal(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && !std::isalnum(c)) {
            static const char* hex = "0123456789abcdef";
            out += "\\x{";
            out += hex[c >> 4];
            out += hex[c & 15];
            out += '}';
        } else {
            out += ch;
        }
    }
    return out;
}

std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file-name search for one unit and location, compiled once for a whole folder.
class AxisValueParser {
public:
    AxisValueParser(const std::string& units, const std::string& location)
    {
        const std::string unit(profile::trim_blanks(units));
        if (unit.empty()) return;  // no tag: no value, whatever the location
        const std::string number = "([-+]?\\d+(?:\\.\\d+)?)";
        std::string pattern;
        if (ascii_lower(location) == "behind")
            pattern = number + "\\s*" + literal(unit) + "\\b";
        else if (location == "before")
            pattern = "\\b" + literal(unit) + "\\s*" + number;
        else
            throw Error("Invalid location '" + location + "'. Use 'before' or 'behind'.");
        code_ = compile(pattern);
        md_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
        if (!md_) throw Error("out of memory for the file-name search");
    }

    std::optional<double> operator()(const std::string& filename)
    {
        if (!code_) return std::nullopt;
        const std::size_t slash = filename.find_last_of(kSeparators);
        std::string name = slash == std::string::npos ? filename : filename.substr(slash + 1);
        std::replace(name.begin(), name.end(), ',', '.');
        const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0,
                                   md_.get(), nullptr);
        if (rc < 2) return std::nullopt;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md_.get());
        return num::parse_double(ascii_number(std::string_view(name).substr(ov[2], ov[3] - ov[2])));
    }

private:
#ifdef _WIN32
    static constexpr const char* kSeparators = "/\\";
#else
    static constexpr const char* kSeparators = "/";
#endif
    Code code_;
    MatchData md_;
};

// A path as Python's repr writes a text: in single quotes (double quotes when it holds a
// single quote and no double quote), backslashes doubled, controls escaped.
std::string repr(const std::string& text)
{
    const char quote = (text.find('\'') != std::string::npos && text.find('"') == std::string::npos) ? '"' : '\'';
    std::string out(1, quote);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == quote) {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

struct AxisChoice {
    bool index = false;
    std::string units, location;
    double scaling = 1.0;
};

std::string sorted_names(const Json& config)
{
    std::string names;
    for (const auto& n : Loading::sorted_profile_names(config)) names += (names.empty() ? "" : ", ") + n;
    return names;
}

AxisChoice resolve_axis(const std::string& name, const Json& config)
{
    AxisChoice axis;
    if (ascii_lower(name) == "index") {
        axis.index = true;
        axis.location = "behind";
        return axis;
    }
    const Json* entry = config.find(name);
    if (!entry)
        throw Error("Unknown axis type '" + name + "'.\nAvailable axis types: " + sorted_names(config) + " (plus 'Index')");
    if (!entry->is_object()) throw Error("Axis type '" + name + "' must be a JSON object (dict).");
    if (const Json* u = entry->find("units")) axis.units = std::string(profile::trim_blanks(profile::member_text(*u)));
    if (const Json* l = entry->find("location"))
        axis.location = profile::lower_text(profile::trim_blanks(profile::member_text(*l)));
    // Missing, null, false, 0 and "" count as 1, as an unset factor.
    const Json* s = entry->find("scaling");
    if (s && !s->is_null() && !(s->is_bool() && !s->as_bool()) && !(s->is_number() && s->as_double() == 0.0) &&
        !(s->is_string() && s->as_string().empty())) {
        std::optional<double> v;
        if (s->is_number()) v = s->as_double();
        else if (s->is_bool()) v = 1.0;
        else if (s->is_string()) v = num::parse_double(s->as_string());
        if (!v) throw Error("Invalid scaling for axis type '" + name + "'");
        axis.scaling = *v;
    }
    return axis;
}

bool same_axis(const std::vector<double>& x, const std::vector<double>& ref)
{
    if (x.size() != ref.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!(std::abs(x[i] - ref[i]) <= 1e-8 + 1e-5 * std::abs(ref[i]))) return false;
    return true;
}

}  // namespace

std::optional<double> Loading::extract_axis_value_from_filename(const std::string& filename, const std::string& units,
                                                                const std::string& location)
{
    AxisValueParser parse(units, location);
    return parse(filename);
}

Json Loading::_read_input_1d_loader_config()
{
    if (INPUT_1D_LOADER_CONFIG.empty()) set_config_paths();
    const fs::path& path = INPUT_1D_LOADER_CONFIG;
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw Error("No 1D axis config found at:\n" + path_to_utf8(path) +
                    "\nIt should be generated at app start by ensure_user_config().");
    Json cfg = read_json_file(path);
    if (!cfg.is_object() || cfg.size() == 0)
        throw Error("input_1D_loader.json must contain a non-empty JSON object (dict).");
    return cfg;
}

std::vector<fs::path> Loading::series_files(const fs::path& directory_path)
{
    const std::string folder_text = path_to_utf8(directory_path);
    std::error_code ec;
    if (!fs::is_directory(directory_path, ec)) throw Error("Invalid directory_path: " + repr(folder_text));
    std::vector<fs::path> files;
    for (auto& f : list_files_by_suffix(directory_path, {".txt", ".csv", ".xlsx", ".xls"}))
        if (path_to_utf8(f.filename()).rfind('.', 0) != 0) files.push_back(std::move(f));
    if (files.empty()) throw Error("No supported files found in " + repr(folder_text));
    return files;
}

std::string Loading::axis_label_of(const std::string& axis_type)
{
    if (ascii_lower(axis_type) == "index") return "Index";
    const Json config = _read_input_1d_loader_config();
    const Json* entry = config.find(axis_type);
    if (!entry) throw Error("Unknown axis type '" + axis_type + "'. Available: " + sorted_names(config));
    const Json* label = entry->is_object() ? entry->find("label") : nullptr;
    return label && !label->is_null() ? profile::member_text(*label) : axis_type;
}

SeriesTable Loading::load_1D(const fs::path& directory_path, const std::string& profile_name,
                             const std::string& axis_type)
{
    return *load_1D(directory_path, profile_name, axis_type, SeriesLoadOptions{});
}

std::optional<SeriesTable> Loading::load_1D(const fs::path& directory_path, const std::string& profile_name,
                                            const std::string& axis_type, const SeriesLoadOptions& options)
{
    const std::vector<fs::path> files = series_files(directory_path);
    const Json config = _read_input_1d_loader_config();
    const std::string axis_name(profile::trim_blanks(axis_type));
    const AxisChoice axis = resolve_axis(axis_name, config);
    std::optional<AxisValueParser> parser;  // built at the first file, where a bad location shows

    auto note = [&](const std::string& text) {
        if (options.note) options.note(text);
        else std::cout << text << std::endl;
    };

    // Every file is read first (in parallel), each into its own slot with its failure; then they
    // are taken in sorted order, so the first unreadable file in that order ends the load.
    const std::size_t n = files.size();
    // The profile is resolved once, as the first file's read would: its failure is that read's.
    const Json profile = get_profile(profile_name);
    std::vector<std::optional<LoadResult>> reads(n);
    std::vector<std::exception_ptr> failures(n);
    const bool complete = parallel_for(
        n,
        [&](std::size_t i, std::size_t) {
            try {
                reads[i] = load_with_profile(files[i], profile, profile_name);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        },
        options.run);
    if (!complete) return std::nullopt;

    SeriesTable table;
    table.key_name = axis_name;
    bool have_reference = false;
    std::vector<std::pair<double, std::size_t>> order;  // (scan value, row as appended)
    std::unordered_set<double> taken;
    std::vector<double> rows;
    for (std::size_t i = 0; i < n; ++i) {
        if (failures[i]) std::rethrow_exception(failures[i]);
        LoadResult& read = *reads[i];
        const std::string& base = read.base_name;
        if (!have_reference) {
            table.shifts = read.data.x.values;
            have_reference = true;
        } else if (!same_axis(read.data.x.values, table.shifts)) {
            note("\u26A0\uFE0F  file " + base + " has different X axis; skipping");
            continue;
        }
        double key = static_cast<double>(i);
        if (!axis.index) {
            if (!parser) parser.emplace(axis.units, axis.location);
            const std::optional<double> v = (*parser)(base);
            if (!v) {
                note("\u26A0\uFE0F  " + base + " skipped: no '" + axis.units + "' tag found");
                continue;
            }
            key = *v * axis.scaling;
        }
        if (!taken.insert(key).second) {
            note("\u26A0\uFE0F  duplicate key " + num::shortest(key) + " in " + base + "; skipping");
            continue;
        }
        order.emplace_back(key, order.size());
        rows.insert(rows.end(), read.data.y.values.begin(), read.data.y.values.end());
        reads[i].reset();  // the row is copied; the file's data can go
    }
    if (order.empty()) throw Error("No spectra loaded (all files skipped). Check filename tags and axis config.");

    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t cols = table.shifts.size();
    table.keys.reserve(order.size());
    table.values.resize(order.size() * cols);
    for (std::size_t r = 0; r < order.size(); ++r) {
        table.keys.push_back(order[r].first);
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(order[r].second * cols), cols,
                    table.values.begin() + static_cast<std::ptrdiff_t>(r * cols));
    }
    return table;
}

}  // namespace varelix
