#pragma once
// Decoding of text files by encoding name.
#include <string>
#include <string_view>

namespace varelix {

// Decodes `bytes` in the named encoding into UTF-8. Names are matched without regard to case;
// "" means UTF-8; "ansi" is Windows-1252 (CP1252) here; "utf-16" honours a BOM (little-endian
// without one); any other name is handed to iconv. A UTF-8 BOM is dropped.
// Throws varelix::Error: "unknown encoding: {name}" or a message saying the text cannot be
// decoded as {name} at which byte offset.
std::string decode_text(std::string_view bytes, std::string_view encoding);

// The same decoding without a copy where none is needed: UTF-8 text is only checked and the
// result is a view into `bytes` (after its BOM); any other encoding is decoded into `storage`
// and the result views that. Throws as decode_text.
std::string_view decode_text(std::string_view bytes, std::string_view encoding, std::string& storage);

}  // namespace varelix
