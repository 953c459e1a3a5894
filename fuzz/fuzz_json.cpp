// The JSON reader and writer: whatever parses must write in every file form and parse back
// to the same value (members in order, Int and Double kept apart, NaN and infinities), with
// and without big numbers; what parses without them parses with them too.
#include "core/base/error.h"
#include "core/base/json.h"
#include "fuzz_support.h"

using namespace varelix;

namespace {

// Writes `value` in every form and checks that each reads back to it under `options`.
void check_round_trips(const Json& value, const JsonParseOptions& options) {
    for (int form = 0; form < 4; ++form) {
        JsonWriteOptions o;
        o.indent = form % 2 ? 2 : 4;
        o.ensure_ascii = form < 2;
        o.line_end = form == 3 ? "\r\n" : "\n";
        const std::string written = write_json(value, o);
        Json again;
        try {
            again = parse_json(written, options);
        } catch (const Error& e) {
            std::fprintf(stderr, "written form does not parse: %s\n", e.what());
            std::abort();
        }
        fuzz::check(again == value, "parse(write(v)) == v");
        fuzz::check(write_json(again, o) == written, "write is stable");
    }
    const std::string compact = write_json_compact(value);
    try {
        fuzz::check(parse_json(compact, options) == value, "parse(write_compact(v)) == v");
    } catch (const Error& e) {
        std::fprintf(stderr, "compact form does not parse: %s\n", e.what());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const JsonParseOptions big{.big_numbers = true};
    bool plain_parsed = false;
    try {
        check_round_trips(parse_json(text), {});
        plain_parsed = true;
    } catch (const Error&) {
    }
    try {
        check_round_trips(parse_json(text, big), big);
    } catch (const Error& e) {
        fuzz::check(!plain_parsed, "what parses plainly parses with big numbers");
    }
    return 0;
}
