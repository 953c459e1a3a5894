/*
 * Implements the Json value's accessors, parses text into such values and writes them back in
 * indented or compact form. Reading feeds RapidJSON's events to a Builder that keeps open
 * containers on its own stack, with numbers arriving as text so that their spelling decides the
 * type. Under big_numbers an earlier pass swaps overflowing literals for infinity tokens, and the
 * recorded shifts turn error offsets back into positions in the caller's text. Objects are lists
 * of key and value pairs in insertion order, so find and set scan them linearly.
 */
#include "core/base/json.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <unordered_map>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

const char* type_name(Json::Type t) {
    switch (t) {
        case Json::Type::Null: return "null";
        case Json::Type::Bool: return "true or false";
        case Json::Type::Int:
        case Json::Type::Double:
        case Json::Type::BigInt: return "a number";
        case Json::Type::String: return "text";
        case Json::Type::Array: return "a list";
        case Json::Type::Object: return "an object";
    }
    return "a value";
}

// strtod in the C locale: nearest double, ±inf beyond the range.
double c_strtod(const std::string& text) {
    // Made once and kept for the life of the process; the decimal point stays a dot whatever
    // locale the process has set.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// Being noreturn, it lets the accessors below end with this call instead of a return value.
[[noreturn]] void type_error(const char* expected, Json::Type got) {
    throw Error(std::string("expected ") + expected + ", got " + type_name(got));
}

// NaN equals NaN here: two values are equal when they would be written identically.
bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The sign bit tells 0.0 from -0.0, which == alone calls equal.
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

bool Json::as_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    type_error("true or false", type());
}

std::int64_t Json::as_int() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    // The range test is half open because 2^63 is a double but not an int64, and casting it would
    // be undefined behaviour. So 14.0 gives 14, while 14.5, NaN and 2^63 throw.
    if (auto* d = std::get_if<double>(&v_)) {
        // A whole number written with a point (14.0) still serves where a count is wanted.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 &&
            *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
        throw Error("expected a whole number, got " + num::shortest(*d));
    }
    type_error("a whole number", type());
}

// Takes all three kinds of number. An Int beyond 2^53 may be rounded, and BigInt digits too large
// for a double, such as 400 of them, come back as infinity.
double Json::as_double() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<BigDigits>(&v_)) return c_strtod(b->digits);
    type_error("a number", type());
}

// Serves BigInt only; an ordinary Int throws here, so look at the type first.
const std::string& Json::big_int_digits() const {
    if (auto* b = std::get_if<BigDigits>(&v_)) return b->digits;
    type_error("a whole number beyond 64 bits", type());
}

const std::string& Json::as_string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    type_error("text", type());
}

const Json::Array& Json::as_array() const {
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    type_error("a list", type());
}

Json::Array& Json::as_array() {
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    type_error("a list", type());
}

const Json::Object& Json::as_object() const {
    if (auto* o = std::get_if<Object>(&v_)) return *o;
    type_error("an object", type());
}

Json::Object& Json::as_object() {
    if (auto* o = std::get_if<Object>(&v_)) return *o;
    type_error("an object", type());
}

// Null means either that the key is missing or that this value is not an object, so a caller can
// probe a value without checking its type. The pointer leads into this object and lasts no longer
// than it does.
const Json* Json::find(std::string_view key) const {
    auto* o = std::get_if<Object>(&v_);
    if (!o) return nullptr;
    for (const auto& m : *o)
        if (m.first == key) return &m.second;
    return nullptr;
}

Json* Json::find(std::string_view key) {
    // Casting const away is allowed here because the call came through a non-const object.
    return const_cast<Json*>(static_cast<const Json&>(*this).find(key));
}

// A null value first becomes an empty object, so a default-made Json can be filled directly; other
// non-objects throw in as_object. An existing key keeps its position and gets the new value.
void Json::set(std::string_view key, Json value) {
    if (is_null()) v_ = Object{};
    Object& o = as_object();
    for (auto& m : o) {
        if (m.first == key) {
            m.second = std::move(value);
            return;
        }
    }
    o.emplace_back(std::string(key), std::move(value));
}

