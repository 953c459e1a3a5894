// The NPY entry parser of the model archive on raw entry bytes. A refusal must be a
// varelix::Error; an accepted entry must hold exactly the elements its shape says.
#include "core/base/error.h"
#include "core/io/npz.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const NpyArray a = parse_npy(bytes, "entry");
        const std::size_t held = a.numbers.size() + a.integers.size() + a.texts.size();
        fuzz::check(a.kind == NpyArray::Kind::Object ? held == 0 : held == a.element_count(),
                    "the decoded elements match the shape");
    } catch (const Error&) {
    }
    return 0;
}
