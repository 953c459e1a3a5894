#include "core/base/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/error.h"
#include "core/base/parallel.h"

namespace varelix {
namespace {

std::string reason(int err) {
    switch (err) {
        case ENOENT: return "No such file or directory";
        case EACCES:
        case EPERM: return "Permission denied";
        case EISDIR: return "Is a directory";
        case ENOTDIR: return "A part of the path is not a folder";
        case ENOSPC: return "No space left on device";
        case EROFS: return "Read-only file system";
        default: return std::strerror(err);
    }
}

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd());
}


[[noreturn]] void write_failure(const std::string& name, const std::string& why) {
    throw Error("Cannot write " + name + ": " + why);
}

// The folder an atomic write to `path` goes through ("." for a bare name); a folder as the
// target is refused.
std::filesystem::path folder_for_write(const std::filesystem::path& path, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) write_failure(name, "Is a directory");
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Creates a file of a fresh name ending in `ending` in `folder`, open for writing in `f`. It lives
// beside the target so the final rename stays on one file system.
std::filesystem::path create_temp_beside(const std::filesystem::path& folder, const std::filesystem::path& path,
                                         const std::string& ending, const std::string& name, Fd& f) {
    std::filesystem::path tmp;
    for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
        tmp = folder / ("." + path.filename().string() + ".tmp-" + unique_suffix() + ending);
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd < 0 && errno != EEXIST) write_failure(name, reason(errno));
    }
    if (f.fd < 0) write_failure(name, "cannot create a temporary file");
    return tmp;
}

// Renames the finished temporary file over the target (removing it when that fails), then
// syncs the folder to make the rename itself durable; the new content is already in place,
// so a failure of that sync is not worth reporting.
void rename_over(const std::filesystem::path& tmp, const std::filesystem::path& path,
                 const std::filesystem::path& folder, const std::string& name) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        write_failure(name, reason(err));
    }
    Fd d;
    d.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

namespace {

// Opens a file for reading; a folder or a file that cannot be opened is refused with its reason.
void open_for_read(const std::filesystem::path& path, const std::string& name, Fd& f, struct stat& st) {
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        const int err = errno;
        if (err == ENOENT) throw Error("No such file: " + name);
        if (err == EACCES || err == EPERM) throw Error("Permission denied: " + name);
        throw Error("Cannot read " + name + ": " + reason(err));
    }
    if (::fstat(f.fd, &st) != 0) throw Error("Cannot read " + name + ": " + reason(errno));
    if (S_ISDIR(st.st_mode)) throw Error("Is a directory: " + name);
}

// Reads [offset, offset + n) into `to`; returns the bytes read, fewer at the end of the file.
// Sets `err` on a failure.
std::size_t pread_full(int fd, char* to, std::size_t n, off_t offset, int& err) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return got;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace

FileBytes read_file_buffer(const std::filesystem::path& path) {
    const std::string name = path_to_utf8(path);
    Fd f;
    struct stat st {};
    open_for_read(path, name, f, st);

    FileBytes out;
    const std::size_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // Page faults on the fresh buffer and the copy out of the page cache cost about the same
    // for every megabyte, so several threads read a large file faster than one.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (expected >= 4 * kPiece && worker_count() >= 2) {
        // One byte more than the size, to see a file that grew.
        out.data_.reset(new char[expected + 1]);
        const std::size_t pieces = (expected + kPiece - 1) / kPiece;
        std::atomic<bool> short_read{false};
        std::atomic<int> error{0};
        parallel_for(pieces, [&](std::size_t i, std::size_t) {
            const std::size_t at = i * kPiece;
            const std::size_t n = std::min(kPiece, expected - at);
            int err = 0;
            if (pread_full(f.fd, out.data_.get() + at, n, static_cast<off_t>(at), err) != n) {
                if (err != 0) error.store(err);
                short_read.store(true);
            }
        });
        if (error.load() != 0) throw Error("Cannot read " + name + ": " + reason(error.load()));
        int err = 0;
        if (!short_read.load() && pread_full(f.fd, out.data_.get() + expected, 1, static_cast<off_t>(expected), err) == 0 &&
            err == 0) {
            out.size_ = expected;
            return out;
        }
        // The file changed while it was read: read what it holds now from the start.
        if (::lseek(f.fd, 0, SEEK_SET) != 0) throw Error("Cannot read " + name + ": " + reason(errno));
    }
    // One pass straight into the buffer, which grows when the file holds more than it said.
    std::size_t capacity = std::max<std::size_t>(expected + 1, 1 << 16);
    out.data_.reset(new char[capacity]);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            const std::size_t grown = capacity + capacity / 2;
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), out.data_.get(), used);
            out.data_ = std::move(bigger);
            capacity = grown;
        }
        const ssize_t n = ::read(f.fd, out.data_.get() + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read " + name + ": " + reason(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.size_ = used;
    return out;
}