void Json::push_back(Json value) {
    if (is_null()) v_ = Array{};
    as_array().push_back(std::move(value));
}

// Strings, numbers and null give 0, so 0 does not prove that the value is an empty container.
std::size_t Json::size() const {
    if (auto* a = std::get_if<Array>(&v_)) return a->size();
    if (auto* o = std::get_if<Object>(&v_)) return o->size();
    return 0;
}

bool operator==(const Json& a, const Json& b) {
    // Int 1 and Double 1.0 are therefore unequal, in line with their different spellings.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::Type::Null: return true;
        case Json::Type::Bool: return std::get<bool>(a.v_) == std::get<bool>(b.v_);
        case Json::Type::Int: return std::get<std::int64_t>(a.v_) == std::get<std::int64_t>(b.v_);
        case Json::Type::Double: return same_double(std::get<double>(a.v_), std::get<double>(b.v_));
        case Json::Type::String: return std::get<std::string>(a.v_) == std::get<std::string>(b.v_);
        case Json::Type::Array: return std::get<Json::Array>(a.v_) == std::get<Json::Array>(b.v_);
        // Members are compared in order, so two objects holding the same members in a different
        // order are unequal.
        case Json::Type::Object: return std::get<Json::Object>(a.v_) == std::get<Json::Object>(b.v_);
        case Json::Type::BigInt: return a.big_int_digits() == b.big_int_digits();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Counts open containers: the 512th level is accepted and the 513th refused. The writers below do
// recurse, so this also bounds their depth for values that came from parse_json.
constexpr int kMaxDepth = 512;

// Builds a Json from RapidJSON's events with an explicit stack, so no recursion depends on
// the input. Numbers arrive as text and are converted here: exact decimal-to-double rounding,
// and the Int/Double decision follows the spelling.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    explicit Builder(bool big_numbers) : big_numbers_(big_numbers) {}

    Json root;
    std::string failure;  // set when a handler stops the parse

    bool Null() { return add(Json()); }
    bool Bool(bool b) { return add(Json(b)); }
    bool Int(int i) { return add(Json(static_cast<std::int64_t>(i))); }
    bool Uint(unsigned u) { return add(Json(static_cast<std::int64_t>(u))); }
    bool Int64(std::int64_t i) { return add(Json(i)); }
    bool Uint64(std::uint64_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Json(static_cast<double>(u)));
        return add(Json(static_cast<std::int64_t>(u)));
    }
    bool Double(double d) { return add(Json(d)); }

    // Receives each number as it was spelled. 14 becomes an Int, 14.0 and 1e2 become Doubles, and
    // 9223372036854775808 becomes a BigInt with big_numbers or the nearest double without.
    bool RawNumber(const char* str, rapidjson::SizeType len, bool) {
        std::string_view t(str, len);
        std::string_view body = t;
        bool negative = false;
        if (!body.empty() && body.front() == '-') {
            negative = true;
            body.remove_prefix(1);
        }
        // The reader has already matched the token, so one letter is enough to tell NaN from
        // infinity. A minus before NaN is dropped.
        if (!body.empty() && (body.front() == 'N' || body.front() == 'I')) {
            if (body.front() == 'N') return add(Json(std::numeric_limits<double>::quiet_NaN()));
            const double inf = std::numeric_limits<double>::infinity();
            return add(Json(negative ? -inf : inf));
        }
        if (t.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t i = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), i);
            if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return add(Json(i));
            // Whole numbers beyond int64 become doubles, or keep their digits.
            if (r.ec == std::errc::result_out_of_range && big_numbers_) return add(Json::big_int(std::string(t)));
        }
        double d = 0.0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        // from_chars reports overflow and underflow alike and leaves d unchanged, so strtod
        // settles which it was: 1e-400 becomes 0 and is kept, while 1e400 is refused unless
        // big_numbers is on.
        if (r.ec == std::errc::result_out_of_range) {
            const std::string copy(t);
            d = c_strtod(copy);
            if (std::isinf(d) && !big_numbers_) {
                failure = "the number " + copy + " is too large";
                return false;
            }
        } else if (r.ec != std::errc()) {
            failure = "invalid number " + std::string(t);
            return false;
        }
        return add(Json(d));
    }

    bool String(const char* str, rapidjson::SizeType len, bool) {
        // Returning false from a handler makes the reader stop with kParseErrorTermination;
        // parse_json then reports the text left in failure.
        if (!whole_characters(str, len)) return false;
        return add(Json(std::string(str, len)));
    }

    bool StartObject() { return open(Json::object()); }
    bool Key(const char* str, rapidjson::SizeType len, bool) {
        if (!whole_characters(str, len)) return false;
        // The key waits in the frame until add gets its value. Key events come only inside an open
        // object, so the stack has a top here.
        stack_.back().key.assign(str, len);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    // The reader lets a lone low surrogate escape (\udc00) through as the bytes ED B0 80,
    // which are not UTF-8; refused here so every parsed text is valid UTF-8 and writes back.
    bool whole_characters(const char* str, rapidjson::SizeType len) {
        // Written as i + 1 < len because len - 1 would wrap around for an empty string, len being
        // unsigned.
        for (rapidjson::SizeType i = 0; i + 1 < len; ++i) {
            // ED followed by A0 or more would encode D800 to DFFF. Valid characters that start
            // with ED have a smaller second byte, as in ED 9F BF for U+D7FF.
            if (static_cast<unsigned char>(str[i]) == 0xED && static_cast<unsigned char>(str[i + 1]) >= 0xA0) {
                failure = "a \\u escape holds a lone surrogate";
                return false;
            }
        }
        return true;
    }

    // When set, whole numbers beyond int64 keep their digits and too large fractions become
    // infinity, instead of being rounded or refused.
    bool big_numbers_;

    // One container that is still open, together with the key whose value is due next; arrays
    // leave key and index empty.
    struct Frame {
        Json value;
        std::string key;
        // Key positions, built once an object grows large, so duplicate checks stay cheap.
        std::unordered_map<std::string, std::size_t> index;
    };
    // Innermost container last; empty before the root container opens and again once it has
    // closed.
    std::vector<Frame> stack_;

    bool open(Json container) {
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            failure = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        stack_.push_back(Frame{std::move(container), {}, {}});
        return true;
    }

    bool close() {
        // The frame must be popped before add runs, because add stores into whatever is on top: by
        // then the parent, or nothing at all for the root.
        Json done = std::move(stack_.back().value);
        stack_.pop_back();
        return add(std::move(done));
    }

    // Scalars and closed containers both arrive here and go to the root, to the end of the open
    // array, or under the pending key of the open object.
    bool add(Json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Frame& f = stack_.back();
        if (f.value.is_array()) {
            f.value.as_array().push_back(std::move(v));
            return true;
        }
        Json::Object& o = f.value.as_object();
        constexpr std::size_t kIndexFrom = 16;
        // Up to 15 members a scan finds duplicates. Adding the 16th indexes all positions, and
        // later keys go through the map. The positions stay right because members are never
        // removed or reordered.
        if (o.size() < kIndexFrom) {
            for (auto& m : o) {
                if (m.first == f.key) {
                    m.second = std::move(v);  // last value wins, first position kept
                    return true;
                }
            }
            o.emplace_back(std::move(f.key), std::move(v));
            if (o.size() == kIndexFrom)
                for (std::size_t i = 0; i < o.size(); ++i) f.index.emplace(o[i].first, i);
            return true;
        }
        // Records the place the new member is about to take, so the emplace_back below has to
        // follow. A known key leaves the map as it is and yields its old position. The map copies
        // the key, which is moved into the object only afterwards.
        auto [it, inserted] = f.index.try_emplace(f.key, o.size());
        if (!inserted) {
            o[it->second].second = std::move(v);
            return true;
        }
        o.emplace_back(std::move(f.key), std::move(v));
        return true;
    }
};

