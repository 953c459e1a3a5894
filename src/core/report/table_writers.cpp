/*
 * Writes a Table as CSV text or as a one-sheet workbook. The workbook takes two passes over a
 * temporary file: write_with_library lets libxlsxwriter produce the archive and counts the number
 * cells, then mend_numbers reopens it with libzip and swaps in sheet XML whose numbers
 * exact_numbers has rewritten from the Table. That count ties the passes together, so a change in
 * which cells are written as numbers must be matched in both. Errors inside the passes are thrown
 * as exceptions, with small owner objects releasing the library handles, and the target is
 * replaced through write_file_atomic_via.
 */
#include "core/report/table_writers.h"

#include <charconv>
#include <cmath>
#include <memory>

#include <xlsxwriter.h>
#include <zip.h>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"

namespace varelix {
namespace {

// Frees the workbook on every path out; closing also writes the file, which is only a
// temporary one then.
struct WorkbookCloser {
    // Not null for as long as the workbook still has to be closed.
    lxw_workbook* wb = nullptr;
    ~WorkbookCloser() {
        if (wb) workbook_close(wb);
    }
    lxw_error close() {
        // The pointer is cleared first because workbook_close frees the workbook even when it
        // reports an error; otherwise the destructor would close it a second time.
        lxw_workbook* w = wb;
        wb = nullptr;
        return workbook_close(w);
    }
};

void check(lxw_error err) {
    if (err != LXW_NO_ERROR) throw Error(lxw_strerror(err));
}

// Writes the workbook with libxlsxwriter; returns how many number cells it holds.
std::size_t write_with_library(const std::filesystem::path& file, const Table& table, const std::string& sheet) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
    WorkbookCloser book;
    book.wb = workbook_new_opt(file.c_str(), &options);
    if (!book.wb) throw Error("cannot start the workbook");
    lxw_worksheet* ws = workbook_add_worksheet(book.wb, sheet.c_str());
    if (!ws) throw Error("invalid sheet name \"" + sheet + "\"");

    lxw_format* header = workbook_add_format(book.wb);
    format_set_bold(header);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    format_set_border(header, LXW_BORDER_THIN);

    const std::size_t rows = table.row_count();
    std::size_t numbers = 0;
    for (std::size_t c = 0; c < table.column_count(); ++c)
        check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), table[c].name.c_str(), header));
    // Cells must go row by row: in constant memory mode the library flushes a row once a later one
    // is started, and cells for the earlier row can no longer be added.
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.column_count(); ++c) {
            const TableColumn& column = table[c];
            // A missing cell is neither written nor counted, and the text branches below are not
            // counted either, because exact_numbers mends number cells only.
            if (column.is_missing(r)) continue;
            const auto col = static_cast<lxw_col_t>(c);
            if (column.kind == ColumnKind::Text) {
                check(worksheet_write_string(ws, row, col, column.texts[r]->c_str(), nullptr));
                continue;
            }
            const double v = column.values[r];
            if (std::isinf(v)) {
                check(worksheet_write_string(ws, row, col, v > 0 ? "inf" : "-inf", nullptr));
            } else {
                check(worksheet_write_number(ws, row, col, v, nullptr));
                ++numbers;
            }
        }
    }
    // Closing here rather than in the destructor lets a failed write be reported, and the archive
    // must be complete before it is reopened for mending.
    check(book.close());
    return numbers;
}

// "BC12" -> column 54, row 11 (both from 0); false when `ref` is not a cell reference.
bool parse_cell_ref(std::string_view ref, std::size_t& col, std::size_t& row) {
    std::size_t i = 0, c = 0, r = 0;
    // Letters are digits from 1 to 26 in base 26: "BC" gives 2 * 26 + 3 = 55, and taking off 1
    // below makes it column 54.
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) c = c * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
    if (i == 0 || i == ref.size()) return false;
    const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    // The digits must run to the end of the reference, so "A1x" is refused, as is a row too large
    // for the type. Row 0 is refused because subtracting 1 would wrap.
    if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r == 0) return false;
    col = c - 1;
    row = r - 1;
    return true;
}

