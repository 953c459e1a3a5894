#pragma once
// The model file: the whole list of Components as one JSON array, UTF-8, indented by 2 spaces,
// every member and element on its own line, members in their stored order, numbers in shortest
// form (135 is written 135.0), open bounds as the bare tokens -Infinity / Infinity (NaN for
// not-a-number), non-ASCII characters as \uXXXX, the platform's line end, nothing after the
// closing bracket. An empty model is "[]". A file written here and read back gives the same
// bytes when written again.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/model/component.h"

namespace varelix {

// The file's text for a model.
std::string model_to_text(const std::vector<Component>& components);

// Writes the model file, replacing any file at `path` (atomically: a failure leaves the old file).
// Throws varelix::Error with the reason.
void save_model_file(const std::filesystem::path& path, const std::vector<Component>& components);

// A parsed JSON value -> the model. Throws varelix::Error when it is not an array, and the
// messages of component_from_json (naming the Component and the member) for a bad element.
std::vector<Component> model_from_json(const Json& value);

// Model file text -> the model. Throws varelix::Error for text that is not JSON (with the
// parser's position) and for everything model_from_json rejects.
std::vector<Component> parse_model_text(std::string_view text);

// Reads a model file (a leading UTF-8 BOM is skipped). Throws varelix::Error when the file cannot
// be read and for everything parse_model_text rejects; nothing is returned half-read.
std::vector<Component> load_model_file(const std::filesystem::path& path);

}  // namespace varelix
