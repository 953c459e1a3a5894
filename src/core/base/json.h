#pragma once
// A JSON value that keeps object members in their insertion order and tells integers from
// doubles (a file's 14 stays 14, its 135.0 stays 135.0), with a reader that accepts the bare
// tokens NaN, Infinity and -Infinity and a writer for every exact file form in use. A whole
// number beyond int64 is a BigInt (its digits) only where a reader is asked to keep it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varelix {

class Json {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object, BigInt };
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;  // insertion order; keys unique

    Json() = default;                       // null
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(int i) : v_(static_cast<std::int64_t>(i)) {}
    Json(std::int64_t i) : v_(i) {}
    Json(double d) : v_(d) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    Json(Object o) : v_(std::move(o)) {}
    // A whole number beyond int64, as its decimal digits with an optional leading '-' (not
    // checked: the readers make them from valid JSON number text).
    static Json big_int(std::string digits) {
        Json j;
        j.v_ = BigDigits{std::move(digits)};
        return j;
    }

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_double() const { return type() == Type::Double; }
    bool is_big_int() const { return type() == Type::BigInt; }
    bool is_number() const { return is_int() || is_double() || is_big_int(); }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors throw varelix::Error when the type does not match ("expected a number, got text").
    // as_int also takes a Double holding a whole number (14.0); as_double also takes an Int
    // and a BigInt (rounded to the nearest double, or infinite); big_int_digits only a BigInt.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;  // Int, Double or BigInt
    const std::string& big_int_digits() const;
    const std::string& as_string() const;
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();

    // Object access. find() returns nullptr when the key is absent (or this is not an object).
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Sets a member: replaces the value in place when the key exists, else appends it.
    void set(std::string_view key, Json value);
    // Appends to an array.
    void push_back(Json value);
    std::size_t size() const;  // elements or members; 0 for scalars

    // Deep equality: types must match (Int 1 != Double 1.0), object members compare in order,
    // NaN equals NaN and -0.0 differs from 0.0, so equal values are written identically.
    friend bool operator==(const Json& a, const Json& b);

private:
    struct BigDigits {
        std::string digits;
    };
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object, BigDigits> v_;
};

struct JsonParseOptions {
    // Numbers as a reader that keeps big integers reads them (Python's): a whole number beyond
    // int64 is a BigInt holding its digits, and a number too large for a double (1e400) is
    // Infinity or -Infinity. Whole numbers of more than 308 digits are still refused.
    bool big_numbers = false;
};

// Parses UTF-8 JSON text. Accepts NaN, Infinity, -Infinity. Numbers without a fraction or
// exponent that fit in int64 are Int, others Double. A duplicate key keeps the last value at
// the first key's position. Whole numbers beyond int64 become Double; a number too large for
// a double (1e400) is an error, one too small for it (1e-400) reads as 0.0 (for the first two,
// see JsonParseOptions::big_numbers). Text must be valid UTF-8 and nest at most 512 levels
// deep. Throws varelix::Error with a message naming the position: "invalid JSON at offset N
// (line L, column C): <reason>".
Json parse_json(std::string_view text, const JsonParseOptions& options = {});

// Reads and parses a file (UTF-8, a leading BOM is skipped). Throws varelix::Error; a parse
// error is reported as "<path>: <parse_json message>".
Json read_json_file(const std::filesystem::path& path, const JsonParseOptions& options = {});

struct JsonWriteOptions {
    int indent = 4;              // spaces per level; every member and element on a line of its own
    bool ensure_ascii = true;    // escape every non-ASCII character as \uXXXX (surrogate pairs)
    std::string line_end = "\n"; // between lines; nothing follows the final bracket
};

// Writes in the pretty form: "key": value, ",\n" between items, empty arrays and objects as
// [] and {}, doubles in num::shortest form, non-finite doubles as NaN, Infinity, -Infinity,
// a BigInt digit for digit.
std::string write_json(const Json& value, const JsonWriteOptions& options);

// One-line form with ", " between items and ": " after keys, non-ASCII escaped (as the plot
// configuration editor shows arrays and objects).
std::string write_json_compact(const Json& value);

}  // namespace varelix