std::string read_file_bytes(const std::filesystem::path& path) { return std::string(read_file_buffer(path).view()); }

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path_to_utf8(path);
    auto fail = [&](const std::string& why) { write_failure(name, why); };
    const std::filesystem::path folder = folder_for_write(path, name);
    Fd f;
    const std::filesystem::path tmp = create_temp_beside(folder, path, "", name, f);

    auto fail_and_remove = [&](int err) {
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        fail(reason(err));
    };

    // Keep the permissions of a file being replaced.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(f.fd, st.st_mode & 07777);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(f.fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_and_remove(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) fail_and_remove(errno);
    if (::close(f.fd) != 0) {
        f.fd = -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(reason(err));
    }
    f.fd = -1;
    rename_over(tmp, path, folder, name);
}

void write_file_atomic_via(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path& temp)>& write) {
    const std::string name = path_to_utf8(path);
    auto fail = [&](const std::string& why) { write_failure(name, why); };
    const std::filesystem::path folder = folder_for_write(path, name);
    // The name is reserved by creating the file; the writer then replaces it.
    std::filesystem::path tmp;
    {
        Fd f;
        tmp = create_temp_beside(folder, path, path.extension().string(), name, f);
    }
    auto remove_tmp = [&] { ::unlink(tmp.c_str()); };
    try {
        write(tmp);
    } catch (const std::exception& e) {
        remove_tmp();
        fail(e.what());
    }
    struct stat st {};
    {
        Fd f;
        f.fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0 || ::fsync(f.fd) != 0) {
            const int err = errno;
            remove_tmp();
            fail(reason(err));
        }
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(f.fd, st.st_mode & 07777);
    }
    rename_over(tmp, path, folder, name);
}

std::vector<std::filesystem::path> list_files_by_suffix(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& lower_suffixes) {
    namespace fs = std::filesystem;
    auto ends_with_ci = [](const std::string& name, const std::string& suffix) {
        if (name.size() < suffix.size()) return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = name[name.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i]) return false;
        }
        return true;
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw Error("Cannot read the folder " + path_to_utf8(folder) + ": " + ec.message());

    std::vector<std::pair<std::string, fs::path>> found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw Error("Cannot read the folder " + path_to_utf8(folder) + ": " + ec.message());
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = path_to_utf8(it->path().filename());
        const bool wanted = std::any_of(lower_suffixes.begin(), lower_suffixes.end(),
                                        [&](const std::string& e) { return ends_with_ci(name, e); });
        if (wanted) found.emplace_back(name, it->path());
    }
    if (ec) throw Error("Cannot read the folder " + path_to_utf8(folder) + ": " + ec.message());

    // std::string compares its chars as unsigned, so UTF-8 names sort by code point.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::string base_name(const std::filesystem::path& path) {
    // Like Python's os.path.basename: a path ending in a separator has an empty base name.
    return path_to_utf8(path.filename());
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

std::filesystem::path utf8_to_path(std::string_view text) {
    const std::u8string_view u8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(u8);
}

}  // namespace varelix
