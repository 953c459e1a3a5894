#pragma once
// The folders the file choosers open at: the last folder used for each kind of file, kept in
// recent_folders.json of the configuration folder. The file is the application's own memory,
// not a setting: it is written when a folder is first remembered (not at start-up), and a
// missing, unreadable or malformed file, or a member that is not a text, means "nothing
// remembered" rather than an error.
//
// File form: the configuration files' form (indent 4, non-ASCII escaped), one member per kind
// that has been used, in the order first used, each the absolute folder path as text:
//   {
//       "spectra": "/home/ana/raman/day1",
//       "outputs": "/home/ana/raman/results"
//   }
// Members the program does not know are kept when it rewrites the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varelix {

inline constexpr const char* kRecentFoldersFileName = "recent_folders.json";

enum class FolderKind {
    Spectra,  // spectrum files and folders read for analysis (also maps and spreadsheets)
    Models,   // model files
    Outputs,  // images, reports, saved spectra, workbooks and the folders batch runs write to
};

// The kind's member in the file: "spectra", "models", "outputs".
const char* folder_kind_name(FolderKind kind);

class RecentFolders {
public:
    // The folder last remembered for `kind`; empty when none is, when the file cannot be read
    // or when that folder no longer exists.
    static std::filesystem::path last_folder(FolderKind kind);
    // Where a chooser of `kind` opens: last_folder(kind); for models and outputs without one,
    // the last spectra folder (results are usually kept beside their data); else empty.
    static std::filesystem::path start_folder(FolderKind kind);
    // Keeps `folder` (made absolute) as the last folder of `kind`, in place of the kind's old
    // value; the other members stay, an unreadable file is replaced. Written atomically, and not
    // at all when the value is already there. Throws varelix::Error naming the file when the
    // configuration folder or the file cannot be written.
    static void remember(FolderKind kind, const std::filesystem::path& folder);
    // The file: the configuration folder joined with kRecentFoldersFileName.
    static std::filesystem::path file();
};

// The name a save chooser proposes for a result of the loaded spectrum: the file's name without
// its last extension, then `suffix` ("s1.txt", "_report.txt" -> "s1_report.txt"); empty when no
// file is loaded (or its name is empty).
std::string suggested_file_name(const std::optional<std::string>& loaded_file, std::string_view suffix);

}  // namespace varelix
