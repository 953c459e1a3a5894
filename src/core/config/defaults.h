#pragma once
// The default content of the four files of the configuration folder, and the exact form in
// which start-up writes them. Other code uses these values to fall back on or to restore a file.
#include <array>
#include <string>

#include "core/base/json.h"

namespace varelix {

// plot_config.json: labels, colours, sizes and switches of the spectrum plot.
Json DEFAULT_PLOT_CONFIG();
// user_loader.json: one legacy set of loader settings (written, never read).
Json DEFAULT_USER_LOADER();
// input_loader.json: the four LoaderProfiles Varelix_default, Generic_TXT, Generic_CSV,
// Generic_Excel, each with its twelve members in a fixed order.
Json DEFAULT_INPUT_LOADER();
// input_1D_loader.json: the eight AxisTypes (units, location, label, scaling); "Time" scales by 4.
Json DEFAULT_INPUT_1D_LOADER();

// The file names, in the order start-up writes them.
inline constexpr std::array<const char*, 4> kConfigFileNames = {
    "plot_config.json", "user_loader.json", "input_loader.json", "input_1D_loader.json"};

// The default value of one of the files above by name; throws varelix::Error for another name.
Json default_config_content(const std::string& filename);

// The bytes start-up writes for a default file: indent 4, non-ASCII escaped as \uXXXX, the
// platform's line end, nothing after the final bracket.
std::string default_file_bytes(const Json& value);

}  // namespace varelix
