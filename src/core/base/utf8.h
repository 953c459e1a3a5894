#pragma once
// One UTF-8 code point at a time, for code that works on code points (case folding, UTF-32).
#include <cstddef>
#include <string>
#include <string_view>

namespace varelix::utf8 {

// Decodes the sequence at s[i] and moves i past it; returns the code point, or -1 for an
// invalid or cut sequence (i then moves on by one byte).
long decode_one(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of `cp`. Returns false (and appends nothing) for a surrogate or a
// value beyond U+10FFFF.
bool append(long cp, std::string& out);

}  // namespace varelix::utf8
