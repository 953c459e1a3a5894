// The xlsx reader on raw archive bytes: damaged zips, lying size fields, truncated entries.
#include "core/base/error.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = fuzz::scratch_file("-raw.xlsx");
    fuzz::write_scratch(path, data, size);
    try {
        Json prof = Json::object();
        prof.set("file_type", "excel");
        prof.set("sheet_name", size % 2 ? Json(0) : Json(1));
        (void)Loading::load_with_profile(path, prof, "fuzz");
    } catch (const Error&) {
    }
    return 0;
}