// 1-based line and column of a byte offset, for messages.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

// The JSON number literal at text[i] (grammar of RFC 8259), its length, or 0.
std::size_t number_literal_length(std::string_view text, std::size_t i) {
    // The bounds check sits inside, so the scan may reach the end of the text and simply find no
    // digit there.
    const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    std::size_t k = i;
    if (k < text.size() && text[k] == '-') ++k;
    if (!digit(k)) return 0;
    // A leading zero stands alone in the grammar, so 012 matches just its 0 and gives length 1;
    // the parser is left to object to the rest.
    if (text[k] == '0')
        ++k;
    else
        while (digit(k)) ++k;
    if (k < text.size() && text[k] == '.') {
        // A point with no digit after it makes the result 0, as does a bare exponent such as 1e+.
        // The caller then copies the text unchanged and the parser reports the error.
        if (!digit(++k)) return 0;
        while (digit(k)) ++k;
    }
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (!digit(k)) return 0;
        while (digit(k)) ++k;
    }
    return k - i;
}

// RapidJSON refuses exponents beyond the double range before a handler sees the number, so
// for big_numbers each literal with a fraction or exponent that is too large for a double is
// replaced by the bare infinity token first. `shifts` maps offsets back to the text's own.
struct Replacement {
    std::size_t at;        // in the rewritten text
    std::size_t length;    // of the token put there
    std::size_t original;  // length of the literal it replaced
};

