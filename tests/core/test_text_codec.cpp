// Decoding by encoding name into UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/text_codec.h"

using varelix::decode_text;

namespace {

// The decoded text, or "error: <message>".
std::string decoded(std::string_view bytes, std::string_view encoding) {
    try {
        return decode_text(bytes, encoding);
    } catch (const varelix::Error& e) {
        return std::string("error: ") + e.what();
    }
}

}  // namespace

TEST(TextCodec, DecodesByName) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        const char* encoding;
        std::string want;
    };
    const std::vector<Case> cases = {
        // UTF-8: checked, BOM dropped
        {"x\t1.5 \xC3\xA9\xF0\x9D\x84\x9E", "", "x\t1.5 \xC3\xA9\xF0\x9D\x84\x9E"},
        {"\xEF\xBB\xBFwave", "UTF-8", "wave"},
        {"\xEF\xBB\xBFwave", "utf8", "wave"},
        {"ab\xFF", "", "error: cannot decode the text as UTF-8: invalid byte sequence at byte offset 2"},
        {"0123456789\xE9t", "utf-8",
         "error: cannot decode the text as utf-8: invalid byte sequence at byte offset 10"},
        {"\xC0\x80", "utf-8", "error: cannot decode the text as utf-8: invalid byte sequence at byte offset 0"},
        {"a\xED\xA0\x80", "utf-8", "error: cannot decode the text as utf-8: invalid byte sequence at byte offset 1"},
        {"ab\xE2\x82", "utf-8", "error: cannot decode the text as utf-8: invalid byte sequence at byte offset 2"},
        {"\xF4\x90\x80\x80", "utf-8", "error: cannot decode the text as utf-8: invalid byte sequence at byte offset 0"},
        // ANSI = Windows-1252, the unassigned bytes as C1 controls like Windows does
        {"5 \x80 \xB5m", "ansi", "5 \xE2\x82\xAC \xC2\xB5m"},
        {"\x80", "ANSI", "\xE2\x82\xAC"},
        {"\x81\x9D", "ansi", "\xC2\x81\xC2\x9D"},
        {"\x93q\x94", "cp1252", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        // UTF-16: BOM honoured, little-endian without one
        {"\xFF\xFE" "a\0\xE9\0"s, "utf-16", "a\xC3\xA9"},
        {"\xFE\xFF" "\0a\0\xE9"s, "UTF-16", "a\xC3\xA9"},
        {"a\0b\0"s, "utf-16", "ab"},
        {"\x34\xD8\x1E\xDD"s, "utf-16", "\xF0\x9D\x84\x9E"},
        {"\xFF\xFE" "a\0b"s, "utf-16",
         "error: cannot decode the text as utf-16: invalid byte sequence at byte offset 4"},
        {"\xFF\xFE" "a\0"s, "utf-16le", "a"},
        {"\0a"s, "utf_16_be", "a"},
        // Single-byte code pages through iconv
        {"\xE9t\xE9", "iso-8859-1", "\xC3\xA9t\xC3\xA9"},
        {"\xE9", "Latin-1", "\xC3\xA9"},
        {"\x8A\xE8", "windows-1250", "\xC5\xA0\xC4\x8D"},
        {"ab\x98", "windows-1250",
         "error: cannot decode the text as windows-1250: invalid byte sequence at byte offset 2"},
        // Unknown names
        {"abc", "klingon", "error: unknown encoding: klingon"},
        {"abc", "utf-9", "error: unknown encoding: utf-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.bytes, c.encoding), c.want) << "encoding \"" << c.encoding << '"';
}

TEST(TextCodec, LargeInputGrowsTheOutput) {
    // Every byte doubles in UTF-8, so the converter must grow its buffer several times.
    const std::string bytes(3'000'000, '\xE9');
    const std::string text = decode_text(bytes, "iso-8859-1");
    ASSERT_EQ(text.size(), 6'000'000u);
    EXPECT_EQ(text.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xA9");

    std::string utf8(5'000'001, 'a');
    utf8.back() = '\x80';
    EXPECT_EQ(decoded(utf8, ""),
              "error: cannot decode the text as UTF-8: invalid byte sequence at byte offset 5000000");
}

TEST(TextCodec, LargeUtf8IsCheckedInPiecesWithTheOffsetOfOnePass) {
    // Five-byte units "a" + U+1D11E, so the pieces' nominal borders fall inside sequences.
    std::string text;
    while (text.size() < (std::size_t{3} << 20)) text += "a\xF0\x9D\x84\x9E";
    std::string storage;
    EXPECT_EQ(decode_text(text, "utf-8", storage).size(), text.size());
    EXPECT_TRUE(storage.empty());  // no copy of UTF-8 text
    EXPECT_EQ(decode_text("\xEF\xBB\xBFwave", "", storage), "wave");
    // One bad byte at and around each border: a stray continuation byte where an "a" was
    // reports itself; an "a" in place of the sequence's first byte leaves the next byte
    // stray; an "a" in place of a later byte cuts the sequence, reported at its first byte.
    for (const std::size_t border : {std::size_t{1} << 20, std::size_t{2} << 20}) {
        for (std::size_t pos = border - 6; pos <= border + 6; ++pos) {
            std::string bad = text;
            const std::size_t unit = pos - pos % 5;
            bad[pos] = pos == unit ? '\x80' : 'a';
            const std::size_t want = pos == unit ? pos : pos == unit + 1 ? pos + 1 : unit + 1;
            EXPECT_EQ(decoded(bad, ""),
                      "error: cannot decode the text as UTF-8: invalid byte sequence at byte offset " + std::to_string(want))
                << pos;
        }
    }
}
