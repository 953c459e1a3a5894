// The xlsx reader on workbooks whose parts are fuzzed directly: the input is a list of
// archive entries separated by NUL bytes, each "name\ncontent", packed into a real zip here.
// (fuzz_xlsx_zip mutates the archive bytes themselves.) Refusals must be varelix::Error.
#include <zip.h>

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "fuzz_support.h"

using namespace varelix;

namespace {

// Turns the input into an archive: the records "a\nxy" and "b" give an entry a holding xy and an
// empty entry b. False means that the archive could not be opened or written.
bool pack(const std::filesystem::path& path, std::string_view input) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    std::size_t start = 0;
    // The last record ends at size, which puts start at size + 1 and ends the loop. An empty input
    // still gives one record, skipped because it has no name.
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view rec = input.substr(start, end - start);
        start = end + 1;
        const std::size_t nl = rec.find('\n');
        const std::string name(rec.substr(0, nl));
        const std::string_view body = nl == std::string_view::npos ? std::string_view() : rec.substr(nl + 1);
        if (name.empty()) continue;
        // The source refers to the input's bytes without copying or freeing them, so the input
        // must stay alive until zip_close has written them.
        zip_source_t* src = zip_source_buffer(za, body.data(), body.size(), 0);
        if (!src) continue;
        // A later record with the same name replaces the earlier entry. On success the archive
        // owns the source; on failure it is still ours to free.
        const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            continue;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    // A failed zip_close leaves the handle open, so it has to be discarded.
    if (zip_close(za) != 0) {
        zip_discard(za);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = fuzz::scratch_file(".xlsx");
    std::error_code ec;
    // The path is the same for the whole process, so the workbook of the previous input must go
    // first.
    std::filesystem::remove(path, ec);
    if (!pack(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    if (!std::filesystem::exists(path, ec)) return 0;  // an archive without entries is not written
    try {
        const auto names = workbook_sheet_names(path);
        for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
            const SheetTable t = read_workbook_sheet(path, SheetSelector::at(static_cast<std::int64_t>(i)));
            for (const SheetRow& r : t.rows) {
                fuzz::check(r.index < t.row_count, "row inside the sheet");
                for (std::size_t k = 1; k < r.cells.size(); ++k)
                    fuzz::check(r.cells[k - 1].first < r.cells[k].first, "cells ascend");
            }
        }
    } catch (const Error&) {
    }
    // A separate try, so that a refusal above does not keep the profile route from running.
    try {
        Json prof = Json::object();
        prof.set("file_type", "excel");
        // The input's size varies the profile: 7 bytes give sheet 1 with columns "A:C", 8 bytes
        // give sheet "Raman" with the same columns.
        prof.set("sheet_name", size % 2 ? Json(1) : Json("Raman"));
        prof.set("usecols_excel", size % 3 ? "A:C" : "");
        (void)Loading::load_with_profile(path, prof, "fuzz");
    } catch (const Error&) {
    }
    return 0;
}
