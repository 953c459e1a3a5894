#include "core/config/recent_folders.h"

#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/config/defaults.h"
#include "core/config/file_utils.h"

namespace fs = std::filesystem;

namespace varelix {

namespace {

// The file's object, or an empty one when it is missing or cannot be read as one.
Json read_memory(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return Json::object();
    try {
        Json j = read_json_file(file);
        if (j.is_object()) return j;
    } catch (const std::exception&) {
        // Only a memory: a damaged file is as good as none.
    }
    return Json::object();
}

fs::path absolute_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    if (ec) p = folder;
    p = p.lexically_normal();
    // "/data/day1/" and "/data/day1" are one folder.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

const char* folder_kind_name(FolderKind kind) {
    switch (kind) {
        case FolderKind::Spectra: return "spectra";
        case FolderKind::Models: return "models";
        case FolderKind::Outputs: return "outputs";
    }
    return "outputs";
}

fs::path RecentFolders::file() { return File_utils::config_dir() / kRecentFoldersFileName; }

fs::path RecentFolders::last_folder(FolderKind kind) {
    fs::path file_path;
    try {
        file_path = file();
    } catch (const std::exception&) {
        return {};  // no configuration folder can be named: nothing is remembered
    }
    const Json memory = read_memory(file_path);
    const Json* value = memory.find(folder_kind_name(kind));
    if (!value || !value->is_string() || value->as_string().empty()) return {};
    const fs::path folder = utf8_to_path(value->as_string());
    std::error_code ec;
    if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return {};
    return folder;
}

fs::path RecentFolders::start_folder(FolderKind kind) {
    fs::path folder = last_folder(kind);
    if (folder.empty() && kind != FolderKind::Spectra) folder = last_folder(FolderKind::Spectra);
    return folder;
}

void RecentFolders::remember(FolderKind kind, const fs::path& folder) {
    if (folder.empty()) return;
    const std::string value = path_to_utf8(absolute_folder(folder));
    const fs::path path = File_utils::user_config_path(kRecentFoldersFileName);
    Json memory = read_memory(path);
    if (const Json* old = memory.find(folder_kind_name(kind)); old && old->is_string() && old->as_string() == value)
        return;
    memory.set(folder_kind_name(kind), Json(value));
    write_file_atomic(path, default_file_bytes(memory));
}

std::string suggested_file_name(const std::optional<std::string>& loaded_file, std::string_view suffix) {
    if (!loaded_file || loaded_file->empty()) return {};
    // Only the name counts, whatever folder a caller left in front of it.
    const fs::path name = utf8_to_path(*loaded_file).filename();
    std::string stem = path_to_utf8(name.stem());
    if (stem.empty()) return {};
    return stem + std::string(suffix);
}

}  // namespace varelix
