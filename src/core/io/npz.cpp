/*
 * Builds NumPy .npy byte strings and packs them into a zip, and turns such archives back into
 * typed vectors. On the way out, the add functions of NpzWriter each put an npy_header before a
 * payload and queue the result in entries_; nothing reaches the disk until write hands that list
 * to libzip. On the way in, read_npz unpacks one entry at a time and gives its bytes to parse_npy,
 * which reads the header with HeaderParser, the dtype with parse_descr, checks sizes and then
 * decodes. Sizes from the file are checked before memory is allocated from them.
 */
#include "core/io/npz.h"

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/utf8.h"

namespace varelix {

namespace fs = std::filesystem;

// add_float64 and add_int64 copy raw memory under a '<' descriptor, which is correct only on such
// a machine. The reader does not lean on this for numbers, since load_uint assembles them byte by
// byte.
static_assert(std::endian::native == std::endian::little, "NPY payloads are written from little-endian memory");

// An empty shape leaves n at 1, and one zero extent makes the result 0. For an Object array this
// still counts elements, though none of the value vectors holds them.
std::size_t NpyArray::element_count() const {
    std::size_t n = 1;
    for (std::size_t d : shape) n *= d;
    return n;
}

namespace {

// The hex escape ends at 'N', which is not a hex digit, so the literal is the byte 0x93 followed
// by "NUMPY". kMagicLen leaves out the terminating NUL.
constexpr char kMagic[] = "\x93NUMPY";
constexpr std::size_t kMagicLen = 6;

// Tests by division before multiplying, so the product itself never wraps. A zero extent is exempt
// from the division and turns n into 0, after which later extents cannot overflow. It throws
// std::invalid_argument, which the Error handler in parse_npy would not catch; parse_npy therefore
// repeats the loop with its own exception.
std::size_t checked_count(const std::vector<std::size_t>& shape) {
    std::size_t n = 1;
    for (std::size_t d : shape) {
        if (d != 0 && n > std::numeric_limits<std::size_t>::max() / d) throw std::invalid_argument("NPY shape overflows");
        n *= d;
    }
    return n;
}

// Spells the shape as a Python tuple: {} gives "()", {3} gives "(3,)" and {2, 3} gives "(2, 3)".
// Without the comma, "(3)" would be a plain number to Python. The same text is used in the
// mismatch message of parse_npy.
std::string shape_text(const std::vector<std::size_t>& shape) {
    std::string s = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(shape[i]);
    }
    if (shape.size() == 1) s += ",";
    return s + ")";
}

// UTF-8 to code points; the writer is handed our own names, which are valid UTF-8, but a bad
// byte becomes U+FFFD rather than a failure half-way through writing.
std::u32string utf8_to_u32(const std::string& s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // The loop has no step of its own: it relies on decode_one moving i forward, on a bad byte
        // too.
        const long cp = utf8::decode_one(s, i);
        out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    }
    return out;
}