// libxlsxwriter stores doubles with 16 significant digits, which loses the last digit of many
// values. Its number cells are rewritten in the sheet XML with the shortest text that reads
// back to the same double; `expected` is the count written, so a change in the library's
// output cannot silently leave a cell unmended.
std::string exact_numbers(const std::string& xml, const Table& table, std::size_t expected) {
    std::string out;
    out.reserve(xml.size() + xml.size() / 8);
    // `copied` marks how far the source has been carried into `out`, and `pos` where the next
    // search starts. They differ after skipped cells, whose text goes out with the next copy.
    std::size_t copied = 0, pos = 0, mended = 0;
    auto unexpected = [](std::string_view what) {
        throw Error("the workbook library wrote an unexpected sheet (" + std::string(what) + ")");
    };
    for (std::size_t at; (at = xml.find("<c r=\"", pos)) != std::string::npos;) {
        const std::size_t ref_begin = at + 6;
        const std::size_t ref_end = xml.find('"', ref_begin);
        const std::size_t tag_end = xml.find('>', ref_begin);
        if (ref_end == std::string::npos || tag_end == std::string::npos || ref_end > tag_end) unexpected("cell tag");
        const std::string_view tag(xml.data() + at, tag_end - at);
        // Texts (t="inlineStr", t="s") and empty cells keep their form.
        if (tag.find(" t=\"") != std::string_view::npos || xml[tag_end - 1] == '/' ||
            xml.compare(tag_end + 1, 3, "<v>") != 0) {
            pos = tag_end + 1;
            continue;
        }
        const std::string_view ref(xml.data() + ref_begin, ref_end - ref_begin);
        std::size_t col = 0, row = 0;
        // Row 0 is the header, which holds texts only, so a number there means the sheet does not
        // match the Table.
        if (!parse_cell_ref(ref, col, row) || row == 0 || col >= table.column_count())
            unexpected("cell " + std::string(ref));
        const TableColumn& column = table[col];
        if (column.kind != ColumnKind::Number || column.is_missing(row - 1)) unexpected("cell " + std::string(ref));
        // Steps over the ">" at tag_end and the three characters of "<v>".
        const std::size_t value_begin = tag_end + 4;
        const std::size_t value_end = xml.find("</v>", value_begin);
        if (value_end == std::string::npos) unexpected("cell " + std::string(ref));

        char buf[32];
        // Without a precision, to_chars gives the shortest text that reads back exactly, at most
        // 24 characters for a double, so the buffer suffices. For example, 0.30000000000000004
        // would be just 0.3 at 16 digits, but keeps all 17 here.
        const auto res = std::to_chars(buf, buf + sizeof buf, column.values[row - 1]);
        // Copies everything from the last mended number up to this one, then the new digits.
        // Moving `copied` to value_end drops the library's digits while keeping the closing tag.
        out.append(xml, copied, value_begin - copied);
        out.append(buf, res.ptr);
        copied = pos = value_end;
        ++mended;
    }
    out.append(xml, copied, std::string::npos);
    if (mended != expected)
        unexpected(std::to_string(mended) + " of " + std::to_string(expected) + " numbers found");
    return out;
}

std::string zip_reason(zip_t* z) { return z ? zip_strerror(z) : "cannot open the workbook"; }

