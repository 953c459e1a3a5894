#include "core/io/workbook_reader.h"

#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/isolation.h"

namespace varelix {

namespace fs = std::filesystem;

const SheetCell* SheetRow::find(std::uint32_t col) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), col,
                               [](const auto& c, std::uint32_t v) { return c.first < v; });
    return (it != cells.end() && it->first == col) ? &it->second : nullptr;
}

namespace {

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;

enum class Format { Xlsx, Xls };

Format sniff(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Error("cannot open " + path_to_utf8(path) + ": " + std::strerror(errno));
    unsigned char head[8] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char zip_magic[4] = {'P', 'K', 3, 4};
    static const unsigned char cfb_magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (n >= 4 && std::memcmp(head, zip_magic, 4) == 0) return Format::Xlsx;
    if (n == 8 && std::memcmp(head, cfb_magic, 8) == 0) return Format::Xls;
    throw Error("the file is neither an xlsx nor an xls workbook");
}

std::uint32_t pick_sheet(const std::vector<std::string>& names, const SheetSelector& sel) {
    if (sel.name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == *sel.name) return static_cast<std::uint32_t>(i);
        throw Error("Worksheet named '" + *sel.name + "' not found");
    }
    const std::int64_t i = sel.index.value_or(0);
    if (i < 0 || static_cast<std::uint64_t>(i) >= names.size())
        throw Error("Worksheet index " + std::to_string(i) + " is invalid, " + std::to_string(names.size()) +
                    " worksheets found");
    return static_cast<std::uint32_t>(i);
}

