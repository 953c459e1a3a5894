#pragma once
// Shared bits of the fuzz targets: a scratch file per process for the readers that take a
// path, and the rule that only varelix::Error is an accepted way to refuse an input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace varelix::fuzz {

// A file removed when the process ends (libFuzzer ends its runs through exit()).
struct ScratchFile {
    std::filesystem::path path;
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The process's scratch file, in a RAM-backed folder when there is one, so each run costs no
// disk write. There is one per process, named by the first call's suffix.
inline const std::filesystem::path& scratch_file(const char* suffix) {
    static const ScratchFile file = [&] {
        std::error_code ec;
        std::filesystem::path dir = "/dev/shm";
        if (!std::filesystem::is_directory(dir, ec)) dir = std::filesystem::temp_directory_path();
        return ScratchFile{dir / ("varelix-fuzz-" + std::to_string(::getpid()) + suffix)};
    }();
    return file.path;
}

inline void write_scratch(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Stops the run when a property that must hold does not, with a line saying which.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

}  // namespace varelix::fuzz
