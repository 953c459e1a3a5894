/*
 * Guesses how a file of numeric columns should be loaded, and shows the first rows a given profile
 * yields. Text and workbooks are both reduced to Row lists; longest_block finds the data among
 * them, and layout_of derives the header, the lines to skip and the x and y columns. Text takes an
 * extra search over separators, decimal marks and a comment character, made on a sample from the
 * start of the file. detect_loader_profile finishes by running preview_with_profile on its own
 * proposal, so a proposal that cannot be previewed is reported as an error.
 */
#include "core/io/profile_detect.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/text_codec.h"
#include "core/io/cell_values.h"
#include "core/io/delimited_reader.h"
#include "core/io/profile_store.h"
#include "core/io/profile_values.h"
#include "core/io/workbook_reader.h"

namespace varelix {

namespace fs = std::filesystem;

namespace {

// A line (or sheet row) that carries content, split into fields; `raw` is its position among
// all lines (sheet rows) of the file, from 0.
struct Row {
    // Needed because blank and commented lines are left out of the row list, while skip_rows
    // counts lines of the file.
    std::size_t raw = 0;
    std::vector<std::string> fields;
};

// A run of consecutive rows [start, start + length) with `nfields` fields each.
struct Block {
    // An index into the row list, not a line number; Row::raw gives the line.
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t nfields = 0;
};

std::size_t numbers_in(const Row& r, const std::string& decimal) {
    std::size_t n = 0;
    for (const auto& f : r.fields)
        if (parse_cell(f, decimal).kind == CellKind::Number) ++n;
    return n;
}

// Two numbers are enough, so a data row may also hold text or empty cells. A title with a single
// number in it does not qualify.
bool numeric_row(const Row& r, const std::string& decimal) {
    return r.fields.size() >= 2 && numbers_in(r, decimal) >= 2;
}

// A run ends at a non-numeric row or when the field count changes. Rows with 2, 2, 3, 3, 3 numeric
// fields give the block at 2 with length 3. The strict comparison keeps the earlier of two equally
// long runs, and a length of 0 means no numeric row was found.
Block longest_block(const std::vector<Row>& rows, const std::string& decimal) {
    Block best, run;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!numeric_row(rows[i], decimal)) {
            run = Block{};
            continue;
        }
        if (run.length > 0 && rows[i].fields.size() == run.nfields) {
            ++run.length;
        } else {
            run = Block{i, 1, rows[i].fields.size()};
        }
        if (run.length > best.length) best = run;
    }
    return best;
}

bool is_workbook(const fs::path& file) {
    const std::string ext = profile::lower_text(path_to_utf8(file.extension()));
    return ext == ".xlsx" || ext == ".xls";
}

// The first `n` bytes of a file (and one more, to tell whether the file goes on); a file that
// cannot be opened fails with the reader's message.
std::string read_head(const fs::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    if (!in || fs::is_directory(file)) return read_file_bytes(file);  // throws the reason
    // Sized for the extra byte, then cut to what was really read: a result longer than n tells the
    // caller that the file continues.
    std::string bytes(n + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The first kDetectSampleBytes of the file decoded, cut after its last whole line, and the
// encoding name that decodes it.
std::pair<std::string, std::string> sample_text(const fs::path& file) {
    std::string bytes = read_head(file, kDetectSampleBytes);
    const bool cut = bytes.size() > kDetectSampleBytes;
    if (cut) bytes.resize(kDetectSampleBytes);
    std::string encoding;
    // A byte order mark settles the encoding, and the mark stays in the bytes for the decoder. An
    // odd last byte is half a code unit and is dropped.
    if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
        encoding = "utf-16";
        if (bytes.size() % 2) bytes.pop_back();
    } else {
        // Cutting after a line feed keeps a multi-byte character split by the sample limit from
        // making good UTF-8 look invalid. UTF-16 is not cut this way, since the byte 0A can be
        // half of another character there.
        if (cut) bytes.resize(bytes.rfind('\n') == std::string::npos ? bytes.size() : bytes.rfind('\n') + 1);
        try {
            // Decoded here just to see whether it throws; the text is produced further down.
            decode_text(bytes, "utf-8");
            encoding = "utf-8";
        } catch (const Error&) {
            // Bytes 80 to 9F are control codes in ISO-8859-1 but mostly printable in cp1252, where
            // 96 is an en dash. One of them therefore points to cp1252; a file with only higher
            // ones, such as B5 for the micro sign, gets iso-8859-1.
            const bool c1 = std::any_of(bytes.begin(), bytes.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b >= 0x80 && b <= 0x9F;
            });
            encoding = c1 ? "cp1252" : "iso-8859-1";
        }
    }
    std::string text = decode_text(bytes, encoding);
    // Repeats the cut on the decoded text, which also covers UTF-16 and files with lone CRs. A
    // half-read last line could pass for a shorter number. A cut sample without a line end becomes
    // empty, and detect_text then reports that there are no lines.
    if (cut) {
        const auto nl = text.find_last_of("\r\n");
        text.resize(nl == std::string::npos ? 0 : nl + 1);
    }
    return {std::move(text), encoding};
}

