/*
 * Turns one line of parameter text into typed values and hands them to an algorithm on request.
 * parse_cluster_params cuts the line into pieces, auto_cast gives each its type and ParamMap::set
 * stores it; the reader later looks a value up with find and passes it to one of the param_
 * conversions. Text that fits no other type is kept rather than refused, so an unusable value
 * comes to light only in the conversion, whose message quotes it through describe_param.
 */
#include "core/analysis/param_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The whole text must be consumed, so "3x" is no integer. from_chars takes a leading "-" but not a
// "+", hence the strip; an overflowing number also gives nullopt, which lets auto_cast go on to
// the double reading.
std::optional<std::int64_t> read_integer(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

[[noreturn]] void refuse(std::string_view name, std::string_view what, const ParamValue& value) {
    throw Error(std::string(name) + " must be " + std::string(what) + " (got " + describe_param(value) + ")");
}

}  // namespace

void ParamMap::set(const std::string& key, ParamValue value) {
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// A named value wins over a positional one even when it is null. The pointer leads into entries_,
// so a later set that appends a key may invalidate it.
const ParamValue* ParamMap::find(std::string_view key, std::string_view positional) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return &v;
    if (!positional.empty())
        for (const auto& [k, v] : entries_)
            if (k == positional) return &v;
    return nullptr;
}

ParamValue auto_cast(std::string_view text) {
    const std::string_view t = trim(text);
    const std::string low = lower(t);
    if (low == "true") return true;
    if (low == "false") return false;
    if (low == "none" || low == "null") return std::monostate{};
    const bool looks_real = t.find_first_of(".eE") != std::string_view::npos;
    if (!looks_real)
        if (auto i = read_integer(t)) return *i;
    if (auto d = num::parse_double(t)) return *d;
    return std::string(t);
}

ParamMap parse_cluster_params(std::string_view text) {
    ParamMap map;
    std::string s(text);
    // With one separator left a single search finds each cut; it also means that a value can never
    // contain a comma.
    std::replace(s.begin(), s.end(), ',', ';');
    // Only pieces without a key advance this counter: "0.5; k=3; ward" gives _p0 = 0.5, k = 3 and
    // _p1 = "ward".
    int positional = 0;
    std::string_view rest = s;
    while (true) {
        const auto cut = rest.find(';');
        const std::string_view piece = trim(rest.substr(0, cut));
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq != std::string_view::npos)
                map.set(std::string(trim(piece.substr(0, eq))), auto_cast(piece.substr(eq + 1)));
            else
                map.set("_p" + std::to_string(positional++), auto_cast(piece));
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return map;
}

std::string describe_param(const ParamValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return num::integer(i); }
        std::string operator()(double d) const { return num::shortest(d); }
        std::string operator()(const std::string& s) const { return "'" + s + "'"; }
    };
    return std::visit(Visitor{}, value);
}

std::int64_t param_integer(std::string_view name, const ParamValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) {
        // Beyond ±2^63 the cut value has no integer; such counts are refused later anyway.
        if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(std::trunc(*d));
    }
    refuse(name, "an integer", value);
}

double param_double(std::string_view name, const ParamValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&value)) return *d;
    refuse(name, "a number", value);
}

std::string param_choice(std::string_view name, const ParamValue& value,
                         const std::vector<std::string>& allowed) {
    // The comparison respects case, and auto_cast lowers only a test copy, so 'Ward' does not
    // match an allowed 'ward'.
    if (const auto* s = std::get_if<std::string>(&value))
        if (std::find(allowed.begin(), allowed.end(), *s) != allowed.end()) return *s;
    std::string list;
    for (const auto& a : allowed) list += (list.empty() ? "'" : ", '") + a + "'";
    refuse(name, "one of " + list, value);
}

}  // namespace varelix
