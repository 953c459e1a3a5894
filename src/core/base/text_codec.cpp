#include "core/base/text_codec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

#include "core/base/error.h"
#include "core/base/isolation.h"
#include "core/base/parallel.h"

namespace varelix {
namespace {

std::string normalized(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
        out.push_back(c);
    }
    return out;
}

[[noreturn]] void undecodable(std::string_view name, std::size_t offset) {
    throw Error("cannot decode the text as " + std::string(name) + ": invalid byte sequence at byte offset " +
                std::to_string(offset));
}

// Offset of the first byte that does not start a well-formed UTF-8 sequence, or npos.
std::size_t invalid_utf8_in(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are by far the most common: test eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (!cont(1)) return i;
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (!cont(1) || !cont(2)) return i;
            const unsigned char b1 = p[i + 1];
            if (b0 == 0xE0 && b1 < 0xA0) return i;   // overlong
            if (b0 == 0xED && b1 >= 0xA0) return i;  // surrogate
            i += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return i;
            const unsigned char b1 = p[i + 1];
            if (b0 == 0xF0 && b1 < 0x90) return i;   // overlong
            if (b0 == 0xF4 && b1 >= 0x90) return i;  // beyond U+10FFFF
            i += 4;
        } else {
            return i;
        }
    }
    return std::string_view::npos;
}

// The same over large texts, in pieces on the worker pool. A piece starts at a byte that is
// not a continuation byte: a walk over the whole text that has found nothing wrong before it
// arrives at exactly that byte, so the first offset any piece reports is the whole walk's.
std::size_t invalid_utf8_at(std::string_view s) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (s.size() < 2 * kPiece || worker_count() < 2) return invalid_utf8_in(s);
    std::vector<std::size_t> starts{0};
    for (std::size_t b = kPiece; b < s.size(); b += kPiece) {
        while (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) ++b;
        if (b < s.size() && b > starts.back()) starts.push_back(b);
    }
    starts.push_back(s.size());
    std::atomic<std::size_t> first{std::string_view::npos};
    parallel_for(starts.size() - 1, [&](std::size_t i, std::size_t) {
        // Pieces beyond one that failed cannot give an earlier offset.
        if (starts[i] > first.load(std::memory_order_relaxed)) return;
        const std::size_t bad = invalid_utf8_in(s.substr(starts[i], starts[i + 1] - starts[i]));
        if (bad == std::string_view::npos) return;
        std::size_t at = starts[i] + bad;
        std::size_t cur = first.load();
        while (at < cur && !first.compare_exchange_weak(cur, at)) {
        }
    });
    return first.load();
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Windows-1252 as the Windows ANSI code page decodes it: the five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same value instead of failing.
std::string decode_cp1252(std::string_view bytes) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8 + 16);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            append_utf8(out, kHigh[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

// Converts with iconv into UTF-8. `base` is added to byte offsets in messages (a BOM skipped
// before the call still counts).
std::string iconv_decode(std::string_view bytes, const char* iconv_name, std::string_view shown_name,
                         std::size_t base = 0) {
    iconv_t cd = [&] {
        ForkGuard guard;
        return ::iconv_open("UTF-8", iconv_name);
    }();
    if (cd == reinterpret_cast<iconv_t>(-1)) throw Error("unknown encoding: " + std::string(shown_name));
    struct Closer {
        iconv_t cd;
        ~Closer() {
            ForkGuard guard;
            ::iconv_close(cd);
        }
    } closer{cd};

    std::string out;
    out.resize(bytes.size() + bytes.size() / 2 + 64);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t used = 0;
    while (true) {
        char* dst = out.data() + used;
        std::size_t out_left = out.size() - used;
        const std::size_t r = in_left == 0 ? ::iconv(cd, nullptr, nullptr, &dst, &out_left)
                                           : ::iconv(cd, &in, &in_left, &dst, &out_left);
        used = out.size() - out_left;
        if (r != static_cast<std::size_t>(-1)) {
            if (in_left == 0) {
                // Flush any shift state, then stop.
                char* d2 = out.data() + used;
                std::size_t ol2 = out.size() - used;
                if (::iconv(cd, nullptr, nullptr, &d2, &ol2) != static_cast<std::size_t>(-1)) {
                    used = out.size() - ol2;
                    break;
                }
                if (errno != E2BIG) break;
                out.resize(out.size() + 64);
                continue;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() + out.size() / 2 + 64);
            continue;
        }
        // EILSEQ (invalid) or EINVAL (incomplete sequence at the end).
        undecodable(shown_name, base + static_cast<std::size_t>(in - bytes.data()));
    }
    out.resize(used);
    return out;
}

void drop_utf8_bom(std::string& s) {
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
}

bool is_utf8_name(const std::string& name) {
    return name.empty() || name == "utf-8" || name == "utf8" || name == "utf-8-sig";
}

// UTF-8 text checked, without its BOM.
std::string_view checked_utf8(std::string_view bytes, std::string_view encoding) {
    const std::size_t bad = invalid_utf8_at(bytes);
    if (bad != std::string_view::npos) undecodable(encoding.empty() ? "UTF-8" : encoding, bad);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return bytes;
}

// Any encoding but UTF-8.
std::string decode_other(std::string_view bytes, std::string_view encoding, const std::string& name) {
    std::string out;
    if (name == "ansi" || name == "mbcs" || name == "cp1252" || name == "windows-1252") {
        out = decode_cp1252(bytes);
    } else if (name == "utf-16" || name == "utf16") {
        std::size_t skip = 0;
        const char* variant = "UTF-16LE";
        if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
            skip = 2;
        } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
            skip = 2;
            variant = "UTF-16BE";
        }
        out = iconv_decode(bytes.substr(skip), variant, encoding, skip);
    } else {
        // A few spellings iconv does not know under that name.
        std::string_view trimmed = encoding;
        while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
        std::string iconv_name(trimmed);
        if (name == "latin-1" || name == "latin1" || name == "l1") iconv_name = "ISO-8859-1";
        else if (name == "utf-16-le") iconv_name = "UTF-16LE";
        else if (name == "utf-16-be") iconv_name = "UTF-16BE";
        else if (name == "utf-32-le") iconv_name = "UTF-32LE";
        else if (name == "utf-32-be") iconv_name = "UTF-32BE";
        out = iconv_decode(bytes, iconv_name.c_str(), encoding);
    }
    drop_utf8_bom(out);
    return out;
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view encoding) {
    const std::string name = normalized(encoding);
    if (is_utf8_name(name)) return std::string(checked_utf8(bytes, encoding));
    return decode_other(bytes, encoding, name);
}

std::string_view decode_text(std::string_view bytes, std::string_view encoding, std::string& storage) {
    const std::string name = normalized(encoding);
    if (is_utf8_name(name)) return checked_utf8(bytes, encoding);
    storage = decode_other(bytes, encoding, name);
    return storage;
}

}  // namespace varelix
