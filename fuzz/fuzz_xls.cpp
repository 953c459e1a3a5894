// The xls reader (FreeXL underneath): any bytes are refused with varelix::Error or read.
#include "core/base/error.h"
#include "core/io/loading.h"
#include "core/io/workbook_reader.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = fuzz::scratch_file(".xls");
    fuzz::write_scratch(path, data, size);
    try {
        const SheetTable t = read_workbook_sheet(path, SheetSelector::at(0));
        for (const SheetRow& r : t.rows) fuzz::check(r.index < t.row_count, "row inside the sheet");
    } catch (const Error&) {
    }
    try {
        Json prof = Json::object();
        prof.set("file_type", "excel");
        prof.set("header", 0);
        (void)Loading::load_with_profile(path, prof, "fuzz");
    } catch (const Error&) {
    }
    return 0;
}
