// The loader-profile conversions: the input is a profile (JSON); its members go through the
// whole-number, header, skip and column-letter rules and then read a small text file and a
// small workbook, so a profile such as x_col 10^12 must give a message, not a crash or hang.
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"
#include "fuzz_support.h"

using namespace varelix;

namespace {

const std::filesystem::path& text_file() {
    static const std::filesystem::path p = [] {
        const auto path = fuzz::scratch_file("-profile.txt");
        const std::string body =
            "# preamble\nX;Y;Z\n100;1,5;7\n101;2,5;8\n\n102;n/a;9\n103;\"4,5\";10\n104\t5\t6\n";
        fuzz::write_scratch(path, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        return path;
    }();
    return p;
}

void exercise_member(const Json& v) {
    (void)profile::whole_number(v);
    (void)profile::member_text(v);
    (void)profile::file_type_text(&v);
    (void)profile::skip_rows(&v);
    (void)profile::header_row(&v);
    if (v.is_string()) {
        const std::string& s = v.as_string();
        const std::string lower = profile::lower_text(s);
        fuzz::check(profile::trim_blanks(s).size() <= s.size(), "trim never grows");
        (void)lower;
        try {
            const auto cols = profile::parse_column_letters(s);
            for (std::size_t i = 1; i < cols.size(); ++i) fuzz::check(cols[i - 1] < cols[i], "columns ascend");
            for (std::uint32_t c : cols) {
                const auto back = profile::parse_column_letters(profile::column_letters(c));
                fuzz::check(back.size() == 1 && back[0] == c, "column letters round-trip");
            }
        } catch (const Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json prof;
    try {
        prof = parse_json(text);
    } catch (const Error&) {
        prof = Json(std::string(text));
    }
    exercise_member(prof);
    if (!prof.is_object()) return 0;
    for (const auto& [key, value] : prof.as_object()) exercise_member(value);
    try {
        const LoadResult r = Loading::load_with_profile(text_file(), prof, "fuzz");
        fuzz::check(r.data.x.size() == r.data.y.size(), "X and Y have equal length");
    } catch (const Error&) {
    }
    return 0;
}