// Lines end at LF, CR LF or a lone CR, as the reader takes them.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The pieces are views into the text, which must outlive them. Empty lines are kept so that an
    // index in this list equals the line's position in the file.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line
        // and shift the positions after it.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Adds a last line that has no line end; a text that ends with one gets no empty line after
    // it.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string_view first_content(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

bool blank(std::string_view line) { return first_content(line).empty(); }

// Lets "Wave_Number" match the search word "wave number".
std::string normalised_name(const std::string& name) {
    std::string n = profile::lower_text(name);
    std::replace(n.begin(), n.end(), '_', ' ');
    return n;
}

// Looks for the words anywhere in the name, so "raman shift (cm-1)" is found by "shift". The name
// must already be in lower case.
bool has_any(const std::string& name, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return name.find(w) != std::string::npos; });
}

// What the rows tell once the block is known: the header, the columns and the rows to skip.
struct Layout {
    std::optional<std::size_t> header;  // index into rows
    std::size_t skip_rows = 0;
    std::size_t x_col = 0, y_col = 1;
    std::vector<std::string> names;
};

// Expects a block of at least one row. The header can only be the row directly before the block,
// and only if it has as many fields as the data; otherwise names may come from a commented line,
// under the same condition on the count.
Layout layout_of(const std::vector<Row>& rows, const Block& b, const std::string& decimal,
                 std::vector<std::string> comment_names) {
    Layout l;
    if (b.start > 0) {
        const Row& before = rows[b.start - 1];
        if (before.fields.size() == b.nfields && !numeric_row(before, decimal)) l.header = b.start - 1;
    }
    const std::size_t first_kept = l.header ? *l.header : b.start;
    l.skip_rows = first_kept == 0 ? 0 : rows[first_kept - 1].raw + 1;
    if (l.header) {
        for (const auto& f : rows[*l.header].fields) l.names.emplace_back(profile::trim_blanks(f));
    } else if (comment_names.size() == b.nfields) {
        l.names = std::move(comment_names);
    }

    // Numeric columns: every cell a number or missing, at least one number.
    std::vector<std::size_t> numeric;
    // At most 500 rows decide which columns are numeric, which bounds the work on long files.
    const std::size_t last = b.start + std::min<std::size_t>(b.length, 500);
    for (std::size_t c = 0; c < b.nfields; ++c) {
        bool any = false, all = true;
        for (std::size_t i = b.start; i < last && all; ++i) {
            const CellKind k = c < rows[i].fields.size() ? parse_cell(rows[i].fields[c], decimal).kind : CellKind::Missing;
            if (k == CellKind::NotNumber) all = false;
            if (k == CellKind::Number) any = true;
        }
        if (all && any) numeric.push_back(c);
    }
    // Two numeric columns are what guarantees a y column below: whichever one x takes, another is
    // left for the last loop, so y is set when it is read.
    if (numeric.size() < 2) throw Error("fewer than two columns of the data hold only numbers");

    auto name_of = [&](std::size_t c) { return c < l.names.size() ? normalised_name(l.names[c]) : std::string(); };
    // "shift" is tried on all the columns before the wave words. With "wavelength", "raman shift"
    // and "intensity", x becomes column 1 although column 0 matches too, and y becomes column 2.
    // Without a match, x is the first numeric column.
    std::optional<std::size_t> x;
    for (std::size_t c : numeric)
        if (!x && has_any(name_of(c), {"shift"})) x = c;
    for (std::size_t c : numeric)
        if (!x && has_any(name_of(c), {"wavenumber", "wave number", "wavelength"})) x = c;
    l.x_col = x ? *x : numeric.front();

    // Three passes with falling demands: a telling name to the right of x, then the nearest
    // numeric column to the right, then whatever numeric column is left, for the case where x is
    // the last one.
    std::optional<std::size_t> y;
    for (std::size_t c : numeric)
        if (!y && c > l.x_col && has_any(name_of(c), {"subtracted", "intensity", "counts", "signal"})) y = c;
    for (std::size_t c : numeric)
        if (!y && c > l.x_col) y = c;
    for (std::size_t c : numeric)
        if (!y && c != l.x_col) y = c;
    l.y_col = *y;
    return l;
}

