#include "core/base/text_codec.h"

#include "core/base/error.h"

namespace varelix {

std::string decode_text(std::string_view bytes, std::string_view encoding) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
}

}  // namespace varelix