// Only literals with a fraction or exponent are swapped, since RawNumber keeps the digits of whole
// numbers. [1e999] becomes [Infinity], with a shift of at 1, length 8 and original 5.
std::string infinite_literals_as_tokens(std::string_view text, std::vector<Replacement>& shifts) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {  // a string, escapes and all
            // Strings are copied whole so that digits inside them are never taken for numbers. An
            // escape counts as two characters, which keeps an escaped quote from ending the
            // string.
            std::size_t k = i + 1;
            while (k < text.size() && text[k] != '"') k += text[k] == '\\' ? 2 : 1;
            // An unterminated string runs to the end of the text, and a trailing backslash can
            // carry k past it; min brings it back.
            k = std::min(k + 1, text.size());
            out.append(text.substr(i, k - i));
            i = k;
            continue;
        }
        const std::size_t n = (c == '-' || (c >= '0' && c <= '9')) ? number_literal_length(text, i) : 0;
        if (n == 0) {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::string_view literal = text.substr(i, n);
        if (literal.find_first_of(".eE") != std::string_view::npos && std::isinf(c_strtod(std::string(literal)))) {
            const std::string_view token = literal.front() == '-' ? "-Infinity" : "Infinity";
            // Recorded before the token is appended, while out.size() is still its starting place.
            // Entries thus come in ascending order of at, which original_offset relies on to stop
            // early.
            shifts.push_back({out.size(), token.size(), n});
            out.append(token);
        } else {
            out.append(literal);
        }
        i += n;
    }
    return out;
}

// Each replacement wholly before the offset swaps the token's length for the literal's, and an
// offset inside a token maps to the start of the literal. With [1e999] rewritten as [Infinity],
// offset 9 gives 9 - 8 + 5 = 6, the closing bracket in the original.
std::size_t original_offset(std::size_t offset, const std::vector<Replacement>& shifts) {
    std::size_t back = offset;
    for (const Replacement& r : shifts) {
        if (offset < r.at) break;
        if (offset < r.at + r.length) return back - (offset - r.at);
        back = back - r.length + r.original;
    }
    return back;
}

}  // namespace