Json proposal_profile(const std::string& file_type) {
    // Starts from the default profile, so settings the detection does not touch keep their default
    // values.
    Json p = DEFAULT_LOADER_PROFILE();
    p.set("file_type", file_type);
    return p;
}

void set_layout(Json& p, const Layout& l) {
    p.set("skip_rows", static_cast<std::int64_t>(l.skip_rows));
    // The header row is 0 because skip_rows already removes the content lines above it; null
    // stands for no header.
    p.set("header", l.header ? Json(0) : Json());
    p.set("x_col", static_cast<std::int64_t>(l.x_col));
    p.set("y_col", static_cast<std::int64_t>(l.y_col));
}

std::string cell_text(const SheetCell& c) {
    switch (c.kind) {
        case SheetCell::Kind::Number:
            // The range test comes before the cast because converting a double outside the int64
            // range is undefined. The limits stay a little inside the real ones, near 9.22e18;
            // larger values take the floating-point form.
            return c.integer && c.number > -9e18 && c.number < 9e18 ? num::integer(static_cast<std::int64_t>(c.number))
                                                                     : num::shortest(c.number);
        case SheetCell::Kind::Bool: return c.number != 0 ? "TRUE" : "FALSE";
        case SheetCell::Kind::Text: return c.text;
        default: return "";
    }
}

// Sheet rows with content as dense rows of texts, from column 0 to the row's last cell.
std::vector<Row> sheet_rows(const SheetTable& t, std::size_t limit) {
    std::vector<Row> rows;
    for (const SheetRow& r : t.rows) {
        // The limit counts rows with content, so gaps in the sheet do not use it up.
        if (rows.size() >= limit) break;
        if (r.cells.empty()) continue;
        Row row;
        row.raw = r.index;
        // Relies on the cells being in column order: the last one sets the width, and a higher
        // column before it would be written past the end. Columns with no cell stay as empty
        // texts.
        row.fields.resize(r.cells.back().first + 1);
        for (const auto& [col, cell] : r.cells) row.fields[col] = cell_text(cell);
        rows.push_back(std::move(row));
    }
    return rows;
}

ProfileProposal detect_workbook(const fs::path& file) {
    // Looks at the first sheet and its first 5000 content rows. Cells have been turned into text
    // with a '.' decimal, hence the fixed mark in the calls below.
    const SheetTable t = read_workbook_sheet(file, SheetSelector::at(0));
    const std::vector<Row> rows = sheet_rows(t, 5000);
    const Block b = longest_block(rows, ".");
    if (b.length == 0) throw Error("the first sheet holds no rows of two or more numbers");
    ProfileProposal out;
    const Layout l = layout_of(rows, b, ".", {});
    out.profile = proposal_profile("excel");
    set_layout(out.profile, l);
    out.column_names = l.names;
    return out;
}

