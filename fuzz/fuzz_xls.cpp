// The xls reader (FreeXL underneath): any bytes are refused with varelix::Error or read.
#include "core/base/error.h"
#include "core/io/loading.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = fuzz::scratch_file(".xls");
    fuzz::write_scratch(path, data, size);
    // One read per input: FreeXL builds a dense grid of the sheet's stated size, so a small
    // file claiming 65536 x 256 cells takes seconds under the sanitizers.
    try {
        Json prof = Json::object();
        prof.set("file_type", "excel");
        prof.set("header", 0);
        const LoadResult r = Loading::load_with_profile(path, prof, "fuzz");
        fuzz::check(r.data.x.size() == r.data.y.size(), "X and Y have equal length");
    } catch (const Error&) {
    }
    return 0;
}