Json parse_json(std::string_view text, const JsonParseOptions& options) {
    // In-situ parsing on a copy: RapidJSON's copying mode starts its string buffer from a
    // null pointer plus an offset (undefined behaviour that sanitizers stop on), while in situ
    // it works inside this buffer. The UTF-8 check may take up to three bytes past a NUL, so
    // the copy ends in four. A NUL in the text ends it in both modes alike.
    constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
    // Stays empty without big_numbers, and original_offset then returns offsets unchanged.
    std::vector<Replacement> shifts;
    std::string buffer = options.big_numbers ? infinite_literals_as_tokens(text, shifts) : std::string(text);
    buffer.reserve(buffer.size() + 4);
    buffer.append(4, '\0');
    // Decoded strings are written over the buffer during the parse, so it must stay alive and must
    // not be resized until Parse returns.
    rapidjson::InsituStringStream stream(buffer.data());
    rapidjson::Reader reader;
    Builder builder(options.big_numbers);
    rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, builder);
    if (!ok) {
        const std::size_t offset = original_offset(ok.Offset(), shifts);
        // When the Builder stopped the parse, RapidJSON knows only that it was terminated, so the
        // Builder's own reason takes its place.
        std::string why = ok.Code() == rapidjson::kParseErrorTermination && !builder.failure.empty()
                              ? builder.failure
                              : std::string(rapidjson::GetParseError_En(ok.Code()));
        if (!why.empty() && why.back() == '.') why.pop_back();
        // Counted in the caller's text, because the buffer has been altered by decoding and
        // perhaps by infinity tokens.
        auto [line, col] = line_column(text, offset);
        throw Error("invalid JSON at offset " + std::to_string(offset) + " (line " + std::to_string(line) +
                    ", column " + std::to_string(col) + "): " + why);
    }
    // A member is not moved implicitly on return; without std::move the whole tree would be
    // copied.
    return std::move(builder.root);
}

Json read_json_file(const std::filesystem::path& path, const JsonParseOptions& options) {
    // Kept outside the try block because its errors already name the path, which would otherwise
    // appear twice.
    std::string bytes = read_file_bytes(path);
    std::string_view text(bytes);
    // A UTF-8 byte order mark is skipped, so offsets in error messages count from the byte after
    // it.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
        return parse_json(text, options);
    } catch (const Error& e) {
        throw Error(path_to_utf8(path) + ": " + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

constexpr char kHex[] = "0123456789abcdef";

void put_u(std::string& out, unsigned cu) {
    out.append("\\u");
    out.push_back(kHex[(cu >> 12) & 0xF]);
    out.push_back(kHex[(cu >> 8) & 0xF]);
    out.push_back(kHex[(cu >> 4) & 0xF]);
    out.push_back(kHex[cu & 0xF]);
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or returns
// U+FFFD and advances one byte for a malformed sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The caller must make sure that i is below s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the six payload bits of the k-th byte after the lead, or -1 if that byte is missing or
    // is not a continuation byte.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // C0 and C1 could only begin overlong forms of ASCII characters, so the range starts at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const int c1 = cont(1);
        if (c1 >= 0) {
            i += 2;
            return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1);
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        // A -1 is passed along the chain, so testing the last value covers the earlier bytes too.
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
        if (c2 >= 0) {
            const char32_t cp = static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
            // Turns away overlong forms and surrogates: E0 80 80 would decode to 0, and ED A0 80
            // to D800.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                i += 3;
                return cp;
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
        if (c3 >= 0) {
            const char32_t cp = static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
            // The same for four bytes: F0 80 80 80 is overlong, and F4 90 80 80 would give 110000,
            // just past the last code point.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                i += 4;
                return cp;
            }
        }
    }
    // Moving on by a single byte keeps what follows a broken lead: C3 41 gives U+FFFD and then the
    // letter A.
    ++i;
    return 0xFFFD;
}

void put_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                case '\b': out.append("\\b"); break;
                case '\f': out.append("\\f"); break;
                default:
                    // DEL counts as non-ASCII-printable only in the escaped form, as in Python.
                    if (c < 0x20 || (c == 0x7F && ensure_ascii))
                        put_u(out, c);
                    else
                        out.push_back(static_cast<char>(c));
            }
            continue;
        }
        const std::size_t start = i;
        // A genuine U+FFFD takes three bytes while a malformed one advances i by one, so i - start
        // tells them apart below.
        const char32_t cp = next_code_point(s, i);
        if (ensure_ascii) {
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                put_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
                put_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                put_u(out, static_cast<unsigned>(cp));
            }
        } else if (cp == 0xFFFD && i - start == 1) {
            out.append("\xEF\xBF\xBD");  // a malformed byte never reaches the file as such
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out.push_back('"');
}