// Shifts rather than copies, so the byte order does not depend on memory: 0xE9 becomes E9 00 00
// 00.
void put_u32le(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

// ---- Writing --------------------------------------------------------------------------------

std::string npy_header(const std::string& descr, const std::vector<std::size_t>& shape) {
    // Worked example for "<f8" and {3}: the dict text has 57 characters, and the growth room adds
    // 20 for the one-digit dimension, making 77. With 10 fixed bytes and the line break, that
    // rounds up to 128, so 40 more blanks follow and the dict ends at 118 bytes.
    std::string dict = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape_text(shape) + ", }";
    // As numpy does: room for the first dimension to grow to 21 digits in place, then blanks
    // so that magic + version + length + dict + '\n' is a multiple of 64.
    if (!shape.empty()) dict.append(21 - std::min<std::size_t>(21, std::to_string(shape[0]).size()), ' ');
    const std::size_t fixed = kMagicLen + 2 + 2;
    // Adding 63 before the division rounds up to the next multiple of 64. The total is thus at
    // least fixed + dict + 1, and the blank count below cannot go under zero.
    const std::size_t total = (fixed + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - fixed - dict.size() - 1, ' ');
    dict += '\n';
    // Format 1.0 stores the length in two bytes, so a longer dict could not be described by it.
    if (dict.size() > 0xFFFF) throw std::invalid_argument("NPY header too long");
    std::string h(kMagic, kMagicLen);
    // Major version 1, then minor version 0, then the dict length with its low byte first: 118 is
    // written as 76 00.
    h += '\x01';
    h += '\x00';
    h += static_cast<char>(dict.size() & 0xFF);
    h += static_cast<char>(dict.size() >> 8);
    return h + dict;
}

// The pointer must reach as many values as the shape's product, in row-major order; an empty shape
// means one value. With a zero extent the data is not touched, so the pointer may then be null.
// The shape is checked first, so a throw leaves entries_ unchanged.
void NpzWriter::add_float64(const std::string& name, std::vector<std::size_t> shape, const double* data) {
    const std::size_t n = checked_count(shape);
    std::string bytes = npy_header("<f8", shape);
    if (n) bytes.append(reinterpret_cast<const char*>(data), n * sizeof(double));
    entries_.emplace_back(name + ".npy", std::move(bytes));
}

void NpzWriter::add_int64(const std::string& name, std::vector<std::size_t> shape, const std::int64_t* data) {
    const std::size_t n = checked_count(shape);
    std::string bytes = npy_header("<i8", shape);
    if (n) bytes.append(reinterpret_cast<const char*>(data), n * sizeof(std::int64_t));
    entries_.emplace_back(name + ".npy", std::move(bytes));
}

// Two passes are needed because the header, which comes first, states the width of the longest
// text. Width counts code points, not UTF-8 bytes: "a" and "été" give "<U3", so each takes 12
// bytes and "a" is followed by 8 zero bytes.
void NpzWriter::add_unicode(const std::string& name, const std::vector<std::string>& texts) {
    std::vector<std::u32string> wide;
    wide.reserve(texts.size());
    // Starts at 1, so an empty list, or one of empty texts, is written as "<U1" and not as a
    // zero-width type.
    std::size_t width = 1;
    for (const auto& t : texts) {
        wide.push_back(utf8_to_u32(t));
        width = std::max(width, wide.back().size());
    }
    std::string bytes = npy_header("<U" + std::to_string(width), {texts.size()});
    for (const auto& w : wide) {
        for (char32_t c : w) put_u32le(bytes, c);
        bytes.append((width - w.size()) * 4, '\0');
    }
    entries_.emplace_back(name + ".npy", std::move(bytes));
}

void NpzWriter::add_bool_scalar(const std::string& name, bool value) {
    std::string bytes = npy_header("|b1", {});
    bytes += value ? '\x01' : '\x00';
    entries_.emplace_back(name + ".npy", std::move(bytes));
}

void NpzWriter::add_none_object(const std::string& name) {
    std::string bytes = npy_header("|O", {});
    // The length is given explicitly so that exactly the four pickle bytes are appended, without
    // the literal's terminating NUL.
    bytes.append("\x80\x02N.", 4);
    entries_.emplace_back(name + ".npy", std::move(bytes));
}

namespace {

// Discarding closes the archive without writing pending changes. That is what an exception in
// write needs, and the reader has no changes to lose.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// zip_open returns no handle on failure, so zip_strerror has nothing to ask. The code is wrapped
// in a temporary zip_error_t, and the text is copied before zip_error_fini releases the storage
// behind it.
std::string zip_open_reason(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string reason = zip_error_strerror(&err);
    zip_error_fini(&err);
    return reason;
}

}  // namespace

void NpzWriter::write(const fs::path& path) const {
    write_file_atomic_via(path, [&](const fs::path& temp) {
        int code = 0;
        // The two flags together create the file if it is absent and ignore its contents if it
        // exists, so the archive starts out empty.
        std::unique_ptr<zip_t, ZipDiscard> z(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
        if (!z) throw Error(zip_open_reason(code));
        for (const auto& [file, bytes] : entries_) {
            // libzip keeps the pointer until zip_close; entries_ outlives it.
            zip_source_t* src = zip_source_buffer(z.get(), bytes.data(), bytes.size(), 0);
            if (!src) throw Error(zip_strerror(z.get()));
            // On success the archive takes over the source, so it is freed by hand only when the
            // call fails. With ZIP_FL_OVERWRITE, a name added twice ends up as one entry holding
            // the later bytes.
            const zip_int64_t idx = zip_file_add(z.get(), file.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                zip_source_free(src);
                throw Error(zip_strerror(z.get()));
            }
            if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) != 0)
                throw Error(zip_strerror(z.get()));
        }
        // libzip does the real writing here, so errors such as a full disk show up at this point.
        // A failed close leaves the archive open for the deleter to discard; a successful one
        // frees it, so the pointer must be released or it would be freed twice.
        if (zip_close(z.get()) != 0) throw Error(zip_strerror(z.get()));
        z.release();
    });
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// A reader of the Python literal numpy writes as the header: a dict of 'descr' (a text),
// 'fortran_order' (True/False) and 'shape' (a tuple of whole numbers).
class HeaderParser {
public:
    // Keeps a view, not a copy: the header bytes must outlive the parser.
    explicit HeaderParser(std::string_view s) : s_(s) {}

    // Takes the keys in whatever order they come, with or without a comma after the last pair. A
    // repeated key overwrites the earlier value. The three flags tell a missing key from one whose
    // value equals the caller's initial value.
    void parse(std::string& descr, bool& fortran, std::vector<std::size_t>& shape) {
        bool have_descr = false, have_order = false, have_shape = false;
        expect('{');
        while (true) {
            skip();
            // Accepts both "{}" and a closing brace after a trailing comma, the form npy_header
            // itself writes.
            if (peek() == '}') { ++i_; break; }
            const std::string key = text();
            expect(':');
            if (key == "descr") {
                skip();
                // A structured dtype is written as a list and so begins with '['. Testing for the
                // quote here gives a clearer message than the general one in text().
                if (peek() != '\'' && peek() != '"') fail("'descr' is not a simple type (structured arrays are not supported)");
                descr = text();
                have_descr = true;
            } else if (key == "fortran_order") {
                fortran = boolean();
                have_order = true;
            } else if (key == "shape") {
                shape = tuple();
                have_shape = true;
            } else {
                fail("unexpected key '" + key + "'");
            }
            skip();
            if (peek() == ',') { ++i_; continue; }
            expect('}');
            break;
        }
        skip();
        // The blanks and line break that pad the header have been skipped by now, so whatever
        // remains is foreign text.
        if (i_ != s_.size()) fail("text after the header dictionary");
        if (!have_descr || !have_order || !have_shape) fail("a key is missing (descr, fortran_order, shape)");
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;

    [[noreturn]] static void fail(const std::string& why) { throw Error("malformed NPY header: " + why); }
    void skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Yields NUL at the end of the text, so callers need no bounds check: NUL matches none of the
    // characters they accept, and a truncated header ends in fail().
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void expect(char c) {
        skip();
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }
    std::string text() {
        skip();
        const char q = peek();
        if (q != '\'' && q != '"') fail("expected a quoted text");
        ++i_;
        const auto end = s_.find(q, i_);
        if (end == std::string_view::npos) fail("unterminated text");
        std::string out(s_.substr(i_, end - i_));
        // The closing quote is searched for without regard to backslashes, so a text with an
        // escape might have been cut at the wrong place. It is refused rather than interpreted.
        if (out.find('\\') != std::string::npos) fail("escapes in a text");
        i_ = end + 1;
        return out;
    }
    bool boolean() {
        skip();
        if (s_.substr(i_, 4) == "True") { i_ += 4; return true; }
        if (s_.substr(i_, 5) == "False") { i_ += 5; return false; }
        fail("'fortran_order' is not True or False");
    }
    // Accepts "()", "(3,)" and "(2, 3)", and "(3)" as the same as "(3,)". A minus sign fails the
    // digit test, so negative dimensions are refused.
    std::vector<std::size_t> tuple() {
        std::vector<std::size_t> out;
        expect('(');
        while (true) {
            skip();
            if (peek() == ')') { ++i_; break; }
            if (peek() < '0' || peek() > '9') fail("a dimension is not a whole number");
            std::size_t v = 0;
            while (peek() >= '0' && peek() <= '9') {
                const std::size_t digit = static_cast<std::size_t>(peek() - '0');
                // Rearranged from v * 10 + digit > max, so that the test itself cannot overflow.
                if (v > (std::numeric_limits<std::size_t>::max() - digit) / 10) fail("a dimension is too large");
                v = v * 10 + digit;
                ++i_;
            }
            if (peek() == 'L') ++i_;  // Python 2 long
            out.push_back(v);
            if (out.size() > 32) fail("too many dimensions");
            skip();
            if (peek() == ',') { ++i_; continue; }
            expect(')');
            break;
        }
        return out;
    }
};

struct Dtype {
    NpyArray::Kind kind;
    char type = 'f';       // f, i, u, b, U, O
    std::size_t size = 0;  // bytes per element
    bool big = false;
};

// Splits a descriptor into byte order, type letter and number: ">i2" becomes a big-endian Int of 2
// bytes. Sizes are limited to those the decoder handles, so "<f2" is refused here.
Dtype parse_descr(const std::string& d) {
    auto bad = [&]() -> Error { return Error("unsupported dtype '" + d + "'"); };
    if (d.size() < 2) throw bad();
    Dtype t{};
    const char order = d[0];
    if (order != '<' && order != '>' && order != '|' && order != '=') throw bad();
    // Everything but '>' counts as little-endian: '|' is for types without a byte order, and '='
    // means the machine's own, which the static_assert fixes.
    t.big = order == '>';
    t.type = d[1];
    const std::string digits = d.substr(2);
    std::size_t n = 0;
    for (char c : digits) {
        // The limit is tested before the next digit is taken in, so n stays at or below 10,000,009
        // and the multiplication by 4 for 'U' cannot overflow.
        if (c < '0' || c > '9' || n > 1'000'000) throw bad();
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    switch (t.type) {
    case 'f':
        if (n != 4 && n != 8) throw bad();
        t.kind = NpyArray::Kind::Float;
        t.size = n;
        break;
    case 'i':
    case 'u':
        if (n != 1 && n != 2 && n != 4 && n != 8) throw bad();
        t.kind = NpyArray::Kind::Int;
        t.size = n;
        break;
    case 'b':
        if (n != 1) throw bad();
        t.kind = NpyArray::Kind::Bool;
        t.size = 1;
        break;
    case 'U':
        // The width must be written out, but "<U0" passes and gives an element size of 0, which
        // parse_npy has to handle without dividing by it.
        if (digits.empty()) throw bad();
        t.kind = NpyArray::Kind::Text;
        t.size = n * 4;
        break;
    case 'O':
        // The element size stays 0 for objects; parse_npy returns before it would use it.
        if (!digits.empty() && n != 8 && n != 4) throw bad();
        t.kind = NpyArray::Kind::Object;
        break;
    default:
        throw bad();
    }
    return t;
}

// Takes the bytes from the most significant to the least, whichever end that is: 01 02 gives
// 0x0201 as little-endian and 0x0102 as big-endian. Size must not exceed 8, or the top bytes would
// be shifted out.
std::uint64_t load_uint(const unsigned char* p, std::size_t size, bool big) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t b = big ? k : size - 1 - k;
        v = (v << 8) | p[b];
    }
    return v;
}

// Position in a row-major payload of the element at row-major index `i` of a
// column-major (Fortran) stored array.
std::vector<std::size_t> fortran_order_map(const std::vector<std::size_t>& shape, std::size_t count) {
    // Counts idx up in row-major order while off is computed with strides that grow from the first
    // dimension. For shape (2, 3) the map is 0, 2, 4, 1, 3, 5: element (0, 1) lies at 0 * 1 + 1 *
    // 2 = 2 in the stored data.
    std::vector<std::size_t> map(count);
    std::vector<std::size_t> idx(shape.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t off = 0, stride = 1;
        for (std::size_t d = 0; d < shape.size(); ++d) {
            off += idx[d] * stride;
            stride *= shape[d];
        }
        map[i] = off;
        // Works like an odometer: the last index steps first, and on reaching its extent it
        // returns to 0 and carries into the one before it.
        for (std::size_t d = shape.size(); d-- > 0;) {
            if (++idx[d] < shape[d]) break;
            idx[d] = 0;
        }
    }
    return map;
}

}  // namespace