void finish(SheetTable& t) {
    std::stable_sort(t.rows.begin(), t.rows.end(), [](const SheetRow& a, const SheetRow& b) { return a.index < b.index; });
    // Merge rows written twice (allowed by lenient writers) so that every index appears once.
    std::vector<SheetRow> merged;
    merged.reserve(t.rows.size());
    for (auto& r : t.rows) {
        if (!merged.empty() && merged.back().index == r.index) {
            for (auto& c : r.cells) merged.back().cells.push_back(std::move(c));
        } else {
            merged.push_back(std::move(r));
        }
    }
    t.rows = std::move(merged);
    t.row_count = 0;
    t.column_count = 0;
    for (auto& r : t.rows) {
        std::stable_sort(r.cells.begin(), r.cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // A later cell in the same place replaces an earlier one.
        std::vector<std::pair<std::uint32_t, SheetCell>> unique;
        unique.reserve(r.cells.size());
        for (auto& c : r.cells) {
            if (!unique.empty() && unique.back().first == c.first) unique.back() = std::move(c);
            else unique.push_back(std::move(c));
        }
        r.cells = std::move(unique);
        if (!r.cells.empty()) {
            t.row_count = std::max(t.row_count, r.index + 1);
            t.column_count = std::max(t.column_count, r.cells.back().first + 1);
        }
    }
    std::erase_if(t.rows, [](const SheetRow& r) { return r.cells.empty(); });
}

// ---------------------------------------------------------------- xlsx

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Xlsx {
public:
    explicit Xlsx(const fs::path& path) {
        int code = 0;
        zip_.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
        if (!zip_) {
            zip_error_t err;
            zip_error_init_with_code(&err, code);
            std::string reason = zip_error_strerror(&err);
            zip_error_fini(&err);
            throw Error("the file is not a valid xlsx workbook: " + reason);
        }
        load_workbook();
    }

    const std::vector<std::string>& names() const { return names_; }

    SheetTable read(std::uint32_t i) {
        SheetTable t;
        t.name = names_[i];
        const std::string part = sheet_parts_[i];
        std::string xml;
        if (!entry(part, xml)) throw Error("the workbook is damaged: the sheet '" + t.name + "' has no data part " + part);
        load_shared_strings();
        pugi::xml_document doc;
        parse(doc, xml, part);
        pugi::xml_node data = child(root(doc), "sheetData");
        std::uint32_t next_row = 0;
        for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
            if (local(row.name()) != "row") continue;
            std::uint32_t row_index = next_row;
            if (pugi::xml_attribute r = row.attribute("r")) {
                const auto v = r.as_ullong();
                if (v < 1 || v > kMaxRows) throw Error("the workbook is damaged: row number " + std::string(r.value()) + " is out of range");
                row_index = static_cast<std::uint32_t>(v - 1);
            }
            next_row = row_index + 1;
            SheetRow out;
            out.index = row_index;
            std::uint32_t next_col = 0;
            for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
                if (local(c.name()) != "c") continue;
                std::uint32_t col = next_col;
                if (pugi::xml_attribute r = c.attribute("r")) col = column_of(r.value());
                next_col = col + 1;
                SheetCell cell = read_cell(c);
                if (cell.kind != SheetCell::Kind::Empty) out.cells.emplace_back(col, std::move(cell));
            }
            if (!out.cells.empty()) t.rows.push_back(std::move(out));
        }
        finish(t);
        return t;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> zip_;
    std::vector<std::string> names_;
    std::vector<std::string> sheet_parts_;
    std::string shared_part_;
    bool shared_loaded_ = false;
    std::vector<std::string> shared_;

    static std::string_view local(const char* name) {
        std::string_view n(name);
        const auto colon = n.find(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    }

    static pugi::xml_node child(pugi::xml_node n, std::string_view name) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && local(c.name()) == name) return c;
        return {};
    }

    static pugi::xml_node root(const pugi::xml_document& doc) { return doc.document_element(); }

    // The value of a namespaced attribute such as r:id, whatever its prefix.
    static std::string prefixed_attribute(pugi::xml_node n, std::string_view name) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            std::string_view an(a.name());
            const auto colon = an.find(':');
            if (colon != std::string_view::npos && an.substr(colon + 1) == name) return a.value();
        }
        return {};
    }

    // Reads one archive entry, refusing entries whose unpacked size is absurd.
    bool entry(const std::string& name, std::string& out) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_.get(), name.c_str(), 0, &st) != 0) return false;
        if (!(st.valid & ZIP_STAT_SIZE)) throw Error("the workbook is damaged: the size of " + name + " is unknown");
        if (st.size > kMaxWorkbookEntryBytes)
            throw Error("the workbook entry " + name + " is too large to read (" + std::to_string(st.size) +
                        " bytes when unpacked)");
        std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen(zip_.get(), name.c_str(), 0));
        if (!f) throw Error("the workbook is damaged: cannot open " + name + ": " + zip_strerror(zip_.get()));
        // The stated size is the archive's claim, not a fact: the buffer grows with the data
        // that really arrives, so a small damaged file cannot make us reserve a gigabyte.
        const auto stated = static_cast<std::size_t>(st.size);
        out.clear();
        std::size_t got = 0;
        while (got < stated) {
            if (out.size() == got) out.resize(std::min(stated, std::max<std::size_t>(got * 2, 1 << 16)));
            const zip_int64_t n = zip_fread(f.get(), out.data() + got, out.size() - got);
            if (n < 0) throw Error("the workbook is damaged: cannot read " + name + ": " + zip_file_strerror(f.get()));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != stated) throw Error("the workbook is damaged: " + name + " is shorter than its stated size");
        out.resize(got);
        return true;
    }

    static void parse(pugi::xml_document& doc, std::string& xml, const std::string& name) {
        const auto res = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!res) throw Error("the workbook is damaged: " + name + " is not valid XML (" + res.description() + ")");
    }

    // Joins a relationship target to the folder of the part that names it.
    static std::string resolve(const std::string& from_part, const std::string& target) {
        std::string joined;
        if (!target.empty() && target[0] == '/') {
            joined = target.substr(1);
        } else {
            const auto slash = from_part.rfind('/');
            joined = (slash == std::string::npos ? std::string() : from_part.substr(0, slash + 1)) + target;
        }
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= joined.size()) {
            auto end = joined.find('/', start);
            if (end == std::string::npos) end = joined.size();
            const std::string seg = joined.substr(start, end - start);
            if (seg == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!seg.empty() && seg != ".") {
                parts.push_back(seg);
            }
            start = end + 1;
        }
        std::string out;
        for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
        return out;
    }

    static std::string rels_part(const std::string& part) {
        const auto slash = part.rfind('/');
        if (slash == std::string::npos) return "_rels/" + part + ".rels";
        return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
    }

    struct Rel {
        std::string id, type, target;
    };

    std::vector<Rel> read_rels(const std::string& part) {
        std::vector<Rel> rels;
        std::string xml;
        const std::string name = rels_part(part);
        if (!entry(name, xml)) return rels;
        pugi::xml_document doc;
        parse(doc, xml, name);
        for (pugi::xml_node r = root(doc).first_child(); r; r = r.next_sibling())
            if (local(r.name()) == "Relationship")
                rels.push_back({r.attribute("Id").value(), r.attribute("Type").value(), resolve(part, r.attribute("Target").value())});
        return rels;
    }

    static bool ends_with(std::string_view s, std::string_view tail) {
        return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
    }

    void load_workbook() {
        std::string workbook = "xl/workbook.xml";
        for (const Rel& r : read_rels(""))
            if (ends_with(r.type, "/officeDocument")) workbook = r.target;
        std::string xml;
        if (!entry(workbook, xml)) throw Error("the file is not a valid xlsx workbook: it has no " + workbook);
        const std::vector<Rel> rels = read_rels(workbook);
        for (const Rel& r : rels)
            if (ends_with(r.type, "/sharedStrings")) shared_part_ = r.target;
        if (shared_part_.empty()) shared_part_ = resolve(workbook, "sharedStrings.xml");
        pugi::xml_document doc;
        parse(doc, xml, workbook);
        pugi::xml_node sheets = child(root(doc), "sheets");
        for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
            if (local(s.name()) != "sheet") continue;
            const std::string id = prefixed_attribute(s, "id");
            std::string part;
            for (const Rel& r : rels)
                if (r.id == id) part = r.target;
            if (part.empty()) part = resolve(workbook, "worksheets/sheet" + std::to_string(names_.size() + 1) + ".xml");
            names_.push_back(s.attribute("name").value());
            sheet_parts_.push_back(part);
        }
        if (names_.empty()) throw Error("the workbook holds no sheets");
    }

    // The text of a string item: its own <t>, or the <t> of each rich-text run; phonetic
    // guides (<rPh>) are not part of the text.
    static std::string item_text(pugi::xml_node si) {
        std::string s;
        for (pugi::xml_node n = si.first_child(); n; n = n.next_sibling()) {
            const auto name = local(n.name());
            if (name == "t") {
                s += n.text().get();
            } else if (name == "r") {
                for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
                    if (local(t.name()) == "t") s += t.text().get();
            }
        }
        return s;
    }

    void load_shared_strings() {
        if (shared_loaded_) return;
        shared_loaded_ = true;
        std::string xml;
        if (!entry(shared_part_, xml)) return;
        pugi::xml_document doc;
        parse(doc, xml, shared_part_);
        for (pugi::xml_node si = root(doc).first_child(); si; si = si.next_sibling())
            if (local(si.name()) == "si") shared_.push_back(item_text(si));
    }

    static std::uint32_t column_of(std::string_view ref) {
        std::uint32_t col = 0;
        std::size_t i = 0;
        for (; i < ref.size(); ++i) {
            char c = ref[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c < 'A' || c > 'Z') break;
            col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
            if (col > kMaxColumns) break;
        }
        if (i == 0 || col > kMaxColumns) throw Error("the workbook is damaged: the cell reference '" + std::string(ref) + "' is not valid");
        return col - 1;
    }

    SheetCell read_cell(pugi::xml_node c) const {
        SheetCell cell;
        const std::string_view type = c.attribute("t").value();
        const pugi::xml_node v = child(c, "v");
        if (type == "inlineStr") {
            const pugi::xml_node is = child(c, "is");
            if (is) {
                cell.kind = SheetCell::Kind::Text;
                cell.text = item_text(is);
            }
            return cell;
        }
        if (!v) return cell;
        const std::string_view value = v.text().get();
        if (type == "s") {
            std::uint64_t idx = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), idx);
            if (r.ec != std::errc() || r.ptr != value.data() + value.size() || idx >= shared_.size())
                throw Error("the workbook is damaged: shared string " + std::string(value) + " does not exist");
            cell.kind = SheetCell::Kind::Text;
            cell.text = shared_[static_cast<std::size_t>(idx)];
        } else if (type == "b") {
            cell.kind = SheetCell::Kind::Bool;
            cell.number = (value == "1" || value == "true") ? 1.0 : 0.0;
            cell.integer = true;
        } else if (type == "str" || type == "e" || type == "d") {
            cell.kind = SheetCell::Kind::Text;
            cell.text = std::string(value);
        } else {
            double d = 0.0;
            const char* b = value.data();
            const char* e = b + value.size();
            while (b != e && *b == ' ') ++b;
            while (e != b && e[-1] == ' ') --e;
            const auto r = std::from_chars(b, e, d);
            if (r.ec == std::errc() && r.ptr == e) {
                cell.kind = SheetCell::Kind::Number;
                cell.number = d;
                cell.integer = std::find_if(b, e, [](char ch) { return ch == '.' || ch == 'e' || ch == 'E'; }) == e &&
                               std::fabs(d) < 9.2e18;
            } else if (b != e) {
                cell.kind = SheetCell::Kind::Text;
                cell.text = std::string(value);
            }
        }
        return cell;
    }
};

