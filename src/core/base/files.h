#pragma once
// File reading and writing that never leaves a half-written file behind.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varelix {

// Reads a whole file as bytes. Throws varelix::Error naming the path and the reason.
std::string read_file_bytes(const std::filesystem::path& path);

// A whole file's bytes in a buffer that is never set to zero first (for files of many
// megabytes that costs about as much as the reading).
class FileBytes {
public:
    std::string_view view() const { return {data_.get(), size_}; }

private:
    friend FileBytes read_file_buffer(const std::filesystem::path& path);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Reads a whole file like read_file_bytes, with its messages; a large regular file is read in
// pieces on the worker pool. A file that changes size meanwhile is read again in one pass.
FileBytes read_file_buffer(const std::filesystem::path& path);

// Writes bytes to a temporary file in the target's folder and renames it over the target,
// so a failure leaves the previous file intact. Throws varelix::Error naming the path and reason.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// For writers that must be given a path of their own (libxlsxwriter, image encoders): `write`
// makes the file at the temporary path it is handed, in the target's folder; the file is then
// synced and renamed over the target. An exception from `write` or a failed rename removes the
// temporary file and leaves the previous file intact. Throws varelix::Error naming the path and
// the reason (the text of what `write` threw).
void write_file_atomic_via(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path& temp)>& write);

// The regular files (or links to them) directly in `folder` whose names end, in any ASCII letter
// case, in one of `lower_suffixes` (lower case, e.g. ".txt"), sorted by name in ascending
// code-point order. Throws varelix::Error when the folder cannot be listed
// ("Cannot read the folder {folder}: {reason}").
std::vector<std::filesystem::path> list_files_by_suffix(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& lower_suffixes);

// The base name of a path (its last component), as UTF-8.
std::string base_name(const std::filesystem::path& path);

// Path <-> UTF-8 text.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path utf8_to_path(std::string_view text);

}  // namespace varelix