// Replaces the first sheet's XML inside the finished archive at `file`.
void mend_numbers(const std::filesystem::path& file, const Table& table, std::size_t numbers) {
    static constexpr const char* kSheet = "xl/worksheets/sheet1.xml";
    int code = 0;
    // The deleter discards, so any exception below drops the pending changes and leaves the
    // archive on disk as the library wrote it.
    std::unique_ptr<zip_t, void (*)(zip_t*)> z(zip_open(file.c_str(), 0, &code), [](zip_t* p) {
        if (p) zip_discard(p);
    });
    if (!z) throw Error("cannot reopen the workbook");
    zip_stat_t st;
    zip_stat_init(&st);
    // zip_stat fills in only the fields flagged in `valid`, so size and index are checked before
    // they are used.
    if (zip_stat(z.get(), kSheet, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_INDEX))
        throw Error(zip_reason(z.get()));
    std::string xml(static_cast<std::size_t>(st.size), '\0');
    {
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z.get(), st.index, 0), zip_fclose);
        // A short read counts as a failure, since a truncated sheet would lose cells.
        if (!f || zip_fread(f.get(), xml.data(), xml.size()) != static_cast<zip_int64_t>(xml.size()))
            throw Error(zip_reason(z.get()));
    }
    // This string must live until zip_close returns: the source made from it below neither copies
    // nor owns the bytes, and libzip reads them only while closing.
    const std::string mended = exact_numbers(xml, table, numbers);
    xml.clear();
    xml.shrink_to_fit();
    // The sheet goes in as a new entry: libzip recompresses a replaced entry at its slowest
    // level whatever is asked, which takes several times longer than writing the workbook.
    // The fastest level costs about a tenth more space on a large sheet.
    zip_source_t* src = zip_source_buffer(z.get(), mended.data(), mended.size(), 0);
    if (!src) throw Error(zip_reason(z.get()));
    // The old entry has to go first, because zip_file_add refuses a name that is already present
    // unless told to overwrite. Until the add succeeds the source still belongs to this function,
    // so both failure paths free it; afterwards the archive owns it.
    if (zip_delete(z.get(), st.index) != 0) {
        zip_source_free(src);
        throw Error(zip_reason(z.get()));
    }
    const zip_int64_t added = zip_file_add(z.get(), kSheet, src, 0);
    if (added < 0) {
        zip_source_free(src);
        throw Error(zip_reason(z.get()));
    }
    // The time stamp the library gave the sheet, as its other entries have.
    if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1) != 0 ||
        ((st.valid & ZIP_STAT_MTIME) && zip_file_set_mtime(z.get(), static_cast<zip_uint64_t>(added), st.mtime, 0) != 0))
        throw Error(zip_reason(z.get()));
    // zip_close frees the handle when it succeeds, so the owner must let go beforehand. On failure
    // the handle remains, and its message is copied before zip_discard destroys it.
    zip_t* raw = z.release();
    if (zip_close(raw) != 0) {
        const std::string why = zip_strerror(raw);
        zip_discard(raw);
        throw Error(why);
    }
}

}  // namespace

void write_table_xlsx(const std::filesystem::path& path, const Table& table, std::string_view sheet_name) {
    const std::string name = path_to_utf8(path);
    auto fail = [&](const std::string& why) { throw Error("Cannot write " + name + ": " + why); };
    // The size limits are checked before the temporary file is begun, and they also keep the
    // narrowing casts to the library's row and column types in range. The header takes one row, so
    // 1048575 data rows still fit.
    const std::size_t rows = table.row_count();
    if (table.column_count() > kMaxWorksheetColumns)
        fail("the data has " + std::to_string(table.column_count()) + " columns, more than a worksheet holds (" +
             std::to_string(kMaxWorksheetColumns) + ")");
    if (rows + 1 > kMaxWorksheetRows)
        fail("the data has " + std::to_string(rows) + " rows, more than a worksheet holds below its header (" +
             std::to_string(kMaxWorksheetRows - 1) + ")");
    const std::string sheet(sheet_name);
    write_file_atomic_via(path, [&](const std::filesystem::path& temp) {
        const std::size_t numbers = write_with_library(temp, table, sheet);
        // A sheet without number cells has nothing to mend, so the second pass is skipped.
        if (numbers > 0) mend_numbers(temp, table, numbers);
    });
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char ch : text) {
        // An inner quote is written twice: a"b becomes "a""b".
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string format_table_csv(const Table& table, std::string_view line_end) {
    std::string out;
    // Returns before the header's line end is added, which would otherwise leave a lone empty
    // line.
    if (table.empty()) return out;
    for (std::size_t c = 0; c < table.column_count(); ++c) {
        if (c) out += ',';
        out += csv_field(table[c].name);
    }
    out += line_end;
    for (std::size_t r = 0, rows = table.row_count(); r < rows; ++r) {
        for (std::size_t c = 0; c < table.column_count(); ++c) {
            if (c) out += ',';
            const TableColumn& column = table[c];
            // The comma is already out, so a missing cell keeps its place: 1, missing, 3 gives
            // "1,,3".
            if (column.is_missing(r)) continue;
            out += column.kind == ColumnKind::Text ? csv_field(*column.texts[r])
                                                   : num::column_cell(column.values[r], column.is_integer);
        }
        out += line_end;
    }
    return out;
}

void write_table_csv(const std::filesystem::path& path, const Table& table) {
    write_file_atomic(path, format_table_csv(table, kLineEnd));
}

}  // namespace varelix
