#pragma once
// Small helpers shared by the tests: temporary folders, a temporary configuration folder,
// file helpers and tolerance checks.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <optional>

#include "core/model/component.h"

namespace varelix::test {

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points APPDATA at a fresh temporary folder for the lifetime of the object (so the
// configuration folder is <tmp>/Varelix), clears the loader-profile cache, and restores
// the previous environment afterwards.
class TempConfig {
public:
    TempConfig();
    ~TempConfig();
    const std::filesystem::path& appdata() const { return dir_.path(); }
    std::filesystem::path config_dir() const { return dir_.path() / "Varelix"; }
    std::filesystem::path file(const std::string& name) const { return config_dir() / name; }

private:
    TempDir dir_;
    std::optional<std::string> old_appdata_;
};

// Files may grow to `bytes` while the object lives; a longer write fails with EFBIG, as on a
// full disk (the tests run as root, so folder permissions would not stop a write).
class FullDisk {
public:
    explicit FullDisk(unsigned long long bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool ok() const { return ok_; }

private:
    unsigned long long old_cur_ = 0, old_max_ = 0;
    bool ok_ = false;
};

// Whole-file helpers (binary).
std::string read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, std::string_view bytes);

// How many entries a folder holds (to see that a failed write left nothing behind).
std::size_t entries(const std::filesystem::path& dir);

// The what() of the varelix::Error that `f` throws, or "" when it throws none.
std::string error_of(const std::function<void()>& f);

// Path of a committed fixture in tests/data.
std::filesystem::path data_file(const std::string& relative);

// |a - b| <= abs_tol + rel_tol * |b|
bool near_rel(double a, double b, double rel_tol, double abs_tol = 0.0);

// Gives `c` the "locks" {"name": true, ...} that fix these parameters (replacing any it had).
void fix_params(Component& c, std::initializer_list<std::string_view> names);

}  // namespace varelix::test
