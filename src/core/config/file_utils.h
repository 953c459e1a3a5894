#pragma once
// Paths of the user's configuration folder and of the installed resources.
#include <filesystem>
#include <string>

namespace varelix {

inline constexpr const char* VERSION = "2.3.3";

class File_utils {
public:
    // The configuration folder: $APPDATA/Varelix, or $HOME/Varelix when APPDATA is unset
    // (an empty APPDATA counts as set: the folder is then ./Varelix).
    static std::filesystem::path config_dir();
    // config_dir() joined with `filename`; the folder and its parents are created when missing.
    static std::filesystem::path user_config_path(const std::string& filename);
    // The install folder joined with `relative_path`; an absolute path is returned unchanged.
    static std::filesystem::path resource_path(const std::filesystem::path& relative_path);
    // The install folder: the folder holding the package folder Varelix/, searched next to the
    // executable, then in ../share/varelix, else the current working directory.
    static std::filesystem::path install_dir();
    // Lets the front ends tell where the executable is (argv[0] or /proc/self/exe).
    static void set_executable_dir(const std::filesystem::path& dir);
};

// Creates the configuration folder and writes each of the four default files that is missing.
void ensure_user_config();

}  // namespace varelix
