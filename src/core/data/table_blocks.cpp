/*
 * Writes a table into one flat byte string and reads it back in the same order: a start mark, the
 * column count, each column's name, kind, integer flag and cells, then the optional row key.
 * Counts are 64-bit and stand in front of their data, and the reader checks them against the bytes
 * left before using them. A change to the order in pack_table must be matched in unpack_table.
 * append_rows works on tables instead of bytes: it compares columns and keys first, then pads both
 * sides so that rows stay aligned.
 */
#include "core/data/table_blocks.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "core/base/error.h"

namespace varelix {

namespace {

constexpr std::string_view kMagic = "VXTB1";

void put_u64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_text(std::string& out, std::string_view s) {
    put_u64(out, s.size());
    out.append(s);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t u64() {
        std::uint64_t v = 0;
        // Copied rather than read through a cast pointer, because the position may not be aligned
        // for a 64-bit value.
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return v;
    }
    // A view into the input bytes; unpack_table copies it into a string before storing it in the
    // table.
    std::string_view text() { return take(count(1)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)[0]); }
    // A count of items of `item_bytes` each that the rest of the bytes can hold.
    std::size_t count(std::size_t item_bytes) {
        // Reading the count moves pos_ first, so the limit covers only what follows it. Dividing
        // avoids the overflow that n * item_bytes could have: with 20 bytes left and 8-byte items,
        // 2 passes and 3 fails. A damaged count is thus refused before a vector of that size is
        // allocated.
        const std::uint64_t n = u64();
        if (n > (bytes_.size() - pos_) / item_bytes) fail("a count runs past the end");
        return static_cast<std::size_t>(n);
    }
    std::string_view take(std::size_t n) {
        // pos_ never passes the size, so the subtraction cannot wrap around.
        if (n > bytes_.size() - pos_) fail("it ends too early");
        const std::string_view s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    bool at_end() const { return pos_ == bytes_.size(); }
    [[noreturn]] static void fail(const std::string& why) { throw Error("Damaged table block: " + why); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string pack_table(const Table& table) {
    std::string out(kMagic);
    put_u64(out, table.column_count());
    for (const TableColumn& c : table) {
        put_text(out, c.name);
        out.push_back(c.kind == ColumnKind::Number ? 'n' : 't');
        out.push_back(c.is_integer ? 1 : 0);
        if (c.kind == ColumnKind::Number) {
            put_u64(out, c.values.size());
            // The cells go out as raw doubles, so missing ones travel as their NaN.
            if (!c.values.empty())
                out.append(reinterpret_cast<const char*>(c.values.data()), c.values.size() * sizeof(double));
        } else {
            put_u64(out, c.texts.size());
            for (const auto& t : c.texts) {
                // The flag byte keeps a missing cell apart from an empty text, which is written as
                // flag 1 and length 0.
                out.push_back(t ? 1 : 0);
                if (t) put_text(out, *t);
            }
        }
    }
    const TableColumn* key = table.row_key();
    out.push_back(key ? 1 : 0);
    if (key) put_text(out, key->name);
    return out;
}

Table unpack_table(std::string_view bytes) {
    Reader in(bytes);
    if (in.take(kMagic.size()) != kMagic) Reader::fail("it does not start as one");
    Table t;
    // One byte per column is only a lower bound, enough to limit the loop; the reads inside make
    // their own checks.
    const std::size_t columns = in.count(1);
    for (std::size_t i = 0; i < columns; ++i) {
        std::string name(in.text());
        const char kind = static_cast<char>(in.byte());
        const bool integer = in.byte() != 0;
        if (kind == 'n') {
            std::vector<double> values(in.count(sizeof(double)));
            const std::string_view cells = in.take(values.size() * sizeof(double));
            if (!cells.empty()) std::memcpy(values.data(), cells.data(), cells.size());
            t.add_number_column(std::move(name), std::move(values), integer);
        } else if (kind == 't') {
            // Each text cell takes at least its flag byte, hence an item size of 1.
            std::vector<std::optional<std::string>> texts(in.count(1));
            for (auto& cell : texts)
                if (in.byte()) cell = std::string(in.text());
            t.add_text_column(std::move(name), std::move(texts));
        } else {
            Reader::fail("a column of unknown kind");
        }
    }
    if (in.byte()) {
        const std::string key(in.text());
        // Checked here so that the error reads as a damaged block and not as set_row_key's own
        // message.
        if (!t.find(key)) Reader::fail("its row key names no column");
        t.set_row_key(key);
    }
    if (!in.at_end()) Reader::fail("bytes follow its end");
    return t;
}

void append_rows(Table& into, const Table& block) {
    // Only a table without columns is skipped here; one with columns but no rows still has to
    // match below.
    if (block.empty()) return;
    if (into.empty()) {
        into = block;
        return;
    }
    if (into.column_count() != block.column_count())
        throw Error("Cannot join table blocks: " + std::to_string(into.column_count()) + " columns and " +
                    std::to_string(block.column_count()));
    for (std::size_t i = 0; i < into.column_count(); ++i) {
        if (into[i].name != block[i].name || into[i].kind != block[i].kind)
            throw Error("Cannot join table blocks: column " + std::to_string(i + 1) + " is \"" + into[i].name +
                        "\" in one and \"" + block[i].name + "\" in the other");
    }
    // Either both tables have no key, or both have one of the same name.
    const TableColumn* key_a = into.row_key();
    const TableColumn* key_b = block.row_key();
    if ((key_a == nullptr) != (key_b == nullptr) || (key_a && key_a->name != key_b->name))
        throw Error("Cannot join table blocks: their row keys differ");

    // Both lengths are fixed before the loop, since row_count() of `into` grows with the first
    // column extended.
    const std::size_t top = into.row_count(), rows = block.row_count();
    for (std::size_t i = 0; i < into.column_count(); ++i) {
        TableColumn& a = into[i];
        const TableColumn& b = block[i];
        if (a.kind == ColumnKind::Number) {
            // Pads to the old length, appends, then pads to the new one. With top = 3 and rows =
            // 2, a column of 2 cells joined by 1 cell goes to 3, 4 and then 5, so the appended
            // cell lands in row 3.
            a.values.resize(top, std::numeric_limits<double>::quiet_NaN());
            a.values.insert(a.values.end(), b.values.begin(), b.values.end());
            a.values.resize(top + rows, std::numeric_limits<double>::quiet_NaN());
            a.is_integer = a.is_integer && b.is_integer;
        } else {
            a.texts.resize(top);
            a.texts.insert(a.texts.end(), b.texts.begin(), b.texts.end());
            a.texts.resize(top + rows);
        }
    }
}

}  // namespace varelix