void put_scalar(std::string& out, const Json& v, bool ensure_ascii) {
    switch (v.type()) {
        case Json::Type::Null: out.append("null"); break;
        case Json::Type::Bool: out.append(v.as_bool() ? "true" : "false"); break;
        case Json::Type::Int: out.append(num::integer(v.as_int())); break;
        case Json::Type::Double: {
            // NaN and the infinities have no form in standard JSON; the spellings used here are
            // ones parse_json accepts, so such values can be read back.
            const double d = v.as_double();
            if (std::isnan(d))
                out.append("NaN");
            else if (std::isinf(d))
                out.append(d < 0 ? "-Infinity" : "Infinity");
            else
                out.append(num::shortest(d));
            break;
        }
        case Json::Type::String: put_string(out, v.as_string(), ensure_ascii); break;
        case Json::Type::BigInt: out.append(v.big_int_digits()); break;
        // Arrays and objects would add nothing here; both writers deal with containers before they
        // call this.
        default: break;
    }
}

struct PrettyWriter {
    std::string out;
    int indent;
    bool ensure_ascii;
    // A reference, so the string passed in must outlive the writer.
    const std::string& line_end;

    // With an indent of 2, level 3 puts six spaces after the line end.
    void newline(int level) {
        out.append(line_end);
        out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
    }

    // level is the depth of the line on which v starts. Children go one level deeper, and the
    // closing bracket returns to level on a line of its own.
    void write(const Json& v, int level) {
        if (v.is_array()) {
            const auto& a = v.as_array();
            if (a.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(level + 1);
                write(a[i], level + 1);
            }
            newline(level);
            out.push_back(']');
        } else if (v.is_object()) {
            const auto& o = v.as_object();
            if (o.empty()) {
                out.append("{}");
                return;
            }
            out.push_back('{');
            for (std::size_t i = 0; i < o.size(); ++i) {
                if (i) out.push_back(',');
                newline(level + 1);
                put_string(out, o[i].first, ensure_ascii);
                out.append(": ");
                write(o[i].second, level + 1);
            }
            newline(level);
            out.push_back('}');
        } else {
            put_scalar(out, v, ensure_ascii);
        }
    }
};

// One-line form with a space after each comma and colon, and with text escaped to ASCII: an object
// holding a list of 1 and 2 under a comes out as {"a": [1, 2]}.
void write_compact(std::string& out, const Json& v) {
    if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v.as_array()) {
            if (!first) out.append(", ");
            first = false;
            write_compact(out, e);
        }
        out.push_back(']');
    } else if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& m : v.as_object()) {
            if (!first) out.append(", ");
            first = false;
            put_string(out, m.first, true);
            out.append(": ");
            write_compact(out, m.second);
        }
        out.push_back('}');
    } else {
        put_scalar(out, v, true);
    }
}

}  // namespace

std::string write_json(const Json& value, const JsonWriteOptions& options) {
    // A negative indent counts as 0, since newline casts it to an unsigned size and would ask for
    // a huge run of spaces. With 0, elements still get lines of their own.
    PrettyWriter w{{}, options.indent < 0 ? 0 : options.indent, options.ensure_ascii, options.line_end};
    w.write(value, 0);
    return std::move(w.out);
}

std::string write_json_compact(const Json& value) {
    std::string out;
    write_compact(out, value);
    return out;
}

}  // namespace varelix
