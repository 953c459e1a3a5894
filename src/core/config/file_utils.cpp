/*
 * Finds the user's configuration folder and the install folder, and fills the first with default
 * files. config_dir only computes a path, while user_config_path also creates the folder.
 * install_dir starts from the executable's folder, which set_executable_dir may store in a slot
 * shared behind a mutex; it must be set before the first lookup that should use it, as nothing is
 * cached.
 */
#include "core/config/file_utils.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/config/defaults.h"

namespace fs = std::filesystem;

namespace varelix {

namespace {

// This names the user's folder and kPackageFolderName the installed one; they are equal in text
// but looked up independently.
constexpr const char* kConfigFolderName = "Varelix";
constexpr const char* kPackageFolderName = "Varelix";

std::mutex& exe_mutex() {
    static std::mutex m;
    return m;
}

// Hold exe_mutex() while using the returned reference.
std::optional<fs::path>& exe_dir_slot() {
    static std::optional<fs::path> dir;
    return dir;
}

fs::path home_dir() {
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE")) return utf8_to_path(profile);
#else
    if (const char* home = std::getenv("HOME")) return utf8_to_path(home);
    // A session without HOME (some service managers) still has a passwd entry.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
#endif
    throw Error("Cannot find the configuration folder: neither APPDATA nor the home folder is set.");
}

// A stored folder wins over the /proc link. It is copied out under the lock, and an empty result
// tells install_dir to go on to the working directory.
fs::path executable_dir() {
    {
        std::lock_guard<std::mutex> lock(exe_mutex());
        if (exe_dir_slot()) return *exe_dir_slot();
    }
    std::error_code ec;
#ifndef _WIN32
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
#endif
    return {};
}

// Without the empty test, the package name alone would be looked up relative to the working
// directory. A failed check counts as not found.
bool holds_package(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_directory(dir / kPackageFolderName, ec);
}

}  // namespace

fs::path File_utils::config_dir() {
    // An empty APPDATA is still "set": the folder is then relative to the working directory.
    if (const char* appdata = std::getenv("APPDATA")) return utf8_to_path(appdata) / kConfigFolderName;
    return home_dir() / kConfigFolderName;
}

fs::path File_utils::user_config_path(const std::string& filename) {
    const fs::path dir = config_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories reports an error for a path that already is a folder on some systems.
    if (ec && !fs::is_directory(dir)) {
        throw Error("Cannot create the configuration folder " + path_to_utf8(dir) + ": " + ec.message());
    }
    if (!fs::is_directory(dir, ec)) {
        throw Error("Cannot create the configuration folder " + path_to_utf8(dir) +
                    ": a file of that name is in the way");
    }
    return dir / utf8_to_path(filename);
}

fs::path File_utils::resource_path(const fs::path& relative_path) {
    if (relative_path.is_absolute()) return relative_path;
    return install_dir() / relative_path;
}

fs::path File_utils::install_dir() {
    const fs::path exe_dir = executable_dir();
    if (holds_package(exe_dir)) return exe_dir;
    if (!exe_dir.empty()) {
        // From /opt/app/bin this gives /opt/app/share/varelix, worked out on the text alone
        // without resolving links.
        const fs::path shared = (exe_dir / ".." / "share" / "varelix").lexically_normal();
        if (holds_package(shared)) return shared;
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path(".") : cwd;
}

void File_utils::set_executable_dir(const fs::path& dir) {
    std::error_code ec;
    // Made absolute at once, so a later change of working directory does not move it. An empty
    // `dir` clears the slot and brings back the /proc lookup.
    fs::path absolute = dir.empty() ? fs::path() : fs::absolute(dir, ec);
    if (ec) absolute = dir;
    std::lock_guard<std::mutex> lock(exe_mutex());
    if (absolute.empty()) exe_dir_slot().reset();
    else exe_dir_slot() = absolute.lexically_normal();
}

void ensure_user_config() {
    // A failure stops the loop, but files already written stay and are skipped on the next run.
    for (const char* name : kConfigFileNames) {
        const fs::path path = File_utils::user_config_path(name);
        std::error_code ec;
        // Anything at the path (a broken file, a folder, even a dangling link) is the user's.
        if (fs::exists(fs::symlink_status(path, ec))) continue;
        try {
            write_file_atomic(path, default_file_bytes(default_config_content(name)));
        } catch (const Error& e) {
            throw Error(std::string("Cannot write the default configuration file ") + name + ": " + e.what());
        }
    }
}

}  // namespace varelix