ProfileProposal detect_text(const fs::path& file) {
    const auto [text, encoding] = sample_text(file);
    const std::vector<std::string_view> lines = split_lines(text);
    // Also true when there are no lines, so an empty file ends here.
    if (std::all_of(lines.begin(), lines.end(), blank)) throw Error("the file holds no lines to read");

    // The comment character most lines start with, if any.
    std::string comment;  // one character, or empty for none
    // The character that starts the largest number of lines wins, and a single line is enough. A
    // tie goes to the earlier one in the list.
    std::size_t most = 0;
    for (char c : {'#', '%', '!'}) {
        const auto n = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [c](std::string_view l) {
            const auto f = first_content(l);
            return !f.empty() && f.front() == c;
        }));
        if (n > most) most = n, comment.assign(1, c);
    }

    struct Candidate {
        const char* sep;
        const char* dec;
    };
    // The order is a preference: a later pair replaces an earlier one only with a strictly longer
    // block. Lines like "1.5", tab, "2.5" split equally well by tab and by "\\s+", and the tab is
    // kept.
    static constexpr Candidate kCandidates[] = {{"\t", "."}, {",", "."}, {";", "."}, {"\\s+", "."},
                                                {"\t", ","}, {";", ","}, {"\\s+", ","}};

    // The first attempt uses the comment character found above. The second runs only if that
    // character turned up within the data, and treats it as ordinary text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto ignored = [&](std::string_view l) {
            const auto f = first_content(l);
            return f.empty() || (!comment.empty() && f.front() == comment[0]);
        };
        std::vector<std::size_t> content;  // raw indices of the content lines
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!ignored(lines[i])) content.push_back(i);

        Block best;
        const Candidate* chosen = nullptr;
        std::vector<Row> best_rows;
        for (const Candidate& cand : kCandidates) {
            std::vector<Row> rows;
            rows.reserve(content.size());
            for (std::size_t i : content) {
                std::string_view line = lines[i];
                // Cuts a trailing comment off the line. When the character is absent, find returns
                // npos and the minimum keeps the full length.
                if (!comment.empty()) line = line.substr(0, std::min(line.size(), line.find(comment[0])));
                rows.push_back(Row{i, split_delimited_line(line, cand.sep)});
            }
            const Block b = longest_block(rows, cand.dec);
            if (b.length > best.length) {
                best = b;
                chosen = &cand;
                // Kept with the block, because its start is an index into this candidate's rows.
                best_rows = std::move(rows);
            }
        }
        if (!chosen) throw Error("no line splits into two or more numbers with a tab, ',', ';' or blanks");

        // A comment character inside the data (or the header) would cut it: do without.
        Layout l = layout_of(best_rows, best, chosen->dec, {});
        if (!comment.empty()) {
            const std::size_t from = l.header ? *l.header : best.start;
            bool inside = false;
            // Searches the uncut lines from the header to the end of the block; the rows
            // themselves have already lost what follows the character.
            for (std::size_t i = from; i < best.start + best.length && !inside; ++i)
                inside = lines[best_rows[i].raw].find(comment[0]) != std::string_view::npos;
            if (inside && attempt == 0) {
                comment.clear();
                continue;
            }
            // A commented header just above the data still names the columns.
            if (!l.header) {
                // From the line after the previous content row up to the data, only blank or
                // commented lines can occur. The search goes upwards and takes the nearest that is
                // not blank.
                const std::size_t lo = best.start == 0 ? 0 : best_rows[best.start - 1].raw + 1;
                for (std::size_t i = best_rows[best.start].raw; i-- > lo;) {
                    std::string_view f = first_content(lines[i]);
                    if (f.empty()) continue;
                    // Removes repeated marks and blanks as well, so "## shift" is left as "shift".
                    while (!f.empty() && (f.front() == comment[0] || f.front() == ' ' || f.front() == '\t'))
                        f.remove_prefix(1);
                    // Run again because names can change which columns become x and y. They are
                    // used only if their count equals the block's field count; header and
                    // skip_rows come out as before, since the rows are the same.
                    l = layout_of(best_rows, best, chosen->dec, split_delimited_line(f, chosen->sep));
                    break;
                }
            }
        }

        ProfileProposal out;
        const std::string ext = profile::lower_text(path_to_utf8(file.extension()));
        out.profile = proposal_profile(ext == ".csv" ? "csv" : "txt");
        out.profile.set("separator", chosen->sep);
        out.profile.set("sep_is_regex", std::string_view(chosen->sep) == "\\s+");
        out.profile.set("decimal", chosen->dec);
        out.profile.set("encoding", encoding);
        set_layout(out.profile, l);
        out.profile.set("comment", comment.empty() ? Json() : Json(comment));
        out.column_names = l.names;
        return out;
    }
    throw Error("no layout found");  // not reached: the second attempt always returns
}

}  // namespace

ProfileProposal detect_loader_profile(const fs::path& file) {
    ProfileProposal out;
    try {
        out = is_workbook(file) ? detect_workbook(file) : detect_text(file);
        // Goes back to the file with the finished profile, so the preview shows what the profile
        // gives and not what the detection saw.
        out.preview = preview_with_profile(file, out.profile);
    } catch (const Error& e) {
        throw Error("Cannot propose a profile for " + base_name(file) + ": " + e.what());
    }
    return out;
}

