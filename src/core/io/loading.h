#pragma once
// Loader profiles (the members of input_loader.json) and the reading of one spectrum file
// through a profile. Every failure throws varelix::Error with the user-facing message.
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/data/spectrum.h"

namespace varelix {

// The result of reading one file: X and Y in the file's row order and the file's base name.
struct LoadResult {
    Spectrum data;
    std::string base_name;
};

class Loading {
public:
    // Full path of input_loader.json; set once at start-up (see set_config_paths), before any
    // worker runs. The functions below may be called from several threads at once.
    static std::filesystem::path INPUT_LOADER_CONFIG;
    static std::filesystem::path INPUT_1D_LOADER_CONFIG;

    // Computes the constants above through File_utils::user_config_path.
    static void set_config_paths();

    // The profiles in file order, through the modification-time cache.
    static Json get_loader_profiles(bool refresh = false);
    // The named profile (exact match).
    static Json get_profile(const std::string& profile_name, bool refresh = false);
    static LoadResult load_with_profile(const std::filesystem::path& file_path, const Json& profile,
                                        const std::string& profile_name = "");
    static LoadResult load_by_profile(const std::filesystem::path& file_path,
                                      const std::string& profile_name);

    // Profile names sorted by their lower-case form, ties in file order.
    static std::vector<std::string> sorted_profile_names(const Json& profiles);

    // Forgets the cached profiles (tests, and a config folder that changed).
    static void clear_cache();
};

}  // namespace varelix
