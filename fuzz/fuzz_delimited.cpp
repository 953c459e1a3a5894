// The delimited-text reader under the profiles users have: the first byte picks the
// separator, decimal mark, comment, header, skipped lines, columns and encoding; the rest is
// the file's bytes. A refusal must be a varelix::Error; anything else stops the run.
#include <array>

#include "core/base/error.h"
#include "core/base/text_codec.h"
#include "core/io/delimited_reader.h"
#include "fuzz_support.h"

using namespace varelix;

namespace {

DelimitedOptions profile(unsigned pick) {
    DelimitedOptions o;
    switch (pick % 10) {
        case 0: break;  // runs of blanks
        case 1: o.separator = ","; break;
        case 2: o.separator = ";"; o.decimal = ","; break;
        case 3: o.separator = "\t"; o.comment = "#"; o.header = 0; break;
        case 4: o.separator = "[;,]\\s*"; break;
        case 5: o.separator.reset(); o.skip_rows = 2; break;  // separator found from the file
        case 6: o.separator = "\xE2\x86\x92"; o.header = 1; o.comment = "\xC2\xA7"; break;
        case 7: o.separator = "\\s*\\|\\s*"; o.x_col = 1; o.y_col = 0; break;
        case 8: o.separator.reset(); o.decimal = ","; o.comment = ";"; break;
        case 9: o.separator = ","; o.x_col = 3; o.y_col = 1000000000000ull; break;
    }
    return o;
}

constexpr std::array<const char*, 6> kEncodings = {"", "utf-8", "utf-16", "ansi", "iso-8859-1", "windows-1250"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned pick = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const DelimitedOptions o = profile(pick);
    const char* encoding = kEncodings[(pick / 10) % kEncodings.size()];
    try {
        const std::string text = decode_text(bytes, encoding);
        (void)detect_separator(text, o);
        const Spectrum s = read_delimited(text, o);
        fuzz::check(s.x.size() == s.y.size(), "X and Y have equal length");
    } catch (const Error&) {
    }
    return 0;
}