// ---------------------------------------------------------------- xls

std::string freexl_reason(int rc) {
    switch (rc) {
        case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
        case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "the compound-file header is not valid";
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR: return "the file is truncated or cannot be read";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook stream";
        case FREEXL_UNSUPPORTED_CHARSET:
        case FREEXL_INVALID_CHARACTER: return "its text uses an unsupported character set";
        case FREEXL_CRAFTED_FILE: return "the file is severely damaged";
        default: return "the file is damaged (FreeXL error " + std::to_string(rc) + ")";
    }
}

class Xls {
public:
    explicit Xls(const fs::path& path) {
        const int rc = freexl_open(path.c_str(), &handle_);
        if (rc != FREEXL_OK) {
            close();
            throw Error("the file is not a readable xls workbook: " + freexl_reason(rc));
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            close();
            throw Error("the xls workbook is password protected");
        }
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
        for (unsigned int i = 0; i < count && i < 65536; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) != FREEXL_OK) name = nullptr;
            names_.push_back(name ? name : "");
        }
        if (names_.empty()) {
            close();
            throw Error("the workbook holds no sheets");
        }
    }
    ~Xls() { close(); }
    Xls(const Xls&) = delete;
    Xls& operator=(const Xls&) = delete;

    const std::vector<std::string>& names() const { return names_; }

    SheetTable read(std::uint32_t i) {
        SheetTable t;
        t.name = names_[i];
        int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(i));
        if (rc != FREEXL_OK) throw Error("cannot open the sheet '" + t.name + "': " + freexl_reason(rc));
        unsigned int rows = 0;
        unsigned short cols = 0;
        rc = freexl_worksheet_dimensions(handle_, &rows, &cols);
        if (rc != FREEXL_OK) throw Error("cannot read the sheet '" + t.name + "': " + freexl_reason(rc));
        for (unsigned int r = 0; r < rows; ++r) {
            SheetRow row;
            row.index = r;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                rc = freexl_get_cell_value(handle_, r, c, &v);
                if (rc != FREEXL_OK) throw Error("cannot read the sheet '" + t.name + "': " + freexl_reason(rc));
                SheetCell cell;
                switch (v.type) {
                    case FREEXL_CELL_INT:
                        cell.kind = SheetCell::Kind::Number;
                        cell.number = v.value.int_value;
                        cell.integer = true;
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell.kind = SheetCell::Kind::Number;
                        cell.number = v.value.double_value;
                        // The format stores every number as a double; whole values read as
                        // integers, as spreadsheet programs show them.
                        cell.integer = std::isfinite(cell.number) && cell.number == std::trunc(cell.number) &&
                                       std::fabs(cell.number) < 9.0e15;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        cell.kind = SheetCell::Kind::Text;
                        cell.text = v.value.text_value ? v.value.text_value : "";
                        break;
                    default: break;
                }
                if (cell.kind != SheetCell::Kind::Empty) row.cells.emplace_back(c, std::move(cell));
            }
            if (!row.cells.empty()) t.rows.push_back(std::move(row));
        }
        finish(t);
        return t;
    }

