/*
 * Converts a component list to JSON text and back in two chains: list to text to file, and bytes
 * to text to JSON value to list.
 */
#include "core/model/model_file.h"

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/platform.h"

namespace varelix {

std::string model_to_text(const std::vector<Component>& components) {
    Json::Array array;
    array.reserve(components.size());
    for (const Component& c : components) array.push_back(component_to_json(c));
    JsonWriteOptions options;
    options.indent = 2;
    options.ensure_ascii = true;
    options.line_end = kLineEnd;
    return write_json(Json(std::move(array)), options);
}

void save_model_file(const std::filesystem::path& path, const std::vector<Component>& components) {
    // The text is complete before the write begins, so a failure while building it leaves the file
    // untouched.
    write_file_atomic(path, model_to_text(components));
}

std::vector<Component> model_from_json(const Json& value) {
    if (!value.is_array())
        throw Error("The model file must hold a JSON array of Components.");
    std::vector<Component> out;
    out.reserve(value.size());
    std::size_t index = 0;
    // The index is raised before the call, so the first element is passed 1, not 0.
    for (const Json& element : value.as_array()) out.push_back(component_from_json(element, ++index));
    return out;
}

std::vector<Component> parse_model_text(std::string_view text) {
    Json value;
    // Only syntax errors get the prefix; model_from_json runs outside the try, so its messages
    // pass unchanged.
    try {
        value = parse_json(text);
    } catch (const Error& e) {
        throw Error(std::string("The file is not valid JSON: ") + e.what());
    }
    return model_from_json(value);
}

std::vector<Component> load_model_file(const std::filesystem::path& path) {
    std::string bytes = read_file_bytes(path);
    // This view points into bytes, which must outlive the parse.
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return parse_model_text(text);
}

}  // namespace varelix
