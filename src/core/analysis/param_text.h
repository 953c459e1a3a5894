#pragma once
// Parameters typed as one line of text ("n_clusters=3; linkage=ward", "0.5, 3"): the map they
// give, the typing of one value, and the conversions an algorithm applies when it reads a
// value. Every refusal throws varelix::Error naming the parameter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varelix {

// One typed value: null (std::monostate), a boolean, an integer, a double or text.
using ParamValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// Keys in the order of their first appearance; values without a key are stored under "_p0",
// "_p1", ... in the order they appear. A later pair with the same key replaces the value in place.
class ParamMap {
public:
    void set(const std::string& key, ParamValue value);
    // The value under `key`, else under `positional` (when given), else nullptr.
    const ParamValue* find(std::string_view key, std::string_view positional = {}) const;
    const std::vector<std::pair<std::string, ParamValue>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, ParamValue>> entries_;
};

// Trimmed and in lower case "true"/"false" give booleans, "none"/"null" null. A text with ".",
// "e" or "E" is read as a double, any other as an integer; when that reading fails the other is
// tried, and when both fail the trimmed text is the value. So "3" is 3, "3.0" and "1e3" doubles,
// "inf" an infinite double, "auto" text. An integer beyond the 64-bit range reads as a double.
ParamValue auto_cast(std::string_view text);

// "," and ";" both separate; pieces are trimmed and empty ones dropped; "key=value" splits at
// the first "=". An empty text gives an empty map.
ParamMap parse_cluster_params(std::string_view text);

// The value as the message texts show it: 3, 0.5, 'ward', None, True.
std::string describe_param(const ParamValue& value);

// Conversions of a value for parameter `name`. Integer: a double is cut toward zero, a boolean
// counts 1 or 0; null, text and non-finite doubles are refused ("{name} must be an integer (got
// {value})"). Double: a boolean or integer converts; null and text are refused ("{name} must be a
// number (got {value})").
std::int64_t param_integer(std::string_view name, const ParamValue& value);
double param_double(std::string_view name, const ParamValue& value);

// The text of a value that must be one of `allowed`; anything else, text or not, is refused with
// "{name} must be one of 'a', 'b' (got {value})".
std::string param_choice(std::string_view name, const ParamValue& value,
                         const std::vector<std::string>& allowed);

}  // namespace varelix
