/*
 * Implements the shared test helpers, most of which change something outside themselves and put it
 * back on destruction: folders on disk, the APPDATA variable, the process's file size limit.
 * Nested lifetimes must therefore end in reverse order. The file helpers throw std::runtime_error
 * when a file cannot be opened, so a broken setup does not pass for empty data.
 */
#include "support/core/test_support.h"

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/io/loading.h"

namespace fs = std::filesystem;

namespace varelix::test {

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("varelix_test_" + std::to_string(gen()));
        std::error_code ec;
        // False means the name is already taken or creation failed; either way another random name
        // is tried.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Errors go into `ec` because a throw from a destructor would end the test program.
    std::error_code ec;
    // Restore write permission first so that tests which made folders read-only clean up.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

TempConfig::TempConfig() {
    // Copied at once, as setenv may invalidate the pointer. An unset variable leaves the optional
    // empty, which is not the same as a variable set to "".
    if (const char* old = std::getenv("APPDATA")) old_appdata_ = old;
    ::setenv("APPDATA", dir_.path().c_str(), 1);
    // Profiles cached from the previous folder must not leak into this one, and the paths are
    // worked out again from the new APPDATA.
    Loading::clear_cache();
    Loading::set_config_paths();
}

// The members go after this body, so APPDATA no longer names the folder by the time it is deleted.
TempConfig::~TempConfig() {
    if (old_appdata_) ::setenv("APPDATA", old_appdata_->c_str(), 1);
    else ::unsetenv("APPDATA");
    Loading::clear_cache();
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

fs::path data_file(const std::string& relative) { return fs::path(VARELIX_TEST_DATA) / relative; }

void fix_params(Component& c, std::initializer_list<std::string_view> names) {
    Json::Object locks;
    for (std::string_view name : names) locks.emplace_back(std::string(name), Json(true));
    // An existing "locks" is removed whole, so parameters fixed earlier but not named now become
    // free.
    std::erase_if(c.members, [](const auto& m) { return m.first == "locks"; });
    c.members.emplace_back("locks", Json(std::move(locks)));
}

bool near_rel(double a, double b, double rel_tol, double abs_tol) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Infinities need their own test: inf - inf is NaN and would fail, while a finite `a` against
    // an infinite `b` could pass as inf <= inf.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // The tolerance scales with `b`, the reference value: a = 100.5, b = 100, rel_tol = 0.01 gives
    // 0.5 <= 1. For b = 0 only abs_tol counts.
    return std::fabs(a - b) <= abs_tol + rel_tol * std::fabs(b);
}

FullDisk::FullDisk(unsigned long long bytes) {
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    old_cur_ = old.rlim_cur;
    old_max_ = old.rlim_max;
    rlimit small = old;
    // Only the soft limit is lowered. With the hard limit untouched, the destructor may raise it
    // again without privileges.
    small.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FullDisk::~FullDisk() {
    rlimit old{};
    old.rlim_cur = static_cast<rlim_t>(old_cur_);
    old.rlim_max = static_cast<rlim_t>(old_max_);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
}

}  // namespace varelix::test