NpyArray parse_npy(const std::string& bytes, const std::string& what_name) {
    try {
        // Ten bytes are the magic, the two version bytes and the two length bytes of format 1.0.
        // Later formats use a four-byte length, hence the second size test below.
        if (bytes.size() < kMagicLen + 4 || std::memcmp(bytes.data(), kMagic, kMagicLen) != 0)
            throw Error("not an NPY array (no NPY magic)");
        const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
        const int major = u[6];
        if (major < 1 || major > 3 || u[7] != 0)
            throw Error("unsupported NPY format version " + std::to_string(major) + "." + std::to_string(u[7]));
        std::size_t pos = 8;
        std::size_t header_len = 0;
        if (major == 1) {
            header_len = static_cast<std::size_t>(load_uint(u + pos, 2, false));
            pos += 2;
        } else {
            if (bytes.size() < pos + 4) throw Error("malformed NPY header: truncated");
            header_len = static_cast<std::size_t>(load_uint(u + pos, 4, false));
            pos += 4;
        }
        // Compares with what is left instead of adding header_len to pos, so a huge length cannot
        // wrap around.
        if (header_len > bytes.size() - pos) throw Error("malformed NPY header: longer than the entry");
        const std::string_view header(bytes.data() + pos, header_len);
        pos += header_len;

        std::string descr;
        bool fortran = false;
        NpyArray a;
        HeaderParser(header).parse(descr, fortran, a.shape);
        const Dtype t = parse_descr(descr);
        a.kind = t.kind;
        // The payload of an object array is a pickle, whose length does not follow from the shape,
        // so this returns before the size check. The caller gets the kind and shape with empty
        // value vectors.
        if (t.kind == NpyArray::Kind::Object) return a;  // never decoded

        std::size_t count = 1;
        for (std::size_t d : a.shape) {
            if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d) throw Error("the shape does not match the payload");
            count *= d;
        }
        const std::size_t payload = bytes.size() - pos;
        // The comparison by division comes first, so count * t.size cannot overflow: 24 bytes of
        // float64 allow a count of at most 3. The product then demands an exact fit, which refuses
        // trailing bytes as well. Zero-width texts must have no payload at all.
        if (t.size == 0 ? payload != 0 : (count > payload / t.size || count * t.size != payload))
            throw Error("the shape " + shape_text(a.shape) + " of dtype '" + descr + "' does not match the payload of " +
                        std::to_string(payload) + " bytes");
        // Decoded, every element takes 8 bytes (a text its string on top), whatever its dtype.
        const std::size_t per_element = t.kind == NpyArray::Kind::Text ? sizeof(std::string) + t.size : 8;
        // Matters most for small elements, where one int8 byte grows to 8, and for zero-width
        // texts, whose count no payload bounds.
        if (count > kMaxNpyEntryBytes / per_element) throw Error("the values are too large to decode");
        const unsigned char* p = u + pos;
        std::vector<std::size_t> map;
        if (fortran && a.shape.size() > 1) map = fortran_order_map(a.shape, count);
        // The map stays empty for row-major data and for one dimension, where both orders agree.
        auto at = [&](std::size_t i) { return p + (map.empty() ? i : map[i]) * t.size; };

        switch (t.kind) {
        case NpyArray::Kind::Float:
            a.numbers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t bits = load_uint(at(i), t.size, t.big);
                if (t.size == 8) {
                    a.numbers[i] = std::bit_cast<double>(bits);
                } else {
                    a.numbers[i] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
                }
            }
            break;
        case NpyArray::Kind::Int:
        case NpyArray::Kind::Bool:
            a.integers.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t bits = load_uint(at(i), t.size, t.big);
                if (t.type == 'i') {
                    // Moves the sign bit up to bit 63 so that the signed right shift copies it
                    // down: the int16 bits FFFE are shifted by 48 and come back as -2.
                    const unsigned shift = static_cast<unsigned>(64 - 8 * t.size);
                    a.integers[i] = static_cast<std::int64_t>(bits << shift) >> shift;
                } else if (t.type == 'u' && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    throw Error("an unsigned value is out of range");
                } else if (t.type == 'b') {
                    a.integers[i] = bits != 0;
                } else {
                    a.integers[i] = static_cast<std::int64_t>(bits);
                }
            }
            break;
        case NpyArray::Kind::Text:
            a.texts.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned char* e = at(i);
                // Only zeros at the end are padding; the trim stops at the last nonzero code
                // point, so a NUL inside a text is kept.
                std::size_t len = t.size / 4;
                while (len > 0 && load_uint(e + (len - 1) * 4, 4, t.big) == 0) --len;
                std::string& s = a.texts[i];
                for (std::size_t k = 0; k < len; ++k) {
                    if (!utf8::append(static_cast<long>(load_uint(e + k * 4, 4, t.big)), s))
                        throw Error("a text holds an invalid code point");
                }
            }
            break;
        case NpyArray::Kind::Object:
            break;
        }
        return a;
    } catch (const Error& e) {
        // Header, dtype and payload errors all pass through here, so the code that throws them
        // need not know the entry's name.
        throw Error(what_name + ": " + e.what());
    }
}

