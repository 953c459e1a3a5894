// The JSON reader and writer: whatever parses must write in every file form and parse back
// to the same value (members in order, Int and Double kept apart, NaN and infinities).
#include "core/base/error.h"
#include "core/base/json.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = parse_json(text);
    } catch (const Error&) {
        return 0;
    }
    for (int form = 0; form < 4; ++form) {
        JsonWriteOptions o;
        o.indent = form % 2 ? 2 : 4;
        o.ensure_ascii = form < 2;
        o.line_end = form == 3 ? "\r\n" : "\n";
        const std::string written = write_json(value, o);
        Json again;
        try {
            again = parse_json(written);
        } catch (const Error& e) {
            std::fprintf(stderr, "written form does not parse: %s\n", e.what());
            std::abort();
        }
        fuzz::check(again == value, "parse(write(v)) == v");
        fuzz::check(write_json(again, o) == written, "write is stable");
    }
    const std::string compact = write_json_compact(value);
    try {
        fuzz::check(parse_json(compact) == value, "parse(write_compact(v)) == v");
    } catch (const Error& e) {
        std::fprintf(stderr, "compact form does not parse: %s\n", e.what());
        std::abort();
    }
    return 0;
}