ProfilePreview preview_with_profile(const fs::path& file, const Json& profile, std::size_t max_rows) {
    const auto kind = profile::file_kind(profile::file_type_text(profile.find("file_type")));
    if (!kind) throw Error("the file type must be txt, csv or excel");
    const auto skip = profile::skip_rows(profile.find("skip_rows"));
    const auto header = profile::header_row(profile.find("header"));
    // header is an optional within an optional: the outer one is empty for an invalid value, the
    // inner one when the profile asks for no header.
    if (!skip || *skip < 0 || !header) throw Error("skip_rows and header must be whole numbers >= 0");
    ProfilePreview out;

    if (*kind == profile::FileKind::Spreadsheet) {
        // A text selects the sheet by name, another non-null value by index, and a missing or null
        // setting the first sheet. An index that is not a whole number falls back to 0.
        SheetSelector sheet = SheetSelector::at(0);
        if (const Json* s = profile.find("sheet_name"); s && s->is_string()) sheet = SheetSelector::named(s->as_string());
        else if (s && !s->is_null()) sheet = SheetSelector::at(profile::whole_number(*s).value_or(0));
        std::optional<std::vector<std::uint32_t>> cols;
        if (const Json* u = profile.find("usecols_excel"); u && u->is_string() && !profile::trim_blanks(u->as_string()).empty())
            cols = profile::parse_column_letters(u->as_string());
        // Enough rows for the worst case, in which each skipped position holds content. With skip
        // 3, header 0 and 10 preview rows, that is 3 + 10 + 1 + 0 = 14.
        std::vector<Row> rows = sheet_rows(read_workbook_sheet(file, sheet), static_cast<std::size_t>(*skip) + max_rows + 1 +
                                                                               static_cast<std::size_t>(header->value_or(0)));
        std::size_t index = 0;
        for (Row& r : rows) {
            if (r.raw < static_cast<std::size_t>(*skip)) continue;
            if (cols) {
                std::vector<std::string> picked;
                // Picks follow the order of the list, and a column beyond the end of a row gives
                // an empty text, so picked rows share one width.
                for (auto c : *cols) picked.push_back(c < r.fields.size() ? r.fields[c] : std::string());
                r.fields = std::move(picked);
            }
            // Counts the content rows that remain after the skip, which is what header refers to.
            // Rows before the header are dropped, that row becomes the header, and the rest fill
            // the preview up to max_rows.
            const std::size_t i = index++;
            if (*header && i < static_cast<std::size_t>(**header)) continue;
            if (*header && i == static_cast<std::size_t>(**header)) out.header = std::move(r.fields);
            else if (out.rows.size() < max_rows) out.rows.push_back(std::move(r.fields));
        }
        return out;
    }

    DelimitedOptions o;
    o.skip_rows = static_cast<std::size_t>(*skip);
    if (*header) o.header = static_cast<std::size_t>(**header);
    // The fallback applies when the key is missing, is not a text or is empty.
    auto one_char = [&](const char* key, std::string fallback) {
        const Json* v = profile.find(key);
        return v && v->is_string() && !v->as_string().empty() ? v->as_string() : fallback;
    };
    o.decimal = one_char("decimal", ".");
    o.comment = one_char("comment", "");
    if (const Json* s = profile.find("separator"); s && s->is_string() && !s->as_string().empty()) o.separator = s->as_string();
    else o.separator.reset();
    // Reads no more than detection does, so previewing a huge file stays quick; the extra byte
    // read_head returns is dropped.
    std::string bytes = read_head(file, kDetectSampleBytes);
    if (bytes.size() > kDetectSampleBytes) bytes.resize(kDetectSampleBytes);
    std::string text;
    const std::string encoding = one_char("encoding", "");
    try {
        text = decode_text(bytes, encoding);
    } catch (const Error&) {
        // The sample may end inside a character; the lines before it are what a preview shows.
        const auto nl = bytes.rfind('\n');
        // A line feed ends a character in UTF-8 and the single-byte encodings, so the shortened
        // sample stops between characters. If decoding fails again, the fault is in the earlier
        // lines or the encoding name, and the error goes to the caller.
        bytes.resize(nl == std::string::npos ? 0 : nl + 1);
        text = decode_text(bytes, encoding);
    }
    DelimitedPreview p = preview_delimited(text, o, max_rows);
    out.header = std::move(p.header);
    out.rows = std::move(p.rows);
    return out;
}

}  // namespace varelix