std::vector<NpzEntry> read_npz(const fs::path& path) {
    const std::string shown = path_to_utf8(path);
    auto fail = [&](const std::string& reason) -> Error { return Error("Cannot read " + shown + ": " + reason); };
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw fail("no such file");
    int code = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening, so a damaged archive
    // tends to fail here and not halfway through the entries.
    std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!z) throw fail(zip_open_reason(code));
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    std::vector<NpzEntry> out;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) throw fail(zip_strerror(z.get()));
        // libzip marks which fields it filled in; the name and size below mean nothing unless
        // their bits are set.
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) throw fail("an entry has no name or size");
        std::string name = st.name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".npy") != 0) continue;
        if (st.size > kMaxNpyEntryBytes)
            throw fail("the entry " + name + " is too large (" + std::to_string(st.size) + " bytes when unpacked)");

        std::unique_ptr<zip_file_t, ZipFileClose> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
        if (!f) throw fail("cannot open the entry " + name + ": " + zip_strerror(z.get()));
        // The stated size is the archive's claim: the buffer grows with the bytes that really
        // arrive, and one byte more than stated is asked for to catch an entry over its size.
        const auto stated = static_cast<std::size_t>(st.size);
        std::string bytes;
        std::size_t got = 0;
        while (true) {
            // An entry stated as 100,000 bytes gets a buffer of 65,536 and then one of 100,001. If
            // even the extra byte is filled, the resize changes nothing and the next line ends the
            // loop with got over the stated size.
            if (bytes.size() == got) bytes.resize(std::min(stated + 1, std::max<std::size_t>(got * 2, 1 << 16)));
            if (got == bytes.size()) break;
            const zip_int64_t r = zip_fread(f.get(), bytes.data() + got, bytes.size() - got);
            if (r < 0) throw fail("cannot read the entry " + name + ": " + zip_file_strerror(f.get()));
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got != stated) throw fail("the entry " + name + " is not of its stated size");
        // Drops the unused end of the buffer; parse_npy would count it as payload and report a
        // mismatch.
        bytes.resize(got);
        name.resize(name.size() - 4);
        try {
            out.push_back({name, parse_npy(bytes, name)});
        } catch (const Error& e) {
            throw fail(e.what());
        }
        // What the decoded entries hold together, so that many entries cannot add up to more.
        const NpyArray& a = out.back().array;
        // Counts decoded sizes, not unpacked ones, because small dtypes grow when decoded. The
        // running total is tested after each entry, so reading stops at the first one that passes
        // the limit.
        total += 8 * (a.numbers.size() + a.integers.size());
        for (const auto& t : a.texts) total += sizeof(std::string) + t.size();
        if (total > kMaxNpzBytes)
            throw fail("the archive is too large (its arrays take more than " + std::to_string(kMaxNpzBytes) + " bytes)");
    }
    return out;
}

}  // namespace varelix
