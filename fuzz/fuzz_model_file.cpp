// The model file loader: a text either is refused with varelix::Error or gives a model whose
// file, read back and written again, has the same bytes.
#include "core/base/error.h"
#include "core/model/model_file.h"
#include "fuzz_support.h"

using namespace varelix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Component> model;
    try {
        model = parse_model_text(text);
    } catch (const Error&) {
        return 0;
    }
    const std::string first = model_to_text(model);
    std::vector<Component> again;
    try {
        again = parse_model_text(first);
    } catch (const Error& e) {
        std::fprintf(stderr, "written model does not load: %s\n", e.what());
        std::abort();
    }
    fuzz::check(again.size() == model.size(), "same number of Components");
    fuzz::check(model_to_text(again) == first, "model file bytes are stable");
    return 0;
}