private:
    const void* handle_ = nullptr;
    std::vector<std::string> names_;
    void close() {
        if (handle_) freexl_close(handle_);
        handle_ = nullptr;
    }
};

// FreeXL is not safe with every damaged file (it can read past its buffers), so xls files
// are read in a child process and the result comes back in this simple binary form.
constexpr std::chrono::seconds kXlsTimeLimit{120};
constexpr const char* kXlsReading = "reading the xls workbook";

void put_u32(std::string& o, std::uint32_t v) { o.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_text(std::string& o, const std::string& s) {
    put_u32(o, static_cast<std::uint32_t>(s.size()));
    o += s;
}

class Unpacker {
public:
    explicit Unpacker(std::string_view b) : b_(b) {}
    std::uint32_t u32() { std::uint32_t v; raw(&v, sizeof v); return v; }
    double f64() { double v; raw(&v, sizeof v); return v; }
    std::uint8_t u8() { std::uint8_t v; raw(&v, 1); return v; }
    std::string text() {
        const std::uint32_t n = u32();
        if (n > b_.size() - pos_) bad();
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    bool done() const { return pos_ == b_.size(); }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
    [[noreturn]] static void bad() { throw Error(std::string(kXlsReading) + " gave a damaged result"); }
    void raw(void* out, std::size_t n) {
        if (n > b_.size() - pos_) bad();
        std::memcpy(out, b_.data() + pos_, n);
        pos_ += n;
    }
};

std::string pack_names(const std::vector<std::string>& names) {
    std::string o;
    put_u32(o, static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) put_text(o, n);
    return o;
}

std::vector<std::string> unpack_names(std::string_view bytes) {
    Unpacker u(bytes);
    const std::uint32_t n = u.u32();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < n; ++i) names.push_back(u.text());
    return names;
}

std::string pack_table(const SheetTable& t) {
    std::string o;
    put_text(o, t.name);
    put_u32(o, t.row_count);
    put_u32(o, t.column_count);
    put_u32(o, static_cast<std::uint32_t>(t.rows.size()));
    for (const SheetRow& r : t.rows) {
        put_u32(o, r.index);
        put_u32(o, static_cast<std::uint32_t>(r.cells.size()));
        for (const auto& [col, c] : r.cells) {
            put_u32(o, col);
            o += static_cast<char>(c.kind);
            o += static_cast<char>(c.integer);
            o.append(reinterpret_cast<const char*>(&c.number), sizeof c.number);
            put_text(o, c.text);
        }
    }
    return o;
}

SheetTable unpack_table(std::string_view bytes) {
    Unpacker u(bytes);
    SheetTable t;
    t.name = u.text();
    t.row_count = u.u32();
    t.column_count = u.u32();
    const std::uint32_t rows = u.u32();
    for (std::uint32_t i = 0; i < rows; ++i) {
        SheetRow r;
        r.index = u.u32();
        const std::uint32_t cells = u.u32();
        for (std::uint32_t k = 0; k < cells; ++k) {
            SheetCell c;
            const std::uint32_t col = u.u32();
            c.kind = static_cast<SheetCell::Kind>(u.u8());
            c.integer = u.u8() != 0;
            c.number = u.f64();
            c.text = u.text();
            r.cells.emplace_back(col, std::move(c));
        }
        t.rows.push_back(std::move(r));
    }
    return t;
}

}  // namespace

std::vector<std::string> workbook_sheet_names(const fs::path& path) {
    if (sniff(path) == Format::Xlsx) return Xlsx(path).names();
    return unpack_names(run_isolated([&] { return pack_names(Xls(path).names()); }, kXlsTimeLimit, kXlsReading));
}

SheetTable read_workbook_sheet(const fs::path& path, const SheetSelector& sheet) {
    if (sniff(path) == Format::Xlsx) {
        Xlsx book(path);
        return book.read(pick_sheet(book.names(), sheet));
    }
    return unpack_table(run_isolated(
        [&] {
            Xls book(path);
            return pack_table(book.read(pick_sheet(book.names(), sheet)));
        },
        kXlsTimeLimit, kXlsReading));
}

}  // namespace varelix
